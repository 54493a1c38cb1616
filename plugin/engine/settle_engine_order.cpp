// Web order document side of TSettleEngine: reading the order, its options, its card tenders
// and the order details the settlement clients ask for.
#include "settle_engine.h"

#include "common/unit_logmask.h"

#include "common/textutil.h"
#include "common/unit_debugger.h"
#include "platform/core/ansi.h"
#include "plugin/webclient/unit_segmentdecrypt.h"

#include <memory>

namespace {

void LogTo(TwejAppDebugger *Logger, const QString &sMessage)
{
    if (Logger)
        Logger->Debug(sMessage, 1);
}

} // namespace

QDomElement TSettleEngine::ParseWeborder()
{
    const QString sXML = TransactionRecord.XML;
    Debug(QStringLiteral("ParseWebOrder: beginning, transaction record XML length is %1").arg(sXML.size()), 1);
    // The order carries card numbers, expiry dates and security codes: the log gets them masked.
    DebugDeferred([&sXML] { return QStringLiteral("ParseWebOrder: XML to parse is: ") + MaskCardDataForLog(sXML); }, 1);

    OrderOptions.reset();
    const std::optional<QDomDocument> Document = parseWideStringXML(sXML, QStringLiteral("order"), WebXML.get());
    if (!Document) {
        WebOrderXML = QDomDocument();
        OrderOptions = std::make_unique<THashedStringList>();
        return {};
    }
    WebOrderXML = *Document;
    WebOrderXML.normalize();
    Debug(QStringLiteral("ParseWebOrder: seemed to complete OK!"), 1);

    const QDomElement Order = WebOrderXML.firstChildElement(QStringLiteral("Order"));
    OrderOptions = getOrderOptions(Order);
    Debug(QStringLiteral("ParseWebOrder: returning order node.."), 1);
    return Order;
}

std::unique_ptr<THashedStringList> TSettleEngine::getOrderOptions(const QDomElement &Order)
{
    auto pOptions = std::make_unique<THashedStringList>();
    const QDomElement Options = Order.firstChildElement(QStringLiteral("Options"));
    for (QDomElement Option = Options.firstChildElement(); !Option.isNull(); Option = Option.nextSiblingElement()) {
        pOptions->Add(AsciiLower(getAttributeUpper(Option, QStringLiteral("name"), QString()))
                      + THashedStringList::NameValueSeparator + getElementText(Option, QString()));
    }
    return pOptions;
}

QByteArray TSettleEngine::GetOrderDetailFromTransactionRecord(const QByteArray &sRequestedKey)
{
    const QString sKey = AsciiLower(StringFromAnsi(sRequestedKey));
    QByteArray sResult;
    if (sKey == QLatin1String("referencenumber"))
        sResult = ShortString(TransactionRecord.ReferenceNumber);
    else if (sKey == QLatin1String("ordertotal"))
        sResult = ShortString(FloatToStr(TransactionRecord.AmountTendered));
    Debug(QStringLiteral("OrderDetail Response: ") + StringFromAnsi(sResult), 1);
    return sResult;
}

std::unique_ptr<TTrevaliseCardList> TSettleEngine::GetCreditCards(TwejAppDebugger *Logger, const QDomElement &Order,
                                                      const TKestoTransactionRecord &Record)
{
    LogTo(Logger, QStringLiteral("GetCreditCards(): BEGIN"));
    auto Cards = std::make_unique<TTrevaliseCardList>();
    for (QDomElement CardElement = Order.firstChildElement(QStringLiteral("CreditCard")); !CardElement.isNull();
         CardElement = CardElement.nextSiblingElement(QStringLiteral("CreditCard"))) {
        const int iTenderID = int(getAttributeInt(CardElement, QStringLiteral("tenderid"), 0));
        LogTo(Logger, QStringLiteral("Found CreditCard node #%1").arg(Cards->Count() + 1));
        Cards->Add(newCreditCard(Logger, Record.ReferenceNumber, iTenderID, Order, CardElement, -1));
    }
    LogTo(Logger, QStringLiteral("GetCreditCards(): ENDS. Num cards: %1").arg(Cards->Count()));
    return Cards;
}

std::unique_ptr<TTrevaliseCreditCard> TSettleEngine::newCreditCard(TwejAppDebugger *Logger, const QString &sReferenceNumber,
                                                        int iTenderID, const QDomElement &Order,
                                                        const QDomElement &CardElement, int iTenderIndex)
{
    auto Card = std::make_unique<TTrevaliseCreditCard>();
    Card->TenderID = iTenderID;
    Card->TenderIndex = iTenderIndex;
    if (iTenderIndex <= 0)
        LogTo(Logger, QStringLiteral("WARNING! Failed to obtain valid TenderIndex!"));
    Card->CardElement = CardElement;

    Card->Card.CardNumber = getElementText(CardElement, QString());
    Card->Card.ExpiryDate = getAttributeStr(CardElement, QStringLiteral("expiration"), QString());
    Card->Card.Last4Digits = getAttributeUpper(CardElement, QStringLiteral("cclastdigits"), QString());
    Card->Card.AdditionalSecurityInformation = getAttributeStr(CardElement, QStringLiteral("additional"), QString());
    decryptCreditCard(sReferenceNumber, Card->Card);

    const QString sCardFilter = getAttributeStr(CardElement, QStringLiteral("itemfiltervalue"), QStringLiteral("?"));
    for (QDomElement Data = Order.firstChildElement(QStringLiteral("TransactionData")); !Data.isNull();
         Data = Data.nextSiblingElement(QStringLiteral("TransactionData"))) {
        LogTo(Logger, QStringLiteral("Found TransactionData node.. checking to see if it's the one I want"));
        if (sCardFilter == getAttributeStr(Data, QStringLiteral("itemfiltervalue"), QStringLiteral("?"))) {
            LogTo(Logger, QStringLiteral("YES! SUCCESS! Found the related TransactionData node!"));
            Card->TransactionData = Data;
            break;
        }
        LogTo(Logger, QStringLiteral("Not related.. Looking for another TransactionData node.."));
    }
    if (Card->TransactionData.isNull())
        LogTo(Logger, QStringLiteral("ERROR: Could not location related TransactionData node!"));
    LogTo(Logger, QStringLiteral("Finished looking for TransactionData node!"));
    return Card;
}

void TSettleEngine::decryptCreditCard(const QString &sReferenceNumber, TKestoCreditCard &Card)
{
    doDecryptSegment(sReferenceNumber, Card.CardNumber);
    doDecryptSegment(sReferenceNumber, Card.ExpiryDate);
    doDecryptSegment(sReferenceNumber, Card.AdditionalSecurityInformation);
}

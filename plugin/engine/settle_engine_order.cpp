// Web order document side of TSettleEngine: reading the order, its options, its card tenders
// and the order details the settlement clients ask for.
#include "settle_engine.h"

#include "common/unit_logmask.h"

#include "common/textutil.h"
#include "platform/core/ansi.h"
#include "plugin/webclient/unit_segmentdecrypt.h"

#include <memory>

// Turns the XML text of the transaction record into a DOM document and reads from it the options,
// card tenders and details that the tax and payment steps work with. ParseWeborder has to run
// first: it replaces the shared WebOrderXML and fOrderOptions and returns the Order element that
// GetCreditCards then walks. Each CreditCard element becomes a card object with decrypted fields,
// linked to its TransactionData element. These elements are handles into WebOrderXML, so a later
// edit of that document shows through them.
QString UnreadableOrderMessage(const QString &sConsequence)
{
    const QString sLead = QStringLiteral("The web order could not be read");
    const QString sWhy = QStringLiteral("its XML is empty, not well-formed or has no \"Order\" element");
    if (sConsequence.isEmpty())
        return sLead + QStringLiteral(": ") + sWhy;
    return sLead + QStringLiteral(" (") + sWhy + QStringLiteral("), ") + sConsequence;
}

// Gives a null element both when the text does not parse and when the document's root is not named
// "Order", so callers need only one isNull() check.
QDomElement TSettleEngine::ParseWeborder()
{
    const QString sXML = TransactionRecord.XML;
    Debug(QStringLiteral("ParseWebOrder: beginning, transaction record XML length is %1").arg(sXML.size()), 1);
    // The order carries card numbers, expiry dates and security codes: the log gets them masked.
    DebugDeferred([&sXML] { return QStringLiteral("ParseWebOrder: XML to parse is: ") + MaskCardDataForLog(sXML); }, 1);

    // The options of an earlier order go before the parse. A failed parse puts an empty list in
    // their place, so a lookup by name finds nothing instead of a stale value.
    fOrderOptions.reset();
    const std::optional<QDomDocument> Document = parseWideStringXML(sXML, QStringLiteral("order"), WebXML.get());
    if (!Document) {
        WebOrderXML = QDomDocument();
        fOrderOptions = std::make_unique<THashedStringList>();
        return {};
    }
    WebOrderXML = *Document;
    WebOrderXML.normalize();
    Debug(QStringLiteral("ParseWebOrder: seemed to complete OK!"), 1);

    const QDomElement Order = WebOrderXML.firstChildElement(QStringLiteral("Order"));
    fOrderOptions = getOrderOptions(Order);
    Debug(QStringLiteral("ParseWebOrder: returning order node.."), 1);
    return Order;
}

// Each child of Options becomes one name and value entry, whatever its tag. Names are lowercased,
// values keep their case: a name "TaxModule" with the text "QELByProvider" is found under
// "taxmodule", and the value must then be compared in its exact case. Without an Options element
// the loop does not run and the list is empty.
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

// The key is matched without regard to ASCII case, and an unknown key gives an empty result, not
// an error. SettleCard parses the "ordertotal" text back into a number, so its format matters
// beyond the settlement clients.
QByteArray TSettleEngine::GetOrderDetail(const QByteArray &sRequestedKey)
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

// Cards keep their document order. That matters to performTaxRequest, which takes the first card's
// data to decide whether the tenders are split by item filter.
std::unique_ptr<TTrevaliseCardList> TSettleEngine::GetCreditCards(const QDomElement &Order)
{
    Debug(QStringLiteral("GetCreditCards(): BEGIN"), 1);
    auto Cards = std::make_unique<TTrevaliseCardList>();
    for (QDomElement CardElement = Order.firstChildElement(QStringLiteral("CreditCard")); !CardElement.isNull();
         CardElement = CardElement.nextSiblingElement(QStringLiteral("CreditCard"))) {
        const int iTenderID = int(getAttributeInt(CardElement, QStringLiteral("tenderid"), 0));
        Debug(QStringLiteral("Found CreditCard node #%1").arg(Cards->Count() + 1), 1);
        Cards->Add(newCreditCard(iTenderID, Order, CardElement, -1));
    }
    Debug(QStringLiteral("GetCreditCards(): ENDS. Num cards: %1").arg(Cards->Count()), 1);
    return Cards;
}

std::unique_ptr<TTrevaliseCreditCard> TSettleEngine::newCreditCard(int iTenderID, const QDomElement &Order,
                                                                   const QDomElement &CardElement, int iTenderIndex)
{
    auto Card = std::make_unique<TTrevaliseCreditCard>();
    Card->TenderID = iTenderID;
    Card->TenderIndex = iTenderIndex;
    if (iTenderIndex <= 0)
        Debug(QStringLiteral("WARNING! Failed to obtain valid TenderIndex!"), 1);
    Card->CardElement = CardElement;

    Card->Card.CardNumber = getElementText(CardElement, QString());
    Card->Card.ExpiryDate = getAttributeStr(CardElement, QStringLiteral("expiration"), QString());
    Card->Card.Last4Digits = getAttributeUpper(CardElement, QStringLiteral("cclastdigits"), QString());
    Card->Card.AdditionalSecurityInformation = getAttributeStr(CardElement, QStringLiteral("additional"), QString());
    decryptCreditCard(Card->Card);

    // Card and TransactionData are joined by equal "itemfiltervalue" texts. A card with "7" takes
    // the first TransactionData that has "7". With the attribute missing on both sides, each reads
    // as "?" and they match as well. Without a match the card's TransactionData stays null, which
    // callers have to allow for.
    const QString sCardFilter = getAttributeStr(CardElement, QStringLiteral("itemfiltervalue"), QStringLiteral("?"));
    for (QDomElement Data = Order.firstChildElement(QStringLiteral("TransactionData")); !Data.isNull();
         Data = Data.nextSiblingElement(QStringLiteral("TransactionData"))) {
        Debug(QStringLiteral("Found TransactionData node.. checking to see if it's the one I want"), 1);
        if (sCardFilter == getAttributeStr(Data, QStringLiteral("itemfiltervalue"), QStringLiteral("?"))) {
            Debug(QStringLiteral("YES! SUCCESS! Found the related TransactionData node!"), 1);
            Card->TransactionData = Data;
            break;
        }
        Debug(QStringLiteral("Not related.. Looking for another TransactionData node.."), 1);
    }
    if (Card->TransactionData.isNull())
        Debug(QStringLiteral("ERROR: Could not location related TransactionData node!"), 1);
    Debug(QStringLiteral("Finished looking for TransactionData node!"), 1);
    return Card;
}

// The fields are decrypted in place with the order's reference number, so TransactionRecord must
// still be that of the order the card came from. Last4Digits is not touched: it stays as read from
// its attribute.
void TSettleEngine::decryptCreditCard(TKestoCreditCard &Card)
{
    const QString &sReferenceNumber = TransactionRecord.ReferenceNumber;
    doDecryptSegment(sReferenceNumber, Card.CardNumber);
    doDecryptSegment(sReferenceNumber, Card.ExpiryDate);
    doDecryptSegment(sReferenceNumber, Card.AdditionalSecurityInformation);
}

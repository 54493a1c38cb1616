// Reading the web order of the staged transaction: the document, its options and its card tenders
// with the settlement data each is paired with.
#include "weborder.h"

#include "common/textutil.h"
#include "common/unit_logmask.h"
#include "plugin/webclient/unit_XMLUtils.h"
#include "plugin/webclient/unit_segmentdecrypt.h"

#include <memory>
#include <optional>

namespace {

void Log(const TLogDebugFunc &LogFunc, const QString &sMessage)
{
    if (LogFunc)
        LogFunc(sMessage, 1);
}

// Gives one "name, separator, value" entry for each child of Options, with the name in ASCII lower
// case. Without an Options element the loop does not run and the list is empty.
THashedStringList ReadOptions(const QDomElement &Order)
{
    THashedStringList Options;
    const QDomElement OptionsElement = Order.firstChildElement(QStringLiteral("Options"));
    for (QDomElement Option = OptionsElement.firstChildElement(); !Option.isNull(); Option = Option.nextSiblingElement()) {
        Options.Add(AsciiLower(getAttributeUpper(Option, QStringLiteral("name"), QString()))
                    + THashedStringList::NameValueSeparator + getElementText(Option, QString()));
    }
    return Options;
}

// Decrypts the three texts in place, using the order's reference number. They are copies taken
// from the document, so its elements keep the text they came with. Last4Digits is left as read.
void DecryptCard(const QString &sReferenceNumber, TKestoCreditCard &Card)
{
    doDecryptSegment(sReferenceNumber, Card.CardNumber);
    doDecryptSegment(sReferenceNumber, Card.ExpiryDate);
    doDecryptSegment(sReferenceNumber, Card.AdditionalSecurityInformation);
}

// The first "TransactionData" of the order with the card's "itemfiltervalue" ("?" standing for none).
QDomElement RelatedTransactionData(const QDomElement &Order, const QDomElement &CardElement, const TLogDebugFunc &LogFunc)
{
    // Both sides fall back to "?", so a card without the attribute is paired with the first
    // TransactionData that has none either. A card with filter "B" skips an element with "A" and
    // takes the first one with "B".
    const QString sCardFilter = getAttributeStr(CardElement, QStringLiteral("itemfiltervalue"), QStringLiteral("?"));
    for (QDomElement Data = Order.firstChildElement(QStringLiteral("TransactionData")); !Data.isNull();
         Data = Data.nextSiblingElement(QStringLiteral("TransactionData"))) {
        Log(LogFunc, QStringLiteral("Found TransactionData node.. checking to see if it's the one I want"));
        if (sCardFilter == getAttributeStr(Data, QStringLiteral("itemfiltervalue"), QStringLiteral("?"))) {
            Log(LogFunc, QStringLiteral("YES! SUCCESS! Found the related TransactionData node!"));
            return Data;
        }
        Log(LogFunc, QStringLiteral("Not related.. Looking for another TransactionData node.."));
    }
    Log(LogFunc, QStringLiteral("ERROR: Could not location related TransactionData node!"));
    // The null element is no failure: the card still joins the list, and whoever uses its
    // TransactionData has to test for null.
    return {};
}

} // namespace

// Without a consequence the reason follows a colon. With one, the reason goes into brackets and
// the consequence ends the sentence after a comma, so it should read on from there.
QString UnreadableOrderMessage(const QString &sConsequence)
{
    const QString sLead = QStringLiteral("The web order could not be read");
    const QString sWhy = QStringLiteral("its XML is empty, not well-formed or has no \"Order\" element");
    if (sConsequence.isEmpty())
        return sLead + QStringLiteral(": ") + sWhy;
    return sLead + QStringLiteral(" (") + sWhy + QStringLiteral("), ") + sConsequence;
}

// Does not report unreadable XML itself: the caller gets an order without document, options or
// cards, and has to check for that.
TWebOrder TWebOrder::Read(const TKestoTransactionRecord &Record, const TLogDebugFunc &LogFunc)
{
    TWebOrder Order;
    // Copied before parsing, so the reference and the amounts are there even when the XML cannot
    // be read. ReadCards also needs the reference for decryption.
    Order.fReferenceNumber = Record.ReferenceNumber;
    Order.fAmountTendered = Record.AmountTendered;
    Order.fShippingCharge = Record.ShippingCharge;

    const QString &sXML = Record.XML;
    Log(LogFunc, QStringLiteral("ParseWebOrder: beginning, transaction record XML length is %1").arg(sXML.size()));
    // The order carries card numbers, expiry dates and security codes: the log gets them masked.
    if (LogFunc)
        Log(LogFunc, QStringLiteral("ParseWebOrder: XML to parse is: ") + MaskCardDataForLog(sXML));

    TDomImplementation DomImplementation;
    TXmlToDomParser Parser(&DomImplementation);
    const std::optional<QDomDocument> Document = parseWideStringXML(sXML, QStringLiteral("order"), &Parser);
    if (!Document)
        return Order;
    Order.fDocument = *Document;
    // Merges neighbouring text nodes, so that a value split by the parser is one node again.
    Order.fDocument.normalize();
    Log(LogFunc, QStringLiteral("ParseWebOrder: seemed to complete OK!"));

    // A root element with another name leaves fOrder null; the options are then empty and no cards
    // are read.
    Order.fOrder = Order.fDocument.firstChildElement(QStringLiteral("Order"));
    Order.fOptions = ReadOptions(Order.fOrder);
    Log(LogFunc, QStringLiteral("ParseWebOrder: returning order node.."));
    if (Order.HasOrder())
        Order.ReadCards(LogFunc);
    return Order;
}

// Builds the card list from the CreditCard children of fOrder, which must be set by then. The
// first exception ends the loop and is kept in fCardFailure, so that reading the order still
// succeeds for steps that need no cards.
void TWebOrder::ReadCards(const TLogDebugFunc &LogFunc)
{
    Log(LogFunc, QStringLiteral("GetCreditCards(): BEGIN"));
    try {
        for (QDomElement CardElement = fOrder.firstChildElement(QStringLiteral("CreditCard")); !CardElement.isNull();
             CardElement = CardElement.nextSiblingElement(QStringLiteral("CreditCard"))) {
            Log(LogFunc, QStringLiteral("Found CreditCard node #%1").arg(fCards.Count() + 1));
            auto Card = std::make_unique<TTrevaliseCreditCard>();
            Card->TenderID = int(getAttributeInt(CardElement, QStringLiteral("tenderid"), 0));
            Log(LogFunc, QStringLiteral("WARNING! Failed to obtain valid TenderIndex!"));
            // A QDomElement is a handle to the node, not a copy, so a change made through it shows
            // in fDocument.
            Card->CardElement = CardElement;
            Card->Card.CardNumber = getElementText(CardElement, QString());
            Card->Card.ExpiryDate = getAttributeStr(CardElement, QStringLiteral("expiration"), QString());
            Card->Card.Last4Digits = getAttributeUpper(CardElement, QStringLiteral("cclastdigits"), QString());
            Card->Card.AdditionalSecurityInformation = getAttributeStr(CardElement, QStringLiteral("additional"), QString());
            DecryptCard(fReferenceNumber, Card->Card);
            Card->TransactionData = RelatedTransactionData(fOrder, CardElement, LogFunc);
            Log(LogFunc, QStringLiteral("Finished looking for TransactionData node!"));
            // The card is added only once it is complete, so one that failed on the way never
            // enters the list.
            fCards.Add(std::move(Card));
        }
    } catch (...) {
        // The step that needs the cards reports it, as it would any failure of its own.
        fCardFailure = std::current_exception();
        return;
    }
    Log(LogFunc, QStringLiteral("GetCreditCards(): ENDS. Num cards: %1").arg(fCards.Count()));
}

QString TWebOrder::Domain() const
{
    return getAttributeStr(fOrder, QStringLiteral("domain"), QString());
}

// Throws the kept failure again on every call, so a list that was only partly read is not handed
// out. An order that could not be parsed has no such failure and gives an empty list.
const TTrevaliseCardList &TWebOrder::Cards() const
{
    if (fCardFailure)
        std::rethrow_exception(fCardFailure);
    return fCards;
}

// Assigning a QDomDocument shares its nodes, so a deep clone is made and edits to the request
// leave the order as it was. The elements held by the cards belong to fDocument, not to this copy,
// and must be looked up again in it.
QDomDocument TWebOrder::RequestDocument() const
{
    return fDocument.isNull() ? QDomDocument() : fDocument.cloneNode(true).toDocument();
}

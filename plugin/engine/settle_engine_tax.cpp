// Tax side of TSettleEngine: tax lookups, captures and refunds, and the order XML that both the
// tax and the payment requests carry.
#include "settle_engine.h"
#include "settle_engine_internal.h"
#include "unit_taxaddress.h"

#include "common/commerce_settings.h"
#include "platform/core/errors.h"
#include "common/textutil.h"
#include "platform/core/ansi.h"
#include "plugin/webclient/QelTaxSettlement.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <memory>

namespace {

// Sends the tax requests of an order and writes the order XML that tax and payment requests both
// carry. performTaxRequest reads the order, checks its tax module and runs TaxPass once, or once
// per card when the tenders are split by item filter. A pass fills arrRequestData, claims a ledger
// row unless it is a lookup, sends the request and hands the tax found by a lookup to the StoreTax
// hook. buildOrderXML edits the shared WebOrderXML in place, so it must run after ParseWeborder
// and before a copy without card data is taken.
const QString kTaxSettlePath = QStringLiteral("/store/go/tax-settle/");

// The text goes in as a text node, so characters such as "&" and "<" in an item description are
// escaped when the document is written.
void AppendTextChild(QDomDocument &Document, QDomElement &Parent, const QString &sTag, const QString &sText)
{
    QDomElement Child = Document.createElement(sTag);
    Child.appendChild(Document.createTextNode(sText));
    Parent.appendChild(Child);
}

// The tax total of a lookup reply, read in the locale's format. A till with a decimal comma also
// takes a store's "3.39": the locale's reading accepts no "." there (no group separators), so the
// text can mean nothing else. Only a finite number is a tax amount.
double ReadTaxAmount(const QString &sText)
{
    const QString sTrimmed = sText.trimmed();
    // Digits with an optional sign and at most one point: "3.39" and "-2" match, while "1,234.50"
    // and "1e3" do not.
    static const QRegularExpression rePointNumber(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    double dAmount = 0;
    try {
        dAmount = StrToFloat(sTrimmed);
    } catch (const Exception &) {
        bool bPoint = false;
        // Reached only when the locale's own reading failed. On a till with a decimal comma "3,39"
        // is read above, while "3.39" fails there, matches the pattern and is read as 3.39 here.
        // With a decimal point in the locale there is no second reading, and the text is refused.
        if (QLocale().decimalPoint() != QLatin1String(".") && rePointNumber.match(sTrimmed).hasMatch())
            dAmount = QLocale::c().toDouble(sTrimmed, &bPoint);
        if (!bPoint)
            throw Exception(QStringLiteral("the tax amount \"%1\" is not a number").arg(sTrimmed));
    }
    if (!std::isfinite(dAmount))
        throw Exception(QStringLiteral("the tax amount \"%1\" is not a finite number").arg(sTrimmed));
    return dAmount;
}

// The order document without card data: what a request that does not travel over TLS may carry.
QDomDocument WithoutCardData(const QDomDocument &Document)
{
    // Assigning a QDomDocument shares its nodes. Without the deep clone the removal below would
    // take the card tenders out of WebOrderXML itself.
    QDomDocument Copy = Document.cloneNode(true).toDocument();
    for (const QString &sTag : {QStringLiteral("CreditCard"), QStringLiteral("TransactionData")}) {
        const QDomNodeList Found = Copy.elementsByTagName(sTag);
        // A QDomNodeList follows the document as it changes. With two cards, removing number 0
        // would move the second one to 0, and index 1 would miss it. The nodes are therefore
        // collected before the first removal.
        QList<QDomNode> Nodes;
        for (int i = 0; i < Found.size(); ++i)
            Nodes.append(Found.at(i));
        for (QDomNode &Node : Nodes)
            Node.parentNode().removeChild(Node);
    }
    return Copy;
}

} // namespace

// Works on UTF-16 units, so a character outside the basic plane becomes two question marks. The
// text "Aé" turns into the bytes "A?" and then into "QT8=".
QString OrderXmlToBase64(const QString &sXML)
{
    QByteArray Bytes;
    Bytes.reserve(sXML.size());
    for (const QChar c : sXML)
        Bytes.append(c.unicode() < 128 ? char(c.unicode()) : '?');
    return QString::fromLatin1(Bytes.toBase64());
}

QString TSettleEngine::TaxSettleURL(const QString &sDomain)
{
    // Only a host inside the internal domain is reached directly, and then in plain HTTP.
    if (const std::optional<QString> sInternal =
            InternalTaxAddress(sDomain, CommerceSetting(QStringLiteral("InternalDomainSuffix")), kTaxSettlePath))
        return *sInternal;
    // The parts are joined without a separator, so the base setting has to end where the domain
    // can follow directly. TaxPass later looks at the scheme of the result to decide whether card
    // data may be in the order XML.
    return SecureBaseURLSetting() + sDomain + kTaxSettlePath;
}

// The "tax " prefix keeps a "tax refund" apart from the "refund" of the payment itself, which can
// carry the same reference number, amount and items.
TLedgerKey TSettleEngine::TaxLedgerKey(const QString &sRequestType) const
{
    TLedgerKey Key;
    Key.sReference = TransactionRecord.ReferenceNumber;
    Key.sOperation = QStringLiteral("tax ") + sRequestType;
    Key.dAmount = TransactionRecord.AmountTendered;
    Key.sItemsHash = StagedItemsHash();
    return Key;
}

// The log text is built by a lambda that holds sRequestType by reference, so Texts must not be
// kept beyond this call. A result without a row means that nothing may be sent, and its Outcome is
// then the outcome of the pass.
TSettleEngine::TClaimed TSettleEngine::ClaimTax(const QString &sRequestType)
{
    TClaimTexts Texts;
    Texts.SettledLog = [&sRequestType](const TLedgerRow &Row) {
        return QStringLiteral("Tax %1 for this order was already accepted by the web store on %2; not sent again")
            .arg(sRequestType, LedgerLocalTimeText(Row.Time));
    };
    Texts.OpenPrompt = TaxOpenAttemptPrompt;
    Texts.UnwritablePrompt = TaxLedgerUnwritablePrompt;
    Texts.sNothingRecordedLog = QStringLiteral("Tax %1 was not sent and the cashier continued: nothing could be recorded "
                                               "in the settlement ledger")
                                    .arg(sRequestType);
    return Claim(TaxLedgerKey(sRequestType), Texts);
}

TStepOutcome TSettleEngine::performTaxRequest(const QString &sRequestType)
{
    Debug(QStringLiteral("performTaxRequest(") + sRequestType + QStringLiteral("): BEGIN"), 1);
    ApplyRequestTimeLimit();
    const QDomElement Order = ParseWeborder();
    // This throws instead of prompting: the code lies outside the try block of TaxPass, so the
    // caller of the step has to handle it.
    if (Order.isNull())
        throw Exception(UnreadableOrderMessage(QStringLiteral("so no tax request was sent.")));
    const QString sTaxModule = fOrderOptions->Values(QStringLiteral("taxmodule"));
    Debug(QStringLiteral("OfflinePaymentProcess():Tax Modulie = ") + sTaxModule, 1);
    // An order with another tax module, or with none, needs no request, and the step counts as
    // accepted. The option's value keeps its case, so the name must match exactly.
    if (sTaxModule != QLatin1String("QELByProvider")) {
        Debug(QStringLiteral("Skipping performTaxLookup : No providers enabled"), 1);
        return TStepOutcome::Accepted;
    }
    const QString sTaxURL = TaxSettleURL(getAttributeStr(Order, QStringLiteral("domain"), QString()));

    Debug(QStringLiteral("Checking CreditCard nodes on order to see if we're in dual merchant mode :("), 1);
    const std::unique_ptr<TTrevaliseCardList> Cards = GetCreditCards(Order);
    bool bDualTender = false;
    if (Cards->Count() > 0) {
        Debug(QStringLiteral("Checking for itemfiltervalue attribute"), 1);
        // The first card stands for all of them: if its TransactionData has an "itemfiltervalue",
        // there is one pass per card, so two cards give two passes. TransactionData may be null
        // when no element matched the card, hence the check.
        const QDomElement FirstData = Cards->Get(0)->TransactionData;
        bDualTender = !FirstData.isNull() && FirstData.hasAttribute(QStringLiteral("itemfiltervalue"));
    }
    Debug(bDualTender ? QStringLiteral("Dual Tender mode is active!") : QStringLiteral("Dual tender is NOT active"), 1);
    const int iPasses = bDualTender ? Cards->Count() : 1;
    Debug(QStringLiteral("Total Number of Tax %1 requests we need to do: %2").arg(sRequestType).arg(iPasses), 1);

    // Only a starting value. At least one pass runs, because dual tender needs a card, and each
    // pass overwrites it.
    TStepOutcome Outcome = TStepOutcome::Cancelled;
    for (int iPass = 0; iPass < iPasses; ++iPass) {
        Outcome = TaxPass(sRequestType, iPass, sTaxURL, Order, bDualTender ? Cards.get() : nullptr, bDualTender);
        // The first card's failure ends the step before a tax request for the second one is sent.
        if (bDualTender && iPass == 0 && !StepSucceeded(Outcome)) {
            Debug(QStringLiteral("Dual Tender is active and on first call we hit a failure so aborting!"), 1);
            break;
        }
    }
    Debug(QStringLiteral("performTaxRequest(): END"), 1);
    return Outcome;
}

// Cards is null unless bDualTender is set, so it may only be used under that flag. Exceptions from
// building, claiming, sending or reading the reply end in one prompt, whose answer is the outcome
// of the pass.
TStepOutcome TSettleEngine::TaxPass(const QString &sRequestType, int iPass, const QString &sTaxURL,
                                    const QDomElement &Order, TTrevaliseCardList *Cards, bool bDualTender)
{
    try {
        // Fields of the previous pass would otherwise stay in the list and be sent along with the
        // new ones.
        arrRequestData->Clear();
        Debug(QStringLiteral("On tax loop %d of %d"), {iPass, bDualTender ? Cards->Count() : 1}, 1);
        const double dShipping = TransactionRecord.ShippingCharge;
        // The item list must be ready before buildOrderXML and ClaimTax read it: the first writes
        // its lines into the order, the second hashes them into the ledger key.
        if (bDualTender)
            RejectTransactionItemsNotMatchingFilter(Cards->Get(iPass)->TransactionData);
        QString sXML = buildOrderXML(Order, dShipping);
        // The text returned by buildOrderXML still holds the card elements and is replaced here.
        // The call above is needed all the same, since it put the current items and shipping into
        // WebOrderXML, from which the reduced copy is made.
        if (!sTaxURL.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            sXML = DomToXmlParser1->WriteToString(WithoutCardData(WebOrderXML).documentElement(), QStringLiteral("UTF-8"));
        arrRequestData->AddPair(QStringLiteral("requesttype"), sRequestType);
        arrRequestData->AddPair(QStringLiteral("apiurl"), sTaxURL);
        arrRequestData->AddPair(QStringLiteral("orderxml"), OrderXmlToBase64(sXML));
        arrRequestData->AddPair(QStringLiteral("referencenumber"),
                                StringFromAnsi(GetOrderDetail(QByteArrayLiteral("referencenumber"))));
        // A lookup moves no money: it claims nothing (and works on a read-only database).
        std::optional<qint64> ClaimedRow;
        // The claim comes after the request is complete, so an exception while building it leaves
        // no claimed row behind for a request that was not sent.
        if (sRequestType != QLatin1String("lookup")) {
            const TClaimed Claimed = ClaimTax(sRequestType);
            if (!Claimed.Row)
                return Claimed.Outcome;
            ClaimedRow = Claimed.Row;
        }
        const TStepOutcome PassOutcome = RunRequest(false, ClaimedRow);
        if (StepSucceeded(PassOutcome)) {
            Debug(QStringLiteral("Tax Request was successful!"), 1);
            // After a failure the cashier may have chosen to continue: there is no tax to read then.
            if (PassOutcome == TStepOutcome::Accepted && arrRequestData->Values(QStringLiteral("requesttype")) == QLatin1String("lookup"))
                StoreLookupResult();
        } else {
            Debug(QStringLiteral("ERROR: Tax ") + sRequestType + QStringLiteral(" request encountered a failure!"), 1);
        }
        return PassOutcome;
    } catch (const Exception &e) {
        return throwErrorPrompt(QStringLiteral("ERROR While Processing Tax: ") + e.Message());
    }
}

void TSettleEngine::StoreLookupResult()
{
    Debug(QStringLiteral("Checking for totals"), 1);
    QDomElement Response;
    if (QelTaxSettlement->ResponseXML)
        Response = QelTaxSettlement->ResponseXML->documentElement();
    Debug(Response.isNull() ? QStringLiteral("Could not locate response node!") : QStringLiteral("found response node"), 1);
    const QDomElement Totals = Response.firstChildElement(QStringLiteral("totals"));
    Debug(Totals.isNull() ? QStringLiteral("Could not locate parent TOTALS node!") : QStringLiteral("found totals  node"), 1);
    const QDomElement Tax = Totals.firstChildElement(QStringLiteral("tax"));
    // The lookups above need no checks of their own, because a child of a null element is null
    // again. The exception reaches TaxPass, which prompts the cashier, and no tax is stored.
    if (Response.isNull() || Totals.isNull() || Tax.isNull())
        throw Exception(QStringLiteral("Unable to locate tax value from server response!"));
    const QString sTax = getElementText(Tax, QString());
    Debug(QStringLiteral("Found Tax Total in response: ") + sTax, 1);
    // Throws on text that is not a finite number, so the hook below is not called with a doubtful
    // amount.
    const double dAmount = ReadTaxAmount(sTax);
    if (fHooks.StoreTax)
        fHooks.StoreTax(POSObject, dAmount, arrRequestData.get(), arrResponseData.get());
}

// Order is passed by value but is still a handle to the node inside WebOrderXML, so the edits
// change that document. The old Item elements go first, which lets the method run again for a
// further card or pass without doubling the items. The result is the whole order, card elements
// included.
QString TSettleEngine::buildOrderXML(QDomElement Order, double dShipping)
{
    // Each turn starts again from the first Item, because a removed element no longer has a next
    // sibling to go on from.
    for (QDomElement Item = Order.firstChildElement(QStringLiteral("Item")); !Item.isNull();
         Item = Order.firstChildElement(QStringLiteral("Item")))
        Order.removeChild(Item);

    const QDomElement Total = Order.firstChildElement(QStringLiteral("Total"));
    for (QDomElement Line = Total.firstChildElement(QStringLiteral("Line")); !Line.isNull(); Line = Line.nextSiblingElement()) {
        // The type is compared in upper case, so "Shipping" matches too. Other lines of the total
        // keep the text they came with.
        if (getAttributeUpper(Line, QStringLiteral("type"), QString()) == QLatin1String("SHIPPING"))
            setElementText(WebOrderXML, Line, FloatToStr(dShipping));
    }

    for (int i = 0; i < TransactionItems->Count(); ++i) {
        const TKestoPOSItem *pItem = TransactionItems->Get(i);
        QDomElement Item = WebOrderXML.createElement(QStringLiteral("Item"));
        const bool bHQ = fOrderOptions && fOrderOptions->Values(QStringLiteral("edition")) == QLatin1String("RMSHQ");
        AppendTextChild(WebOrderXML, Item, QStringLiteral("Id"), QString::number(bHQ ? getHQIDbyItemID(pItem->ID) : pItem->ID));
        AppendTextChild(WebOrderXML, Item, QStringLiteral("Code"), pItem->ItemLookupCodeText());
        AppendTextChild(WebOrderXML, Item, QStringLiteral("Quantity"), FloatToStr(pItem->QuantityPurchased));
        AppendTextChild(WebOrderXML, Item, QStringLiteral("Unit-Price"), FloatToStr(pItem->Price));
        if (pItem->Taxable == -1) // unknown: only the POS can tell
            POSObject.OpenRecordset(QStringLiteral("SELECT Taxable FROM Item WHERE ID=%1").arg(pItem->ID), true);
        // Only the low 16 bits decide: 0 gives NO and 1 gives YES, while 65536 has none of those
        // bits set and gives NO.
        AppendTextChild(WebOrderXML, Item, QStringLiteral("Taxable"),
                        (pItem->Taxable & 0xFFFF) != 0 ? QStringLiteral("YES") : QStringLiteral("NO"));
        AppendTextChild(WebOrderXML, Item, QStringLiteral("Description"), pItem->DescriptionText());
        Order.appendChild(Item);
    }
    return DomToXmlParser1->WriteToString(WebOrderXML.documentElement(), QStringLiteral("UTF-8"));
}

int TSettleEngine::getHQIDbyItemID(int iItemID)
{
    Debug(QStringLiteral("getHQIDbyItemID(%1): BEGINNING").arg(iItemID), 5);
    try {
        const QString sSQL = QStringLiteral("SELECT HQID,Description FROM Item WHERE ID=%1").arg(iItemID);
        Debug(QStringLiteral("Obtaining HQID for Item: ") + sSQL, 90);
        POSObject.OpenRecordset(sSQL, true);
    } catch (const Exception &e) {
        // The error is logged and goes no further. Let through, it would reach the catch block of
        // TaxPass or SendPaymentRequest and end the whole request over a single item.
        Debug(QStringLiteral("ERROR Whilst obtaining HQID for Item%1: %2").arg(iItemID).arg(e.Message()), 1);
    }
    return -1;
}

void TSettleEngine::RejectTransactionItemsNotMatchingFilter(const QDomElement &TransactionDataElement)
{
    const QString sFilterField = getAttributeUpper(TransactionDataElement, QStringLiteral("itemfilterfield"), QString());
    const qint64 iFilterValue = getAttributeInt(TransactionDataElement, QStringLiteral("itemfiltervalue"), -1);
    Debug(QStringLiteral("RejectTransactionItemsNotMatchingFilter(%s,%d): begins!"), {sFilterField, iFilterValue}, 1);
    Debug(QStringLiteral("Number of TransactionItems before REJECTION: %d"), {TransactionItems->Count()}, 1);
    // The list is refilled from the POS transaction's own entries; it only shares the staged items.
    TransactionItems->Clear();
    POSObject.TransactionEntries();
}

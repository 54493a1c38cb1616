// Tax part of a settle step: tax lookups, captures and refunds.
#include "settle_tax.h"
#include "settle_amount.h"
#include "unit_taxaddress.h"

#include "common/commerce_settings.h"
#include "common/textutil.h"
#include "platform/core/ansi.h"
#include "platform/core/errors.h"
#include "plugin/webclient/QelTaxSettlement.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

const QString kTaxSettlePath = QStringLiteral("/store/go/tax-settle/");

// The tax total of a lookup reply, read in the locale's format. A till with a decimal comma also
// takes a store's "3.39": the locale's reading accepts no "." there (no group separators), so the
// text can mean nothing else. Only a finite number is a tax amount.
double ReadTaxAmount(const QString &sText)
{
    const QString sTrimmed = sText.trimmed();
    // Needs digits on both sides of a point: "5" and "-3.39" match, while ".5", "3,39" and "1e3"
    // do not.
    static const QRegularExpression rePointNumber(QStringLiteral("^[+-]?[0-9]+(\\.[0-9]+)?$"));
    double dAmount = 0;
    try {
        dAmount = StrToFloat(sTrimmed);
    } catch (const Exception &) {
        // Turns true only when the second reading succeeds, so false afterwards means that neither
        // worked. With a decimal comma, "3.39" fails in StrToFloat, matches the pattern and is
        // read by the C locale as 3.39; where the locale already uses a point there is no second
        // try.
        bool bPoint = false;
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
    // A plain QDomDocument copy shares its nodes with the original, so removing elements from it
    // would strip the caller's document too; cloneNode(true) makes separate nodes.
    QDomDocument Copy = Document.cloneNode(true).toDocument();
    for (const QString &sTag : {QStringLiteral("CreditCard"), QStringLiteral("TransactionData")}) {
        // The node list is live and shrinks as elements are removed, so the nodes are gathered
        // first. A TransactionData inside a CreditCard is already gone when the second tag is
        // searched.
        const QDomNodeList Found = Copy.elementsByTagName(sTag);
        QList<QDomNode> Nodes;
        for (int i = 0; i < Found.size(); ++i)
            Nodes.append(Found.at(i));
        for (QDomNode &Node : Nodes)
            Node.parentNode().removeChild(Node);
    }
    return Copy;
}

} // namespace

// TaxPass judges by the scheme of this address whether card data stays in the order document, so a
// change here also changes what is sent.
QString TTaxSettler::TaxSettleURL(const QString &sDomain)
{
    // Only a host inside the internal domain is reached directly, and then in plain HTTP.
    if (const std::optional<QString> sInternal =
            InternalTaxAddress(sDomain, CommerceSetting(QStringLiteral("InternalDomainSuffix")), kTaxSettlePath))
        return *sInternal;
    return SecureBaseURLSetting() + sDomain + kTaxSettlePath;
}

TLedgerKey TTaxSettler::TaxLedgerKey(const QString &sRequestType) const
{
    TLedgerKey Key;
    Key.sReference = fContext.Order().ReferenceNumber();
    Key.sOperation = QStringLiteral("tax ") + sRequestType;
    // The tax, not the tender: the one a lookup of this staging gave, until the store's answer
    // states its own; none when neither does.
    const std::optional<double> Tax = fContext.Hooks().StagedTax ? fContext.Hooks().StagedTax() : std::nullopt;
    QString sProblem;
    const std::optional<qint64> TaxCents = Tax ? TenderedCents(*Tax, sProblem) : std::nullopt;
    Key.bAmountKnown = TaxCents.has_value();
    Key.dAmount = TaxCents ? AmountOfCents(*TaxCents) : 0;
    Key.sItemsHash = fContext.StagedItemsHash();
    return Key;
}

TSettleContext::TClaimed TTaxSettler::ClaimTax(const QString &sRequestType)
{
    TSettleContext::TClaimTexts Texts;
    Texts.SettledLog = [&sRequestType](const TLedgerRow &Row) {
        return QStringLiteral("Tax %1 for this order was already accepted by the web store on %2; not sent again")
            .arg(sRequestType, LedgerLocalTimeText(Row.Time));
    };
    Texts.OpenPrompt = TaxOpenAttemptPrompt;
    Texts.OtherAmountPrompt = TaxOtherAmountPrompt;
    Texts.RepeatedRefundPrompt = TaxRepeatedRefundPrompt;
    Texts.UnwritablePrompt = TaxLedgerUnwritablePrompt;
    Texts.sNothingRecordedLog = QStringLiteral("Tax %1 was not sent and the cashier continued: nothing could be recorded "
                                               "in the settlement ledger")
                                    .arg(sRequestType);
    return fContext.Claim(TaxLedgerKey(sRequestType), Texts);
}

TStepOutcome TTaxSettler::performTaxRequest(const QString &sRequestType)
{
    Debug(QStringLiteral("performTaxRequest(") + sRequestType + QStringLiteral("): BEGIN"), 1);
    fContext.ApplyRequestTimeLimit();
    const TWebOrder &Order = fContext.Order();
    if (!Order.HasOrder())
        throw Exception(UnreadableOrderMessage(QStringLiteral("so no tax request was sent.")));
    const QString sTaxModule = Order.Option(QStringLiteral("taxmodule"));
    Debug(QStringLiteral("OfflinePaymentProcess():Tax Modulie = ") + sTaxModule, 1);
    if (sTaxModule != QLatin1String("QELByProvider")) {
        Debug(QStringLiteral("Skipping performTaxLookup : No providers enabled"), 1);
        return TStepOutcome::Accepted;
    }
    // A settlement of an amount no row could record exactly is not sent (a lookup moves no money).
    if (sRequestType != QLatin1String("lookup") && !fContext.CheckedTenderedCents())
        return TStepOutcome::Failed;
    const QString sTaxURL = TaxSettleURL(Order.Domain());

    Debug(QStringLiteral("Checking CreditCard nodes on order to see if we're in dual merchant mode :("), 1);
    const TTrevaliseCardList &Cards = Order.Cards();
    bool bDualTender = false;
    if (Cards.Count() > 0) {
        Debug(QStringLiteral("Checking for itemfiltervalue attribute"), 1);
        const QDomElement FirstData = Cards.Get(0)->TransactionData;
        bDualTender = !FirstData.isNull() && FirstData.hasAttribute(QStringLiteral("itemfiltervalue"));
    }
    Debug(bDualTender ? QStringLiteral("Dual Tender mode is active!") : QStringLiteral("Dual tender is NOT active"), 1);
    const int iPasses = bDualTender ? Cards.Count() : 1;
    Debug(QStringLiteral("Total Number of Tax %1 requests we need to do: %2").arg(sRequestType).arg(iPasses), 1);

    TStepOutcome Outcome = TStepOutcome::Cancelled;
    for (int iPass = 0; iPass < iPasses; ++iPass) {
        Outcome = TaxPass(sRequestType, iPass, sTaxURL, bDualTender ? &Cards : nullptr, bDualTender);
        if (bDualTender && iPass == 0 && !StepSucceeded(Outcome)) {
            Debug(QStringLiteral("Dual Tender is active and on first call we hit a failure so aborting!"), 1);
            break;
        }
    }
    Debug(QStringLiteral("performTaxRequest(): END"), 1);
    return Outcome;
}

// Handles one request from filling the fields to reading the reply. Cards is null unless
// bDualTender is set, so it may be used only behind that flag. An Exception from these steps
// becomes a prompt whose answer is the outcome of the pass.
TStepOutcome TTaxSettler::TaxPass(const QString &sRequestType, int iPass, const QString &sTaxURL,
                                  const TTrevaliseCardList *Cards, bool bDualTender)
{
    THashedStringList &Request = fContext.RequestData();
    try {
        // Earlier passes fill the same list, and their fields would otherwise be sent again.
        Request.Clear();
        fContext.Debug(QStringLiteral("On tax loop %d of %d"), {iPass, bDualTender ? Cards->Count() : 1}, 1);
        if (bDualTender)
            RejectTransactionItemsNotMatchingFilter(Cards->Get(iPass)->TransactionData);
        const QDomDocument OrderDocument = fContext.OrderRequestDocument(fContext.Order().ShippingCharge());
        // A request that does not travel over TLS carries no card data.
        const bool bSecure = sTaxURL.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
        Request.AddPair(QStringLiteral("requesttype"), sRequestType);
        Request.AddPair(QStringLiteral("apiurl"), sTaxURL);
        Request.AddPair(QStringLiteral("orderxml"),
                        fContext.OrderXmlField(bSecure ? OrderDocument : WithoutCardData(OrderDocument)));
        Request.AddPair(QStringLiteral("referencenumber"),
                        StringFromAnsi(fContext.GetOrderDetail(QByteArrayLiteral("referencenumber"))));
        // A lookup moves no money: it claims nothing (and works on a read-only database).
        std::optional<qint64> ClaimedRow;
        // The claim comes last before sending, so an Exception while the fields are built leaves
        // no row behind. For a lookup, ClaimedRow goes to RunRequest empty.
        if (sRequestType != QLatin1String("lookup")) {
            const TSettleContext::TClaimed Claimed = ClaimTax(sRequestType);
            if (!Claimed.Row)
                return Claimed.Outcome;
            ClaimedRow = Claimed.Row;
        }
        const TStepOutcome PassOutcome = fContext.RunRequest(false, ClaimedRow);
        if (StepSucceeded(PassOutcome)) {
            Debug(QStringLiteral("Tax Request was successful!"), 1);
            // After a failure the cashier may have chosen to continue: there is no tax to read then.
            if (PassOutcome == TStepOutcome::Accepted && Request.Values(QStringLiteral("requesttype")) == QLatin1String("lookup"))
                StoreLookupResult();
        } else {
            Debug(QStringLiteral("ERROR: Tax ") + sRequestType + QStringLiteral(" request encountered a failure!"), 1);
        }
        return PassOutcome;
    } catch (const Exception &e) {
        // Also reached when a lookup was accepted but its tax could not be read, since
        // StoreLookupResult runs inside the try.
        return fContext.throwErrorPrompt(QStringLiteral("ERROR While Processing Tax: ") + e.Message());
    }
}

void TTaxSettler::StoreLookupResult()
{
    Debug(QStringLiteral("Checking for totals"), 1);
    QDomElement Response;
    if (fContext.TaxClient().ResponseXML)
        Response = fContext.TaxClient().ResponseXML->documentElement();
    Debug(Response.isNull() ? QStringLiteral("Could not locate response node!") : QStringLiteral("found response node"), 1);
    // firstChildElement on a null element gives a null element, so the steps can be chained and
    // one test after them covers a missing reply, totals or tax.
    const QDomElement Totals = Response.firstChildElement(QStringLiteral("totals"));
    Debug(Totals.isNull() ? QStringLiteral("Could not locate parent TOTALS node!") : QStringLiteral("found totals  node"), 1);
    const QDomElement Tax = Totals.firstChildElement(QStringLiteral("tax"));
    if (Response.isNull() || Totals.isNull() || Tax.isNull())
        throw Exception(QStringLiteral("Unable to locate tax value from server response!"));
    const QString sTax = getElementText(Tax, QString());
    Debug(QStringLiteral("Found Tax Total in response: ") + sTax, 1);
    // Read before the hook is tested, so a malformed amount raises even when no hook is set to
    // store it.
    const double dAmount = ReadTaxAmount(sTax);
    // The hook gets pointers to the context's own lists. The next TaxPass clears the request list,
    // so the hook has to copy what it wants to keep from it.
    if (fContext.Hooks().StoreTax)
        fContext.Hooks().StoreTax(fContext.POS(), dAmount, &fContext.RequestData(), &fContext.ResponseData());
}

void TTaxSettler::RejectTransactionItemsNotMatchingFilter(const QDomElement &TransactionDataElement)
{
    const QString sFilterField = getAttributeUpper(TransactionDataElement, QStringLiteral("itemfilterfield"), QString());
    const qint64 iFilterValue = getAttributeInt(TransactionDataElement, QStringLiteral("itemfiltervalue"), -1);
    fContext.Debug(QStringLiteral("RejectTransactionItemsNotMatchingFilter(%s,%d): begins!"), {sFilterField, iFilterValue}, 1);
    fContext.Debug(QStringLiteral("Number of TransactionItems before REJECTION: %d"), {fContext.Items().Count()}, 1);
    // The list is refilled from the POS transaction's own entries; it only shares the staged items.
    fContext.Items().Clear();
    // This call raises, so control goes to the catch in TaxPass with the staged items already
    // cleared. Nothing of the pass has been claimed or sent by then.
    fContext.POS().TransactionEntries();
}

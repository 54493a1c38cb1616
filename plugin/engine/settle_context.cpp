// The shared part of a settle step: creation and the ordered release, logging, running one request
// through the window and the ledger, error prompts, the order XML a request carries, the gateway
// logo and the comments a reply carries.
#include "settle_context.h"
#include "settle_amount.h"

#include "common/commerce_settings.h"
#include "common/textutil.h"
#include "common/unit_debugger.h"
#include "platform/core/ansi.h"
#include "platform/core/errors.h"
#include "plugin/webclient/QelOfflineSettlement.h"
#include "plugin/webclient/QelTaxSettlement.h"

#include <QLocale>

namespace {

// The text goes in as a text node, so characters such as & or < in an item description are escaped
// when the document is written. The child is appended last, which makes the order of calls the
// order of elements in the request.
void AppendTextChild(QDomDocument &Document, QDomElement &Parent, const QString &sTag, const QString &sText)
{
    QDomElement Child = Document.createElement(sTag);
    Child.appendChild(Document.createTextNode(sText));
    Parent.appendChild(Child);
}

} // namespace

// Window and Order are kept as references, so both must outlive the context. The ledger and client
// callbacks capture this, which is why the object may be neither copied nor moved. The hooks are
// initialized before the body runs, so Debug already works on its first lines.
TSettleContext::TSettleContext(ISettleWindow &Window, TSettleHooks Hooks, TSettlementLedger &Ledger,
                               const TWebOrder &Order, const TKestoTransactionItems &Items)
    : fWindow(Window), fHooks(std::move(Hooks)), fOrder(Order),
      fLedger(Ledger, [this](const QString &sMessage) { ReportLedgerError(sMessage); })
{
    TransactionItems = std::make_unique<TKestoSharedItems>();
    // Created before the two parsers, because each of them is given its raw pointer.
    DomImplementation1 = std::make_unique<TDomImplementation>();
    WebXML = std::make_unique<TXmlToDomParser>(DomImplementation1.get());
    DomToXmlParser1 = std::make_unique<TDomToXmlParser>(DomImplementation1.get());
    Debug(QStringLiteral("Initializing TfrmPaymentPlugin"), 1);
    // Both clients get the same wiring: raw pointers to the one DOM implementation and the one
    // pair of parsers, and callbacks into this object. The clients own none of it, so everything
    // set here has to exist before setUp is called and stay until the clients are gone.
    auto setUp = [this](TQelSettlementBase &Client) {
        Client.OnApiLog = [this](const QString &sLine) { Debug(sLine, 1); };
        Client.SetDomImplementation(DomImplementation1.get());
        Client.SetDomToXML(DomToXmlParser1.get());
        Client.SetXMLToDom(WebXML.get());
        Client.OnCheckForOrderComments = [this](const QDomDocument *pResponse) { CheckForOrderComments(pResponse); };
        Client.OnLogMessage = [this](const QString &sMessage, bool bIsError, bool bDebug) {
            handleLogMessage(sMessage, bIsError, bDebug);
        };
    };
    QelOfflineSettlement = std::make_unique<TQelOfflineSettlement>();
    setUp(*QelOfflineSettlement);
    QelTaxSettlement = std::make_unique<TQelTaxSettlement>();
    setUp(*QelTaxSettlement);
    arrResponseData = std::make_unique<THashedStringList>();
    arrRequestData = std::make_unique<THashedStringList>();
    Debug(QStringLiteral("TREVALISE VYN - PAYMENT PLUGIN SYSTEM INITIALIZING"), 1);
    // Only the list is new; its entries are the items of the staged list, which therefore has to
    // stay alive as long as this context.
    for (int i = 0; i < Items.Count(); ++i)
        TransactionItems->Add(Items.Get(i));
}

TSettleContext::~TSettleContext()
{
    FormDestroy();
}

// Releases the owned parts explicitly instead of leaving it to the reverse order of declaration.
// The clients go before the parsers and the DOM implementation they point to. Debug can still be
// called throughout, since the hooks are a plain member that outlives the destructor body. The
// accessors that dereference these pointers must not be used afterwards.
void TSettleContext::FormDestroy()
{
    Debug(QStringLiteral("arrResponseData>free()"), 1);
    arrResponseData.reset();
    Debug(QStringLiteral("arrRequestData>free()"), 1);
    arrRequestData.reset();
    Debug(QStringLiteral("QelOfflineSettlement>free()"), 1);
    QelOfflineSettlement.reset();
    Debug(QStringLiteral("..>free()"), 1);
    QelTaxSettlement.reset();
    Debug(QStringLiteral("Freeing transactionItems.."), 1);
    TransactionItems.reset(); // the items themselves belong to the staged list
    // The order and its options belong to the settle operation, which releases them after its steps.
    Debug(QStringLiteral("Freeing orderoptions..."), 1);
    Debug(QStringLiteral("Freeing XML objects"), 1);
    // The parsers only refer to the implementation; it goes first, as it always has.
    DomImplementation1.reset();
    WebXML.reset();
    DomToXmlParser1.reset();
    Debug(QStringLiteral("All Done"), 1);
}

void TSettleContext::Debug(const QString &s, int level) const
{
    if (fHooks.Log)
        fHooks.Log(s, level);
}

// The message is built only when a log hook is set. The level plays no part in that decision, so
// with a hook the text is built even for a very detailed level.
void TSettleContext::DebugDeferred(const std::function<QString()> &message, int level) const
{
    if (fHooks.Log)
        fHooks.Log(message(), level);
}

// Formats the text before the plain overload looks for a hook, so the cost arises even when
// nothing is logged; DebugDeferred avoids that.
void TSettleContext::Debug(const QString &sDebugMessage, std::initializer_list<QVariant> args, int iMessageDebugLevel) const
{
    Debug(FormatMessage(sDebugMessage, args), iMessageDebugLevel);
}

// Both flags are ignored: whatever a client reports is logged at level 1. An error reported here
// raises no prompt; that is left to ExecuteRequest once the send has come back.
void TSettleContext::handleLogMessage(const QString &sMessage, bool /*bIsError*/, bool /*bDebug*/)
{
    Debug(sMessage, 1);
}

void TSettleContext::ReportError(const QString &sMessage) const
{
    if (fHooks.SetLastError)
        fHooks.SetLastError(ShortString(sMessage));
}

TStepOutcome TSettleContext::throwErrorPrompt(const QString &sMessage)
{
    Debug(QStringLiteral("ERROR: ") + sMessage, 1);
    if (fHooks.SetLastError) {
        Debug(QStringLiteral("ThrowErrorPrompt: SetLastError func is assigned so passing error message to function: ")
                  + sMessage,
              1);
        ReportError(sMessage);
    }
    // The card line, and what each button will do with that card, are for the cashier, who must
    // know before the click; the last error keeps the message as it is.
    if (fPromptCardLine.isEmpty())
        return fWindow.ErrorPrompt(sMessage);
    return fWindow.ErrorPrompt(sMessage + QStringLiteral("\n\n") + fPromptCardLine + QStringLiteral("\n\n")
                               + QStringLiteral("Continue: the card counts as paid and you process it by hand; "
                                                "Cancel: the settle stops"));
}

// The setting is read once, before either client is touched, so a bad value throws with both
// limits unchanged.
void TSettleContext::ApplyRequestTimeLimit()
{
    const int iLimitMs = RequestTimeoutMsSetting();
    QelOfflineSettlement->SetRequestTimeoutMs(iLimitMs);
    QelTaxSettlement->SetRequestTimeoutMs(iLimitMs);
}

// A claimed row gets its outcome on one of two paths: ExecuteRequest records it when the window
// ran the request, and the check after the call records it as not sent when the window did not.
// The lambda holds bRan by reference, so the window must be finished with it when its RunRequest
// returns.
TStepOutcome TSettleContext::RunRequest(bool bPayment, std::optional<qint64> ClaimedRow)
{
    bool bRan = false;
    const TStepOutcome Outcome = fWindow.RunRequest([this, bPayment, ClaimedRow, &bRan] {
        // Set before the request is executed, so one that fails is still counted as run and its
        // recorded outcome is not replaced by "not sent".
        bRan = true;
        return ExecuteRequest(bPayment, ClaimedRow);
    });
    // The window may end before it sends (the cashier cancelled during the request delay): the claim
    // must not block a retry then.
    if (ClaimedRow && !bRan)
        fLedger.RecordNotSent(*ClaimedRow, QStringLiteral("the request was cancelled before it was sent"));
    return Outcome;
}

bool TSettleContext::ExecuteRequest(bool bPayment, std::optional<qint64> ClaimedRow)
{
    const QString sFailure = bPayment ? QStringLiteral("Failed to process payment: ")
                                      : QStringLiteral("Failed to process taxation request: ");
    bool bSent = false;
    try {
        if (bPayment) {
            Debug(QStringLiteral("Here we go.. preparing to trigger SendRequest..."), 1);
            bSent = QelOfflineSettlement->SendRequest(arrRequestData->Values(QStringLiteral("apiurl")),
                                                      arrRequestData.get(), arrResponseData.get());
        } else {
            bSent = QelTaxSettlement->SendRequest(arrRequestData->Values(QStringLiteral("apiurl")), arrRequestData.get(),
                                                  arrResponseData.get());
        }
    } catch (const Exception &e) {
        // Raised before anything was sent (a request that cannot be built): a failure like any other,
        // and it must not escape into the window's event loop.
        if (ClaimedRow)
            RecordRequestOutcome(bPayment, *ClaimedRow, e.Message());
        throwErrorPrompt(sFailure + e.Message());
        return false;
    }
    // Recorded before the cashier hears of a failure: the prompt may wait a long time.
    if (ClaimedRow)
        RecordRequestOutcome(bPayment, *ClaimedRow, QString());
    if (!bSent)
        throwErrorPrompt(sFailure + arrResponseData->Values(QStringLiteral("result_message")));
    return bSent;
}

void TSettleContext::RecordRequestOutcome(bool bPayment, qint64 iRowId, const QString &sFailure)
{
    const TQelSettlementBase &Client = bPayment ? static_cast<TQelSettlementBase &>(*QelOfflineSettlement)
                                                : static_cast<TQelSettlementBase &>(*QelTaxSettlement);
    TStepRequestResult Result;
    Result.Answer = sFailure.isEmpty() ? Client.LastAnswer() : TSettleAnswer::NotSent;
    Result.sResultCode = arrResponseData->Values(QStringLiteral("result_code"));
    Result.sMessage = sFailure.isEmpty() ? arrResponseData->Values(QStringLiteral("result_message")) : sFailure;
    if (!bPayment && Result.Answer == TSettleAnswer::Accepted)
        Result.TaxCents = AnsweredTaxCents();
    fLedger.RecordOutcome(iRowId, Result);
}

std::optional<qint64> TSettleContext::AnsweredTaxCents() const
{
    if (!QelTaxSettlement->ResponseXML)
        return std::nullopt;
    const QDomElement Tax = QelTaxSettlement->ResponseXML->documentElement()
                                .firstChildElement(QStringLiteral("totals"))
                                .firstChildElement(QStringLiteral("tax"));
    if (Tax.isNull())
        return std::nullopt;
    // Read as the store writes numbers ("2.30"); anything else states no amount the row could hold.
    bool bNumber = false;
    const double dTax = QLocale::c().toDouble(Tax.text().trimmed(), &bNumber);
    QString sProblem;
    const std::optional<qint64> Cents = bNumber ? TenderedCents(dTax, sProblem) : std::nullopt;
    if (!Cents)
        return std::nullopt;
    return qAbs(*Cents);
}

std::optional<qint64> TSettleContext::CheckedTenderedCents() const
{
    QString sProblem;
    const std::optional<qint64> Cents = TenderedCents(fOrder.AmountTendered(), sProblem);
    if (!Cents) {
        Debug(QStringLiteral("ERROR: ") + sProblem, 1);
        ReportError(sProblem);
    }
    return Cents;
}

// The key is compared in lower case, so "OrderTotal" works as well. The order total answered is
// the amount tendered. An unknown key gives an empty result, which is logged like the others.
QByteArray TSettleContext::GetOrderDetail(const QByteArray &sRequestedKey) const
{
    const QString sKey = AsciiLower(StringFromAnsi(sRequestedKey));
    QByteArray sResult;
    if (sKey == QLatin1String("referencenumber"))
        sResult = ShortString(fOrder.ReferenceNumber());
    else if (sKey == QLatin1String("ordertotal"))
        sResult = ShortString(FloatToStr(fOrder.AmountTendered()));
    Debug(QStringLiteral("OrderDetail Response: ") + StringFromAnsi(sResult), 1);
    return sResult;
}

QDomDocument TSettleContext::OrderRequestDocument(double dShipping)
{
    // Copies of a QDomDocument share their nodes, so the edits below rely on RequestDocument
    // handing out a document separate from the order itself.
    QDomDocument Document = fOrder.RequestDocument();
    QDomElement Order = Document.firstChildElement(QStringLiteral("Order"));
    // Starts again from the first Item each time, because a removed element no longer has a next
    // sibling to move on to.
    for (QDomElement Item = Order.firstChildElement(QStringLiteral("Item")); !Item.isNull();
         Item = Order.firstChildElement(QStringLiteral("Item")))
        Order.removeChild(Item);

    const QDomElement Total = Order.firstChildElement(QStringLiteral("Total"));
    for (QDomElement Line = Total.firstChildElement(QStringLiteral("Line")); !Line.isNull(); Line = Line.nextSiblingElement()) {
        if (getAttributeUpper(Line, QStringLiteral("type"), QString()) == QLatin1String("SHIPPING"))
            setElementText(Document, Line, FloatToStr(dShipping));
    }

    // For this edition the Id sent is the item's HQID instead of its local ID.
    const bool bHQ = fOrder.Option(QStringLiteral("edition")) == QLatin1String("RMSHQ");
    for (int i = 0; i < TransactionItems->Count(); ++i) {
        const TKestoPOSItem *pItem = TransactionItems->Get(i);
        QDomElement Item = Document.createElement(QStringLiteral("Item"));
        AppendTextChild(Document, Item, QStringLiteral("Id"), QString::number(bHQ ? getHQIDbyItemID(pItem->ID) : pItem->ID));
        AppendTextChild(Document, Item, QStringLiteral("Code"), pItem->ItemLookupCodeText());
        AppendTextChild(Document, Item, QStringLiteral("Quantity"), FloatToStr(pItem->QuantityPurchased));
        AppendTextChild(Document, Item, QStringLiteral("Unit-Price"), FloatToStr(pItem->Price));
        // OpenRecordset raises and does not return, so an item with an unknown tax flag ends the
        // building of the document with an exception instead of being sent with a guess.
        if (pItem->Taxable == -1) // unknown: only the POS can tell
            POSObject.OpenRecordset(QStringLiteral("SELECT Taxable FROM Item WHERE ID=%1").arg(pItem->ID), true);
        // Only the low 16 bits count: 1 gives YES, 0 gives NO, and 65536 would also give NO.
        AppendTextChild(Document, Item, QStringLiteral("Taxable"),
                        (pItem->Taxable & 0xFFFF) != 0 ? QStringLiteral("YES") : QStringLiteral("NO"));
        AppendTextChild(Document, Item, QStringLiteral("Description"), pItem->DescriptionText());
        Order.appendChild(Item);
    }
    return Document;
}

// Works on UTF-16 units, so a character stored as a surrogate pair becomes two question marks,
// while an accented letter becomes one. As an example of the last step, the text <a> is encoded as
// PGE+.
QString TSettleContext::OrderXmlField(const QDomDocument &Document) const
{
    const QString sXML = DomToXmlParser1->WriteToString(Document.documentElement(), QStringLiteral("UTF-8"));
    QByteArray Bytes;
    Bytes.reserve(sXML.size());
    for (const QChar c : sXML)
        Bytes.append(c.unicode() < 128 ? char(c.unicode()) : '?');
    return QString::fromLatin1(Bytes.toBase64());
}

// A failed lookup is logged and not passed on, so the order is still built, with -1 as that item's
// Id.
int TSettleContext::getHQIDbyItemID(int iItemID)
{
    Debug(QStringLiteral("getHQIDbyItemID(%1): BEGINNING").arg(iItemID), 5);
    try {
        const QString sSQL = QStringLiteral("SELECT HQID,Description FROM Item WHERE ID=%1").arg(iItemID);
        Debug(QStringLiteral("Obtaining HQID for Item: ") + sSQL, 90);
        POSObject.OpenRecordset(sSQL, true);
    } catch (const Exception &e) {
        Debug(QStringLiteral("ERROR Whilst obtaining HQID for Item%1: %2").arg(iItemID).arg(e.Message()), 1);
    }
    return -1;
}

void TSettleContext::loadGatewayLogo(int iPluginID)
{
    fPluginID = iPluginID;
    fWindow.ShowGatewayLogo(iPluginID);
}

// A null reply, or one without alerts, shows nothing. An alert without a title element is shown
// under "Information".
void TSettleContext::CheckForOrderComments(const QDomDocument *pResponse)
{
    if (!pResponse)
        return;
    const QDomElement Alerts = pResponse->documentElement().firstChildElement(QStringLiteral("alerts"));
    for (QDomElement Alert = Alerts.firstChildElement(QStringLiteral("alert")); !Alert.isNull();
         Alert = Alert.nextSiblingElement()) {
        const QString sTitle = getElementText(Alert.firstChildElement(QStringLiteral("title")), QStringLiteral("Information"));
        const QString sText = getElementText(Alert.firstChildElement(QStringLiteral("text")), QString());
        // "OK" has two characters and is skipped; "Yes" has three and is shown.
        if (sText.size() > 2)
            fWindow.ShowOrderComment(sText, sTitle);
    }
}

TSettleContext::TClaimed TSettleContext::Claim(const TLedgerKey &Key, const TClaimTexts &Texts)
{
    const TLedgerClaim Claim = fLedger.Claim(Key);
    switch (Claim.Kind) {
    case TLedgerClaim::lcSend:
        return {Claim.Row.iId};
    case TLedgerClaim::lcAlreadySettled:
        Debug(Texts.SettledLog(Claim.Row), 1);
        return {std::nullopt, TStepOutcome::Accepted};
    case TLedgerClaim::lcOpenAttempt: {
        // Nobody knows whether the store took it: the cashier checks, and a Continue is recorded.
        const TStepOutcome Answer = throwErrorPrompt(Texts.OpenPrompt(Claim.Row));
        if (Answer == TStepOutcome::ContinuedAfterFailure)
            fLedger.RecordContinued(Claim.Row.iId);
        return {std::nullopt, Answer};
    }
    case TLedgerClaim::lcOtherAmount: {
        // The card was captured for another amount: the cashier checks the order in the store; a
        // Continue counts it as settled by hand, and nothing is sent or written.
        const TStepOutcome Answer = throwErrorPrompt(Texts.OtherAmountPrompt(Claim));
        if (Answer == TStepOutcome::ContinuedAfterFailure)
            Debug(QStringLiteral("The cashier continued: the %1 counts as settled by hand; nothing was sent").arg(Key.sOperation), 1);
        return {std::nullopt, Answer};
    }
    case TLedgerClaim::lcRepeatedRefund: {
        // A second refund of the same amount may be a new return or the same one again: only the
        // cashier knows. A new one is made by hand in the store, and recorded as continued.
        const TStepOutcome Answer = throwErrorPrompt(Texts.RepeatedRefundPrompt(Claim));
        if (Answer == TStepOutcome::ContinuedAfterFailure)
            fLedger.RecordContinuedUnsent(Key, QStringLiteral("the cashier continued at the prompt of a repeated refund"));
        return {std::nullopt, Answer};
    }
    case TLedgerClaim::lcUnwritable:
        break;
    }
    // No money moves without a record.
    const TStepOutcome Answer = throwErrorPrompt(Texts.UnwritablePrompt(Claim.sReason));
    if (Answer == TStepOutcome::ContinuedAfterFailure)
        Debug(Texts.sNothingRecordedLog, 1);
    return {std::nullopt, Answer};
}

QString TSettleContext::StagedItemsHash() const
{
    // Lookup code, quantity and price of every line: a later return of other items of the same
    // order at the same amount is a different request.
    QList<TLedgerItem> Items;
    for (int i = 0; i < TransactionItems->Count(); ++i) {
        const TKestoPOSItem *pItem = TransactionItems->Get(i);
        // The item's ID, description and tax flag are left out, so a change in those alone still
        // gives the same hash.
        Items.append({pItem->ItemLookupCodeText(), pItem->QuantityPurchased, pItem->Price});
    }
    return LedgerItemsHash(Items);
}

// Called back by the ledger. It only logs and sets the last error; unlike throwErrorPrompt it does
// not ask the cashier, so the running step goes on.
void TSettleContext::ReportLedgerError(const QString &sMessage)
{
    // An outcome that cannot be recorded leaves its row "sent", which only stops a retry; but nobody
    // may miss it.
    Debug(QStringLiteral("ERROR: ") + sMessage, 1);
    ReportError(sMessage);
}

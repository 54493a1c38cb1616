// Life cycle of TSettleEngine: creation and the ordered release, logging, running one request
// through the window, error prompts, the gateway logo and the comments a reply carries.
#include "settle_engine.h"

#include "common/commerce_settings.h"
#include "common/unit_debugger.h"
#include "platform/core/ansi.h"
#include "platform/core/errors.h"
#include "plugin/webclient/QelOfflineSettlement.h"
#include "plugin/webclient/QelTaxSettlement.h"

void TPOSObject::OpenRecordset(const QString &sSQL, bool /*bReadOnly*/)
{
    throw Exception(QStringLiteral("The POS automation object is not available: cannot run \"%1\"").arg(sSQL));
}

void TPOSObject::TransactionEntries()
{
    throw Exception(QStringLiteral("The POS automation object is not available: cannot read the transaction entries"));
}

TSettleEngine::TSettleEngine(ISettleWindow &Window, TSettleHooks Hooks, TSettlementLedger &Ledger,
                             const TKestoTransactionRecord &Record, const TKestoTransactionItems &Items)
    : fWindow(Window), fHooks(std::move(Hooks)), TransactionRecord(Record),
      fLedger(Ledger, [this](const QString &sMessage) { ReportLedgerError(sMessage); })
{
    TransactionItems = std::make_unique<TKestoSharedItems>();
    DomImplementation1 = std::make_unique<TDomImplementation>();
    WebXML = std::make_unique<TXmlToDomParser>(DomImplementation1.get());
    DomToXmlParser1 = std::make_unique<TDomToXmlParser>(DomImplementation1.get());
    Debug(QStringLiteral("Initializing TfrmPaymentPlugin"), 1);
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
    for (int i = 0; i < Items.Count(); ++i)
        TransactionItems->Add(Items.Get(i));
}

TSettleEngine::~TSettleEngine()
{
    FormDestroy();
}

void TSettleEngine::FormDestroy()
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
    Debug(QStringLiteral("Freeing orderoptions..."), 1);
    fOrderOptions.reset();
    Debug(QStringLiteral("Freeing XML objects"), 1);
    WebOrderXML = QDomDocument();
    transactionXML = QDomDocument();
    // The parsers only refer to the implementation; it goes first, as it always has.
    DomImplementation1.reset();
    WebXML.reset();
    DomToXmlParser1.reset();
    Debug(QStringLiteral("All Done"), 1);
}

void TSettleEngine::Debug(const QString &s, int level)
{
    if (fHooks.Log)
        fHooks.Log(s, level);
}

void TSettleEngine::DebugDeferred(const std::function<QString()> &message, int level)
{
    if (fHooks.Log)
        fHooks.Log(message(), level);
}

void TSettleEngine::Debug(const QString &sDebugMessage, std::initializer_list<QVariant> args, int iMessageDebugLevel)
{
    Debug(FormatMessage(sDebugMessage, args), iMessageDebugLevel);
}

TStepOutcome TSettleEngine::RunRequest(bool bPayment, std::optional<qint64> ClaimedRow)
{
    bool bRan = false;
    const TStepOutcome Outcome = fWindow.RunRequest([this, bPayment, ClaimedRow, &bRan] {
        bRan = true;
        return ExecuteRequest(bPayment, ClaimedRow);
    });
    // The window may end before it sends (the cashier cancelled during the request delay): the claim
    // must not block a retry then.
    if (ClaimedRow && !bRan)
        fLedger.RecordNotSent(*ClaimedRow, QStringLiteral("the request was cancelled before it was sent"));
    return Outcome;
}

void TSettleEngine::ApplyRequestTimeLimit()
{
    const int iLimitMs = RequestTimeoutMsSetting();
    QelOfflineSettlement->SetRequestTimeoutMs(iLimitMs);
    QelTaxSettlement->SetRequestTimeoutMs(iLimitMs);
}

void TSettleEngine::RecordRequestOutcome(bool bPayment, qint64 iRowId, bool bAccepted, const QString &sFailure)
{
    const TQelSettlementBase &Client = bPayment ? static_cast<TQelSettlementBase &>(*QelOfflineSettlement)
                                                : static_cast<TQelSettlementBase &>(*QelTaxSettlement);
    TStepRequestResult Result;
    Result.bAccepted = bAccepted;
    Result.Reach = sFailure.isEmpty() ? Client.LastRequestReach() : hrNotSent;
    Result.sResultCode = arrResponseData->Values(QStringLiteral("result_code"));
    Result.sMessage = sFailure.isEmpty() ? arrResponseData->Values(QStringLiteral("result_message")) : sFailure;
    fLedger.RecordOutcome(iRowId, Result);
}

TSettleEngine::TClaimed TSettleEngine::Claim(const TLedgerKey &Key, const TClaimTexts &Texts)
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
    case TLedgerClaim::lcUnwritable:
        break;
    }
    // No money moves without a record.
    const TStepOutcome Answer = throwErrorPrompt(Texts.UnwritablePrompt(Claim.sReason));
    if (Answer == TStepOutcome::ContinuedAfterFailure)
        Debug(Texts.sNothingRecordedLog, 1);
    return {std::nullopt, Answer};
}

bool TSettleEngine::ExecuteRequest(bool bPayment, std::optional<qint64> ClaimedRow)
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
            RecordRequestOutcome(bPayment, *ClaimedRow, false, e.Message());
        throwErrorPrompt(sFailure + e.Message());
        return false;
    }
    // Recorded before the cashier hears of a failure: the prompt may wait a long time.
    if (ClaimedRow)
        RecordRequestOutcome(bPayment, *ClaimedRow, bSent, QString());
    if (!bSent)
        throwErrorPrompt(sFailure + arrResponseData->Values(QStringLiteral("result_message")));
    return bSent;
}

void TSettleEngine::handleLogMessage(const QString &sMessage, bool /*bIsError*/, bool /*bDebug*/)
{
    Debug(sMessage, 1);
}

void TSettleEngine::ReportError(const QString &sMessage)
{
    if (fHooks.SetLastError)
        fHooks.SetLastError(ShortString(sMessage));
}

TStepOutcome TSettleEngine::throwErrorPrompt(const QString &sMessage)
{
    Debug(QStringLiteral("ERROR: ") + sMessage, 1);
    if (fHooks.SetLastError) {
        Debug(QStringLiteral("ThrowErrorPrompt: SetLastError func is assigned so passing error message to function: ")
                  + sMessage,
              1);
        ReportError(sMessage);
    }
    // The card line is for the cashier; the last error keeps the message as it is.
    return fWindow.ErrorPrompt(fPromptCardLine.isEmpty() ? sMessage : sMessage + QStringLiteral("\n\n") + fPromptCardLine);
}

void TSettleEngine::loadGatewayLogo(int iPluginID)
{
    fPluginID = iPluginID;
    fWindow.ShowGatewayLogo(iPluginID);
}

void TSettleEngine::CheckForOrderComments(const QDomDocument *pResponse)
{
    if (!pResponse)
        return;
    const QDomElement Alerts = pResponse->documentElement().firstChildElement(QStringLiteral("alerts"));
    for (QDomElement Alert = Alerts.firstChildElement(QStringLiteral("alert")); !Alert.isNull();
         Alert = Alert.nextSiblingElement()) {
        const QString sTitle = getElementText(Alert.firstChildElement(QStringLiteral("title")), QStringLiteral("Information"));
        const QString sText = getElementText(Alert.firstChildElement(QStringLiteral("text")), QString());
        if (sText.size() > 2)
            fWindow.ShowOrderComment(sText, sTitle);
    }
}

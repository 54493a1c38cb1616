#pragma once

// What the tax and payment parts of a settle step share: the window, the hooks, the staged items,
// the settlement clients with their request and reply lists, the ledger and the log. It runs one
// request through the window, claims and records it in the ledger, and raises the error prompts.
// It belongs to TSettleEngine; only the engine's own code includes this header.

#include "settle_hooks.h"
#include "settle_step_ledger.h"
#include "settle_window.h"
#include "weborder.h"

#include "common/hashedstringlist.h"
#include "plugin/staging/unit_payment_plugin_shared.h"
#include "plugin/webclient/unit_XMLUtils.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class TQelOfflineSettlement;
class TQelSettlementBase;
class TQelTaxSettlement;

class TSettleContext {
public:
    TSettleContext(ISettleWindow &Window, TSettleHooks Hooks, TSettlementLedger &Ledger, const TWebOrder &Order,
                   const TKestoTransactionItems &Items);
    ~TSettleContext();
    TSettleContext(const TSettleContext &) = delete;
    TSettleContext &operator=(const TSettleContext &) = delete;

    const TWebOrder &Order() const { return fOrder; }
    ISettleWindow &Window() const { return fWindow; }
    TKestoSharedItems &Items() const { return *TransactionItems; }
    TPOSObject &POS() { return POSObject; }
    THashedStringList &RequestData() const { return *arrRequestData; }
    THashedStringList &ResponseData() const { return *arrResponseData; }
    TQelTaxSettlement &TaxClient() const { return *QelTaxSettlement; }
    TXmlToDomParser &XmlParser() const { return *WebXML; }
    const TSettleHooks &Hooks() const { return fHooks; }

    // --- log and errors -------------------------------------------------------------------
    void Debug(const QString &s, int level) const;
    void Debug(const QString &sDebugMessage, std::initializer_list<QVariant> args, int iMessageDebugLevel) const;
    // For costly messages (masked XML).
    void DebugDeferred(const std::function<QString()> &message, int level) const;
    void ReportError(const QString &sMessage) const;
    // Logs the error, hands it to the last-error hook and prompts the cashier (see
    // ISettleWindow::ErrorPrompt for what a prompt during a request gives).
    TStepOutcome throwErrorPrompt(const QString &sMessage);
    // Which card a prompt is about, shown under its text; empty for none.
    void SetPromptCardLine(const QString &sLine) { fPromptCardLine = sLine; }

    // --- requests -------------------------------------------------------------------------
    // The step's request time limit from the deployment settings. Throws Exception for a bad value.
    void ApplyRequestTimeLimit();
    // The window runs the request in RequestData, then it is sent through the tax or payment client,
    // its outcome is recorded in the claimed ledger row (when there is one), and a failure prompts.
    TStepOutcome RunRequest(bool bPayment, std::optional<qint64> ClaimedRow = std::nullopt);
    // Answers "referencenumber" and "ordertotal" from the transaction, as short strings.
    QByteArray GetOrderDetail(const QByteArray &sRequestedKey) const;
    // The order with the staged items in place of its own and its shipping line set to dShipping.
    QDomDocument OrderRequestDocument(double dShipping);
    // The "orderxml" field of a request: the document written as UTF-8 XML, then Base64 of that text
    // taken one byte per character (characters from 128 up as '?'), which is what the web store expects.
    QString OrderXmlField(const QDomDocument &Document) const;
    // Shows every alert of a web store reply; texts of two characters or fewer are not worth showing.
    void CheckForOrderComments(const QDomDocument *pResponse);
    void loadGatewayLogo(int iPluginID);
    int GatewayPluginID() const { return fPluginID; }

    // --- settlement ledger ----------------------------------------------------------------
    // What a claim left for the step: the row to send with, or (nothing sent) how it ended.
    struct TClaimed {
        std::optional<qint64> Row;
        TStepOutcome Outcome = TStepOutcome::Accepted;
    };
    // The log line and prompts of a claim that sends nothing.
    struct TClaimTexts {
        std::function<QString(const TLedgerRow &Row)> SettledLog;
        std::function<QString(const TLedgerRow &Row)> OpenPrompt;
        std::function<QString(const TLedgerClaim &Claim)> OtherAmountPrompt;
        std::function<QString(const TLedgerClaim &Claim)> RepeatedRefundPrompt;
        std::function<QString(const QString &sReason)> UnwritablePrompt;
        QString sNothingRecordedLog; // the cashier continued when nothing could be recorded
    };
    // Claims Key; when nothing may be sent, logs or prompts as Texts say and gives the outcome.
    TClaimed Claim(const TLedgerKey &Key, const TClaimTexts &Texts);
    // The amount tendered in cents with its sign, checked before anything is claimed or sent; none
    // (the last error says why) when it cannot be settled.
    std::optional<qint64> CheckedTenderedCents() const;
    // Lookup code, quantity and price of every staged item, in any order.
    QString StagedItemsHash() const;

private:
    void FormDestroy();
    bool ExecuteRequest(bool bPayment, std::optional<qint64> ClaimedRow);
    void RecordRequestOutcome(bool bPayment, qint64 iRowId, const QString &sFailure);
    // The tax a tax settlement's answer states, in cents; none when it states none.
    std::optional<qint64> AnsweredTaxCents() const;
    void ReportLedgerError(const QString &sMessage);
    void handleLogMessage(const QString &sMessage, bool bIsError, bool bDebug);
    int getHQIDbyItemID(int iItemID);

    ISettleWindow &fWindow;
    const TSettleHooks fHooks;
    const TWebOrder &fOrder;
    std::unique_ptr<TKestoSharedItems> TransactionItems; // the staged items, owned by the staged list
    // The owned parts are released by the destructor in the order its log lines show.
    std::unique_ptr<TDomImplementation> DomImplementation1;
    std::unique_ptr<TXmlToDomParser> WebXML;
    std::unique_ptr<TDomToXmlParser> DomToXmlParser1;
    std::unique_ptr<THashedStringList> arrRequestData;
    std::unique_ptr<THashedStringList> arrResponseData;
    std::unique_ptr<TQelOfflineSettlement> QelOfflineSettlement;
    std::unique_ptr<TQelTaxSettlement> QelTaxSettlement;
    TPOSObject POSObject;
    const TStepLedger fLedger;
    int fPluginID = 0;
    QString fPromptCardLine;
};

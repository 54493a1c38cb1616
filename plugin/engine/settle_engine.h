#pragma once

// TSettleEngine holds the state of one settle step (tax lookup, payment or tax settlement) and runs
// it: it reads the web order, builds the tax and payment requests, claims each one that moves money
// in the settlement ledger and sends it through the settlement clients. What the cashier sees (progress, the request
// delay, error prompts, the gateway logo and order comments) goes through an ISettleWindow.
//
// The code is split by concern: life cycle, requests and prompts (settle_engine.cpp), web order
// document (settle_engine_order.cpp), tax requests (settle_engine_tax.cpp) and payment settlement
// (settle_engine_payment.cpp).

#include "settle_step_ledger.h"
#include "settle_window.h"
#include "unit_shared.h"

#include "common/hashedstringlist.h"
#include "plugin/staging/unit_payment_plugin_shared.h"
#include "plugin/webclient/unit_XMLUtils.h"

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class TQelOfflineSettlement;
class TQelTaxSettlement;

// The POS automation object the engine would ask for database queries and the POS transaction's own
// entries. The exported interface never supplies one, so every call raises.
class TPOSObject {
public:
    [[noreturn]] void OpenRecordset(const QString &sSQL, bool bReadOnly);
    [[noreturn]] void TransactionEntries();
};

// Receives error texts as a short string (ANSI, at most 255 bytes).
using TSetLastErrorFunc = std::function<void(const QByteArray &sErrorMessage)>;
using TLogDebugFunc = std::function<void(const QString &sMessage, int iDebugLevel)>;
using TsetTransactionTaxAsItemFunc = std::function<void(TPOSObject &POSObject, double Amount,
                                                        THashedStringList *arrRequestData,
                                                        THashedStringList *arrResponseData)>;

// Where the engine's results and log lines go. Each may be empty: nothing is logged, no last error is
// kept, a looked-up tax amount is dropped.
struct TSettleHooks {
    TLogDebugFunc Log;
    TSetLastErrorFunc SetLastError;
    TsetTransactionTaxAsItemFunc StoreTax;
};

// The message for a web order ParseWeborder found no order in: "... (why), <consequence>", or
// "...: why" without a consequence.
QString UnreadableOrderMessage(const QString &sConsequence = QString());

class TSettleEngine {
public:
    // Ready to run a step on a copy of Record and the staged Items, shared, claiming in Ledger (the
    // items, the window and the ledger must outlive the engine).
    TSettleEngine(ISettleWindow &Window, TSettleHooks Hooks, TSettlementLedger &Ledger,
                  const TKestoTransactionRecord &Record, const TKestoTransactionItems &Items);
    ~TSettleEngine();
    TSettleEngine(const TSettleEngine &) = delete;
    TSettleEngine &operator=(const TSettleEngine &) = delete;

    // --- steps ------------------------------------------------------------------------------
    // "lookup", "authorizeandcapture" or "refund" of the order's tax.
    TStepOutcome performTaxRequest(const QString &sRequestType);
    // Captures or refunds every card tender of the order.
    TStepOutcome performOfflineSettlement();
    // Logs the error, hands it to the last-error hook and prompts the cashier (see
    // ISettleWindow::ErrorPrompt for what a prompt during a request gives).
    TStepOutcome throwErrorPrompt(const QString &sMessage);

    // --- web order document -----------------------------------------------------------------
    // The order element of the record's XML (null when there is none) and, from it, the options.
    QDomElement ParseWeborder();
    // The options the last ParseWeborder read (empty when it found no order); null before it ran.
    const THashedStringList *OrderOptions() const { return fOrderOptions.get(); }
    // True when the last ParseWeborder kept a document, even one without an order.
    bool HasOrderDocument() const { return !WebOrderXML.isNull(); }
    std::unique_ptr<TTrevaliseCardList> GetCreditCards(const QDomElement &Order);
    // Answers "referencenumber" and "ordertotal" from the record, as short strings.
    QByteArray GetOrderDetail(const QByteArray &sRequestedKey);
    // Shows every alert of a web store reply ("alerts"/"alert" with "title" and "text" children);
    // texts of two characters or fewer are not worth showing. Nothing without a document.
    void CheckForOrderComments(const QDomDocument *pResponse);
    // The tax endpoint of an order domain (deployment settings SecureBaseURL, InternalDomainSuffix).
    static QString TaxSettleURL(const QString &sDomain);

    // --- what a step left -------------------------------------------------------------------
    int GatewayPluginID() const { return fPluginID; } // of the last payment sent; 0 before one
    int StagedItemCount() const { return TransactionItems->Count(); }

private:
    void FormDestroy();
    void Debug(const QString &s, int level);
    void Debug(const QString &sDebugMessage, std::initializer_list<QVariant> args, int iMessageDebugLevel);
    // For costly messages (masked order XML).
    void DebugDeferred(const std::function<QString()> &message, int level);
    void ReportError(const QString &sMessage);
    void handleLogMessage(const QString &sMessage, bool bIsError, bool bDebug);
    std::unique_ptr<THashedStringList> getOrderOptions(const QDomElement &Order);
    std::unique_ptr<TTrevaliseCreditCard> newCreditCard(int iTenderID, const QDomElement &Order,
                                                        const QDomElement &CardElement, int iTenderIndex);
    void decryptCreditCard(TKestoCreditCard &Card);

    // The request protocol shared by tax and payment: the window runs it, then ExecuteRequest sends
    // it, records the outcome in the claimed ledger row (when there is one) and says whether the
    // store accepted it.
    TStepOutcome RunRequest(bool bPayment, std::optional<qint64> ClaimedRow = std::nullopt);
    bool ExecuteRequest(bool bPayment, std::optional<qint64> ClaimedRow);
    void RecordRequestOutcome(bool bPayment, qint64 iRowId, bool bAccepted, const QString &sFailure);
    // The step's request time limit from the deployment settings. Throws Exception for a bad value.
    void ApplyRequestTimeLimit();
    void loadGatewayLogo(int iPluginID);

    // --- tax --------------------------------------------------------------------------------
    TStepOutcome TaxPass(const QString &sRequestType, int iPass, const QString &sTaxURL, const QDomElement &Order,
                         TTrevaliseCardList *Cards, bool bDualTender);
    void StoreLookupResult();
    QString buildOrderXML(QDomElement Order, double dShipping);
    int getHQIDbyItemID(int iItemID);
    void RejectTransactionItemsNotMatchingFilter(const QDomElement &TransactionDataElement);

    // --- payment ----------------------------------------------------------------------------
    // What one card's settlement data gave: the decrypted text, why it could not be read, and the
    // cashier's answer when it was purged.
    struct TSettlementData {
        QString sPlainText;
        QString sFailure;
        TStepOutcome PurgeAnswer = TStepOutcome::Cancelled;
    };
    // How one card ended, and whether the settlement ends with it (purged data).
    struct TCardOutcome {
        TStepOutcome Outcome;
        bool bEndsSettlement = false;
    };
    // The amount and shipping every card is settled with, read from the record for the first card.
    struct TPaymentAmounts {
        double dTransactionTotal = 0;
        double dShipping = 0;
    };
    TCardOutcome SettleCard(int iCard, int iCards, TTrevaliseCreditCard *Card);
    const TPaymentAmounts &PaymentAmounts();
    // Reads the card's settlement data into transactionXML. True when the data was purged.
    bool ParseTransactionData(const QDomElement &Node, TSettlementData &Data);
    // Why card #iCard+1 was not captured, its settlement data being unreadable.
    static QString UnreadableCardReason(int iCard, const TSettlementData &Data);
    TStepOutcome SendPaymentRequest(int iCard, const QDomElement &Node, const TLedgerKey &Key, const TPaymentAmounts &Amounts);
    TLedgerKey PaymentLedgerKey(const TTrevaliseCreditCard &Card, const TSettlementData &Data,
                                const TPaymentAmounts &Amounts) const;
    static void RequireHttpsPaymentAddress(const QString &sAddress);

    // --- settlement ledger ------------------------------------------------------------------
    // What a claim left for the step: the row to send with, or (nothing sent) how it ended.
    struct TClaimed {
        std::optional<qint64> Row;
        TStepOutcome Outcome = TStepOutcome::Accepted;
    };
    // The log line and prompts of a claim that sends nothing.
    struct TClaimTexts {
        std::function<QString(const TLedgerRow &Row)> SettledLog;
        std::function<QString(const TLedgerRow &Row)> OpenPrompt;
        std::function<QString(const QString &sReason)> UnwritablePrompt;
        QString sNothingRecordedLog; // the cashier continued when nothing could be recorded
    };
    // Claims Key; when nothing may be sent, logs or prompts as Texts say and gives the outcome.
    TClaimed Claim(const TLedgerKey &Key, const TClaimTexts &Texts);
    TClaimed ClaimPayment(int iCard, const TLedgerKey &Key);
    TClaimed ClaimTax(const QString &sRequestType);
    TLedgerKey TaxLedgerKey(const QString &sRequestType) const;
    QString StagedItemsHash() const;
    void ReportLedgerError(const QString &sMessage);

    ISettleWindow &fWindow;
    const TSettleHooks fHooks;
    const TKestoTransactionRecord TransactionRecord;
    std::unique_ptr<TKestoSharedItems> TransactionItems; // the staged items, owned by the staged list
    // The owned parts are released by the destructor in the order its log lines show.
    std::unique_ptr<TDomImplementation> DomImplementation1;
    std::unique_ptr<TXmlToDomParser> WebXML;
    std::unique_ptr<TDomToXmlParser> DomToXmlParser1;
    std::unique_ptr<THashedStringList> arrRequestData;
    std::unique_ptr<THashedStringList> arrResponseData;
    std::unique_ptr<TQelOfflineSettlement> QelOfflineSettlement;
    std::unique_ptr<TQelTaxSettlement> QelTaxSettlement;
    // What the step read: the order document and its options, and the gateway of the last payment.
    QDomDocument WebOrderXML; // null when none
    std::unique_ptr<THashedStringList> fOrderOptions;
    int fPluginID = 0;
    std::optional<TPaymentAmounts> fPaymentAmounts;
    int iOrderTenderElementIndex = -1;
    int nAPIVersion = 1;
    QDomDocument transactionXML; // null when none
    TPOSObject POSObject;
    const TStepLedger fLedger;
    QString fPromptCardLine; // which card a prompt is about, shown under its text; empty: none
};

// The line a payment prompt adds about its card: "card 2 of 2, ending 4444, 26.50" (iCard counts from 1).
QString CardPromptLine(int iCard, int iCards, const QString &sLast4, double dAmount);

#pragma once

// TSettleEngine holds the state of one settle step (tax lookup, payment or tax settlement) and runs
// it: it reads the web order, builds the tax and payment requests, sends them through the
// settlement clients and keeps the settlement journal. What the cashier sees (progress, the request
// delay, error prompts, the gateway logo and order comments) goes through an ISettleWindow.
//
// The code is split by concern: life cycle, requests and prompts (settle_engine.cpp), web order
// document (settle_engine_order.cpp), tax requests (settle_engine_tax.cpp) and payment settlement
// (settle_engine_payment.cpp).

#include "settle_window.h"
#include "unit_settlementjournal.h"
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
class TwejAppDebugger;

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
// Answers "referencenumber" and "ordertotal" as short strings.
using TgetOrderDetailFunc = std::function<QByteArray(const QByteArray &sRequestedKey)>;

class TSettleEngine {
public:
    // The window must outlive the engine.
    explicit TSettleEngine(ISettleWindow &Window);
    ~TSettleEngine();
    TSettleEngine(const TSettleEngine &) = delete;
    TSettleEngine &operator=(const TSettleEngine &) = delete;

    // --- life cycle and logging ---------------------------------------------------------------
    void initializeForm(TwejAppDebugger *Logger);
    void Debug(const QString &s, int level);
    void Debug(const QString &sDebugMessage, std::initializer_list<QVariant> args, int iMessageDebugLevel);
    // For costly messages (masked order XML): built only when the line goes somewhere.
    void DebugDeferred(const std::function<QString()> &message, int level);
    void ShowProgress(const QString &sText) { fWindow.ShowProgress(sText); }
    // Logs the error, hands it to SetLastErrorFunc and prompts the cashier. True only when the
    // cashier chose Continue and confirmed it; false at once while a request runs (the running
    // request takes the answer).
    bool throwErrorPrompt(const QString &sMessage);
    void handleLogMessage(const QString &sMessage, bool bIsError, bool bDebug);
    // Shows every alert of a web store reply ("alerts"/"alert" with "title" and "text" children);
    // texts of two characters or fewer are not worth showing. Nothing without a document.
    void CheckForOrderComments(const QDomDocument *pResponse);

    // --- web order document -----------------------------------------------------------------
    QDomElement ParseWeborder();
    std::unique_ptr<THashedStringList> getOrderOptions(const QDomElement &Order);
    QByteArray GetOrderDetailFromTransactionRecord(const QByteArray &sRequestedKey);
    std::unique_ptr<TTrevaliseCardList> GetCreditCards(TwejAppDebugger *Logger, const QDomElement &Order,
                                                       const TKestoTransactionRecord &Record);
    std::unique_ptr<TTrevaliseCreditCard> newCreditCard(TwejAppDebugger *Logger, const QString &sReferenceNumber,
                                                        int iTenderID, const QDomElement &Order,
                                                        const QDomElement &CardElement, int iTenderIndex);
    void decryptCreditCard(const QString &sReferenceNumber, TKestoCreditCard &Card);

    // --- tax --------------------------------------------------------------------------------
    bool performTaxRequest(const QString &sRequestType);
    QString buildOrderXML(QDomElement Order, double dShipping);
    int getHQIDbyItemID(int iItemID);
    void RejectTransactionItemsNotMatchingFilter(const QDomElement &TransactionDataElement);
    // The tax endpoint of an order domain (deployment settings SecureBaseURL, InternalDomainSuffix).
    static QString TaxSettleURL(const QString &sDomain);

    // --- payment ----------------------------------------------------------------------------
    bool performOfflineSettlement();

    // --- engine state -----------------------------------------------------------------------
    // What the settle driver sets before a step runs.
    TKestoTransactionRecord TransactionRecord;
    std::unique_ptr<TKestoSharedItems> TransactionItems; // the staged items, owned by the staged list
    TSetLastErrorFunc SetLastErrorFunc;
    TLogDebugFunc DebugLogFunc;
    TgetOrderDetailFunc GetOrderDetail;
    TsetTransactionTaxAsItemFunc setTransactionTaxAsItemFunc;
    // What the step read: the order document and its options, and the gateway of the last payment.
    QDomDocument WebOrderXML; // null when none
    std::unique_ptr<THashedStringList> OrderOptions;
    int fPluginID = 0;

private:
    void FormDestroy();
    // The request protocol shared by tax and payment: the window runs it, then ExecuteRequest sends
    // it. True when the request was accepted or the cashier continued after its prompt.
    bool RunRequest(bool bPayment);
    bool ExecuteRequest(bool bPayment);
    void loadGatewayLogo(int iPluginID);
    bool TaxPass(const QString &sRequestType, int iPass, const QString &sTaxURL, const QDomElement &Order,
                 TTrevaliseCardList *Cards, bool bDualTender);
    void StoreLookupResult();
    // What one card's settlement data gave: the decrypted text, why it could not be read, and the
    // cashier's answer when it was purged.
    struct TSettlementData {
        QString sPlainText;
        QString sFailure;
        bool bPurgeAnswer = false;
    };
    // True when the card succeeded, needed nothing, or the cashier continued after its prompt.
    // bStop: the settlement ends here with the returned value (purged data).
    bool SettleCard(int iCard, int iCards, TTrevaliseCreditCard *Card, double &dTransactionTotal, double &dShipping,
                    bool &bStop);
    // Reads the card's settlement data into transactionXML. True when the data was purged.
    bool ParseTransactionData(const QDomElement &Node, TSettlementData &Data);
    bool SendPaymentRequest(const QDomElement &Node, double dTransactionTotal, double dShipping);
    static void RequireHttpsPaymentAddress(const QString &sAddress);
    // Tax settlement already accepted for this order, items and amount: logged, nothing sent.
    bool TaxAlreadyAccepted(const QString &sRequestType);
    TSettlementRecord TaxJournalKey(const QString &sRequestType) const;
    QString StagedItemsHash() const;
    static QString JournalTimeText(const QDateTime &Time);
    std::optional<QDateTime> JournalLookup(const TSettlementRecord &Key);
    void JournalAppend(const TSettlementRecord &Record);
    void ReportJournalError(const QString &sMessage);

    // The owned parts are released by the destructor in the order its log lines show.
    std::unique_ptr<TDomImplementation> DomImplementation1;
    std::unique_ptr<TXmlToDomParser> WebXML;
    std::unique_ptr<TDomToXmlParser> DomToXmlParser1;
    std::unique_ptr<THashedStringList> arrRequestData;
    std::unique_ptr<THashedStringList> arrResponseData;
    std::unique_ptr<TQelOfflineSettlement> QelOfflineSettlement;
    std::unique_ptr<TQelTaxSettlement> QelTaxSettlement;
    TwejAppDebugger *fDebugger = nullptr; // not owned
    int iOrderTenderElementIndex = -1;
    int nAPIVersion = 1;
    QDomDocument transactionXML; // null when none
    TPOSObject POSObject;
    ISettleWindow &fWindow;
    bool fLastRequestAccepted = false; // the store accepted the last request sent
    QString fPromptCardLine;           // which card a prompt is about, shown under its text; empty: none
};

// The line a payment prompt adds about its card: "card 2 of 2, ending 4444, 26.50" (iCard counts from 1).
QString CardPromptLine(int iCard, int iCards, const QString &sLast4, double dAmount);

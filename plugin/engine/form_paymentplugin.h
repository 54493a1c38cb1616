#pragma once

// TfrmPaymentPlugin holds the engine state of one settle step (tax lookup, payment or tax
// settlement) and is at the same time the small always-on-top progress window the cashier sees
// while the step talks to the web store. A failed request turns the window into a prompt whose
// answer (Continue, confirmed, or Cancel) becomes the step's result.
//
// The code is split by concern: window (form_paymentplugin.cpp), web order document
// (form_paymentplugin_order.cpp), tax requests (form_paymentplugin_tax.cpp) and payment settlement
// (form_paymentplugin_payment.cpp).

#include "unit_settlementjournal.h"
#include "unit_shared.h"

#include "common/hashedstringlist.h"
#include "plugin/staging/unit_payment_plugin_shared.h"
#include "plugin/webclient/unit_XMLUtils.h"

#include <QByteArray>
#include <functional>
#include <QDialog>
#include <QDomDocument>
#include <QDomElement>
#include <QPalette>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;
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

class TfrmPaymentPlugin : public QDialog {
    Q_OBJECT

public:
    static constexpr int ciDefaultRequestDelayMs = 1500;

    explicit TfrmPaymentPlugin(QWidget *pParent = nullptr);
    ~TfrmPaymentPlugin() override;

    // --- window side --------------------------------------------------------------------------
    void initializeForm(TwejAppDebugger *Logger);
    void Debug(const QString &s, int level);
    void Debug(const QString &sDebugMessage, std::initializer_list<QVariant> args, int iMessageDebugLevel);
    // For costly messages (masked order XML): built only when the line goes somewhere.
    void DebugDeferred(const std::function<QString()> &message, int level);
    void setBorderless();
    void executeTaxRequest();
    void executePaymentRequest();
    void handleLogMessage(const QString &sMessage, bool bIsError, bool bDebug);
    // True only when the cashier chose Continue and confirmed it. On a window that is already shown
    // (a request is running) it returns false at once and the running modal loop takes the answer.
    bool throwErrorPrompt(const QString &sMessage);
    void btnContinueClick();
    void loadGatewayLogo(int iPluginID);

    // --- web order document -----------------------------------------------------------------
    QDomElement ParseWeborder();
    THashedStringList *getOrderOptions(const QDomElement &Order);
    QByteArray GetOrderDetailFromTransactionRecord(const QByteArray &sRequestedKey);
    TTrevaliseCardList *GetCreditCards(TwejAppDebugger *Logger, const QDomElement &Order,
                                       const TKestoTransactionRecord &Record);
    TTrevaliseCreditCard *newCreditCard(TwejAppDebugger *Logger, const QString &sReferenceNumber, int iTenderID,
                                        const QDomElement &Order, const QDomElement &CardElement, int iTenderIndex);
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
    TXmlToDomParser *WebXML = nullptr;
    TDomImplementation *DomImplementation1 = nullptr;
    TDomToXmlParser *DomToXmlParser1 = nullptr;
    THashedStringList *arrRequestData = nullptr;
    THashedStringList *arrResponseData = nullptr;
    int fPluginID = 0;
    TwejAppDebugger *fDebugger = nullptr;
    THashedStringList *OrderOptions = nullptr;
    int iOrderTenderElementIndex = -1;
    int nAPIVersion = 1;
    QDomDocument transactionXML; // null when none
    TSetLastErrorFunc SetLastErrorFunc;
    TLogDebugFunc DebugLogFunc;
    TQelOfflineSettlement *QelOfflineSettlement = nullptr;
    TQelTaxSettlement *QelTaxSettlement = nullptr;
    TKestoTransactionItems *TransactionItems = nullptr; // shares the staged items
    TKestoTransactionRecord TransactionRecord;
    QDomDocument WebOrderXML; // null when none
    TPOSObject POSObject;
    TgetOrderDetailFunc GetOrderDetail;
    TsetTransactionTaxAsItemFunc setTransactionTaxAsItemFunc;

    // How long a shown window waits before it sends its request. Tests shorten it.
    int iRequestDelayMs = ciDefaultRequestDelayMs;

    // --- controls ---------------------------------------------------------------------------
    QWidget *pnlProcessing = nullptr;
    QWidget *Panel4 = nullptr;
    QLabel *gatewayLogo = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *lblStatus = nullptr;
    QWidget *Panel2 = nullptr;
    QPlainTextEdit *lblInfo = nullptr;
    QWidget *pnlButtons = nullptr;
    QPushButton *btnContinue = nullptr;
    QPushButton *btnCancel = nullptr;
    QWidget *Panel5 = nullptr;
    QLabel *Label3 = nullptr;
    QTimer *tmrExecute = nullptr;

    // True once an error prompt armed Cancel and the Escape key.
    bool CancelArmed() const { return fCancelArmed; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *pEvent) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void BuildLayout();
    void btnCancelClick();
    // The request protocol shared by tax and payment: borderless, timer armed with the handler,
    // shown modally. True when the modal result is 1.
    bool RunRequest(void (TfrmPaymentPlugin::*pHandler)());
    void OnTimer();
    void ExecuteRequest(bool bPayment);
    void CenterOnScreen();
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
    bool SettleCard(int iCard, TTrevaliseCreditCard *Card, double &dTransactionTotal, double &dShipping, bool &bStop);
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
    // Back to the progress state before a request runs: no Continue, Cancel not armed, texts reset.
    void ResetToProgress();

    // The timer's event handler; null while the timer has none.
    void (TfrmPaymentPlugin::*fTimerHandler)() = nullptr;
    bool fFormShowDone = false;
    bool fLastRequestAccepted = false; // the store accepted the last request sent from this window
    bool fCancelArmed = false;
    QString fStatusBeforePrompt; // the progress text a prompt replaced
    QPalette fStatusPalette;
};

// The settle driver: checks the staged transaction, opens the log and the database, finds the web
// order in Exchange, runs each step in a window of its own and releases everything in a fixed order.

#include "unit_settle.h"

#include "unit_application.h"
#include "unit_library.h"
#include "unit_promptanswer.h"

#include "platform/core/errors.h"
#include "common/shellfolders.h"
#include "common/textutil.h"
#include "common/unit_debugger.h"
#include "platform/core/ansi.h"
#include "platform/db/adodb.h"
#include "plugin/window/form_paymentplugin.h"
#include "common/unit_logmask.h"
#include "gui/debugalertbox.h"


#include <memory>

namespace {

const QString kHyphens = QString(69, u'-');

void Log(const QString &sMessage)
{
    LogToDebugger(sMessage, 1);
}

// The message of anything a step may raise.
QString ErrorMessage(const std::exception &e)
{
    if (const auto *pError = dynamic_cast<const Exception *>(&e))
        return pError->Message();
    return QString::fromUtf8(e.what());
}

// COM has no counterpart here; the calls keep their place in the sequence of a settle operation.
void CoInitialize() {}
void CoUninitialize() {}

QString SettleLogPath()
{
    return GetSpecialFolderPath(CSIDL_DESKTOP) + QStringLiteral("/VYNLib.log");
}

// The checks that need neither the log nor the database. False when the operation must stop.
bool StagedTransactionCanSettle()
{
    TLibraryState &state = LibraryState();
    if (TrimControl(state.ConnectionString).isEmpty()) {
        StoreLastErrorText(QStringLiteral("Set connection string first!"));
        return false;
    }
    if (!state.StagedItems || state.StagedItems->Count() == 0) {
        StoreLastErrorText(QStringLiteral("No items? Did you forget to specify them?"));
        return false;
    }
    if (!ShortString(state.StagedTransaction.ReferenceNumber).contains("Order #")) {
        state.LookupTaxAmount = -2.0;
        StoreLastErrorText(QStringLiteral("Not a WebOrder"));
        return false;
    }
    return true;
}

// Releases, in this order, the dataset, the connection, COM and the logger of a settle operation,
// whichever way the operation ends.
class TSettleResources {
public:
    TSettleResources() { SetDebugAlertSink(ShowDebugAlertBox); LibraryState().SettleLogger = std::make_unique<TwejAppDebugger>(QStringLiteral("VYNLib"), SettleLogPath(), false, true); }
    ~TSettleResources()
    {
        TLibraryState &state = LibraryState();
        state.ExchangeDataSet.reset();
        state.ExchangeConnection.reset();
        CoUninitialize();
        state.SettleLogger.reset();
        KeepApplicationTeardownFirst();
    }
    TSettleResources(const TSettleResources &) = delete;
    TSettleResources &operator=(const TSettleResources &) = delete;
};

// A window of one step; its Debug reaches the settle logger from the start.
std::unique_ptr<TfrmPaymentPlugin> NewPaymentForm()
{
    auto Form = std::make_unique<TfrmPaymentPlugin>(nullptr);
    Form->Engine().DebugLogFunc = LogToDebugger;
    return Form;
}

void TaxLookup(bool &bSuccess)
{
    TLibraryState &state = LibraryState();
    Log(QStringLiteral("Beginning Tax LOOKUP ROUTINE..."));
    state.LookupTaxAmount = -1.0;
    Log(QStringLiteral("Create Payment Plugin Form"));
    std::unique_ptr<TfrmPaymentPlugin> Form = NewPaymentForm();
    TSettleEngine &Engine = Form->Engine();
    Log(QStringLiteral("Form Created."));
    std::unique_ptr<THashedStringList> Options;
    try {
        Engine.Debug(QStringLiteral("Chimp Check: Yes it's a monkey"), 1);
        setupPaymentForm(Form.get(), QStringLiteral("Lookup"));
        Engine.Debug(QStringLiteral("Chimp Check: Yes it's still a monkey"), 1);
        Engine.Debug(QStringLiteral("Assigning Tax Lookup Result Function"), 1);
        Engine.setTransactionTaxAsItemFunc = StoreLookupTaxAmount<TPOSObject>;
        Engine.ShowProgress(QStringLiteral("Calculating Tax, please wait"));
        Engine.Debug(QStringLiteral("Obtaining order options..."), 1);
        const QDomElement Order = Engine.ParseWeborder();
        if (Order.isNull())
            throw Exception(QStringLiteral("The web order could not be read: its XML is empty, not well-formed or "
                                           "has no \"Order\" element"));
        Options = Engine.getOrderOptions(Order);
        Engine.Debug(QStringLiteral("Options obtained.. Checking if this order taxation is QELByProvider"), 1);
        if (Options->Values(QStringLiteral("taxmodule")) == QLatin1String("QELByProvider")) {
            bSuccess = Engine.performTaxRequest(QStringLiteral("lookup"));
        } else {
            state.LookupTaxAmount = -2.0;
            bSuccess = true;
        }
    } catch (const std::exception &e) {
        Engine.Debug(QStringLiteral("Tax lookup failed: ") + ErrorMessage(e), 1);
        bSuccess = Form->throwErrorPrompt(QStringLiteral("Error Performing Tax Lookup for this order! Continue anyway ?"));
    }
    Log(QStringLiteral("Freeing OrderOptions.."));
    Options.reset();
    Log(QStringLiteral("Freeing Form"));
    Form.reset();
    Log(QStringLiteral("Form has been free'd"));
    Log(QStringLiteral("We are DONE"));
}

// A failure while preparing the window is not handled here: it ends the operation as a database or
// preparation error.
void PaymentCapture(bool &bSuccess)
{
    Log(QStringLiteral("ELSE.."));
    std::unique_ptr<TfrmPaymentPlugin> Form = NewPaymentForm();
    setupPaymentForm(Form.get(), QStringLiteral("PaymentCapture"));
    try {
        bSuccess = Form->Engine().performOfflineSettlement();
    } catch (const std::exception &e) {
        bSuccess = Form->throwErrorPrompt(QStringLiteral("Error Processing Payment Settlement - continue anyway?\n\n")
                                          + ErrorMessage(e));
    }
}

void TaxSettlement(bool &bSuccess)
{
    const double dAmountTendered = LibraryState().StagedTransaction.AmountTendered;
    Log(QStringLiteral("Beginning Tax Settlement ROUTINE..."));
    std::unique_ptr<TfrmPaymentPlugin> Form = NewPaymentForm();
    try {
        setupPaymentForm(Form.get(), QStringLiteral("TaxSettlement"));
        Form->Engine().Debug(QStringLiteral("FormSetup Completed"), 1);
        if (dAmountTendered > 0) {
            Form->ShowProgress(QStringLiteral("Capturing Tax, please wait"));
            bSuccess = Form->Engine().performTaxRequest(QStringLiteral("authorizeandcapture"));
        } else if (dAmountTendered < 0) {
            Form->ShowProgress(QStringLiteral("Refunding Tax, please wait"));
            bSuccess = Form->Engine().performTaxRequest(QStringLiteral("refund"));
        }
    } catch (const std::exception &e) {
        bSuccess = Form->throwErrorPrompt(QStringLiteral("Error Collecting Tax for this order! ") + ErrorMessage(e)
                                          + QStringLiteral("\n\nContinue anyway ?"));
    }
}

// Opens the database and reads the web order's Exchange row into the staged transaction. False (with
// the last error set) when there is not exactly one row.
bool ReadWebOrder()
{
    TLibraryState &state = LibraryState();
    state.ExchangeConnection = std::make_unique<TADOConnection>();
    state.ExchangeConnection->SetLoginPrompt(false);
    Log(QStringLiteral("Connection String is: ") + MaskConnectionStringPassword(state.ConnectionString));
    state.ExchangeConnection->SetConnectionString(state.ConnectionString);
    state.ExchangeConnection->SetConnected(true);

    state.ExchangeDataSet = std::make_unique<TADODataSet>();
    state.ExchangeDataSet->SetConnection(state.ExchangeConnection.get());
    state.ExchangeDataSet->SetCommandText(QStringLiteral("SELECT ID,Data,Comment FROM Exchange WHERE Comment=?"),
                                          {state.StagedTransaction.ReferenceNumber});
    Log(QStringLiteral("We Be Doing Payment Processing baby! Yeah."));
    Log(QStringLiteral("Getting WebOrder using: ") + state.ExchangeDataSet->StatementText());
    LogToDebuggerDeferred([&state] { return QStringLiteral("Provided XML: ") + MaskCardDataForLog(state.StagedTransaction.XML); }, 1);
    Log(QStringLiteral("About to open dataset"));
    state.ExchangeDataSet->Open();
    if (state.ExchangeDataSet->RecordCount() != 1) {
        StoreLastErrorText(QStringLiteral("WebOrder Could not be located. Check your WebOrder Reference Number"));
        return false;
    }

    state.StagedTransaction.ExchangeID = state.ExchangeDataSet->FieldByName(QStringLiteral("ID")).AsInteger();
    state.StagedTransaction.XML = TrimControl(state.ExchangeDataSet->FieldByName(QStringLiteral("Data")).AsString());
    Log(QStringLiteral("YES SIROONEY! I got the record man! YAHOOooo!"));
    Log(QStringLiteral("Exchange.ID  : ") + QString::number(state.StagedTransaction.ExchangeID));
    LogToDebuggerDeferred([&state] { return QStringLiteral("Exchange XML : ") + MaskCardDataForLog(state.StagedTransaction.XML); }, 1);
    LogTransactionDetails(state.StagedTransaction);
    return true;
}

void SettleWebOrder(const QString &sOperation, bool &bSuccess)
{
    try {
        if (!ReadWebOrder())
            return;
        if (sOperation == QLatin1String("tax")) {
            TaxLookup(bSuccess);
            return;
        }
        PaymentCapture(bSuccess);
        if (bSuccess)
            TaxSettlement(bSuccess);
    } catch (const std::exception &e) {
        StoreLastErrorText(QStringLiteral("ERROR: Unable to connect to Trevalise Exchange Database: ") + ErrorMessage(e));
    }
}

} // namespace

bool setupPaymentForm(TfrmPaymentPlugin *Form, const QString &sOperationName)
{
    TLibraryState &state = LibraryState();
    const QString sPrefix = QStringLiteral("setupPaymentForm(") + sOperationName + QStringLiteral("): ");
    Log(sPrefix + QStringLiteral("Beginning"));
    Form->initializeForm(state.SettleLogger.get());
    Log(sPrefix + QStringLiteral("Assigning Vars"));
    TSettleEngine &Engine = Form->Engine();
    Engine.GetOrderDetail = [&Engine](const QByteArray &sRequestedKey) {
        return Engine.GetOrderDetailFromTransactionRecord(sRequestedKey);
    };
    Engine.TransactionRecord = state.StagedTransaction;
    Engine.SetLastErrorFunc = StoreLastError;
    Engine.DebugLogFunc = LogToDebugger;
    Log(sPrefix + QStringLiteral("Adding Items"));
    for (int i = 0; i < state.StagedItems->Count(); ++i)
        Engine.TransactionItems->Add(state.StagedItems->Get(i));
    Log(sPrefix + QStringLiteral("COMPLETE"));
    return true;
}

bool SettleOperation(const QString &sOperation)
{
    bool bSuccess = false;
    if (!StagedTransactionCanSettle())
        return bSuccess;
    if (!EnsureApplication()) {
        StoreLastErrorText(QStringLiteral("The host's application object cannot show windows, so no settle operation can run"));
        return bSuccess;
    }

    const TSettleResources Resources;
    Log(kHyphens);
    Log(QStringLiteral("OP: ") + sOperation + QStringLiteral(" is beginning!"));
    Log(kHyphens);
    Log(QStringLiteral("Performing CoInitialize "));
    CoInitialize();
    Log(QStringLiteral("CoInitialize completed"));
    LogApplicationNotes();
    const std::unique_ptr<TPromptAutoAnswer> AutoAnswer = TPromptAutoAnswer::FromEnvironment();
    SettleWebOrder(sOperation, bSuccess);
    return bSuccess;
}

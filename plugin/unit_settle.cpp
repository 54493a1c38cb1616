// The settle driver: checks the staged transaction, opens the log and the database, finds the web
// order in Exchange, runs each step in a window of its own with the settlement ledger of that
// database, and releases everything in a fixed order.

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
#include "plugin/engine/settle_engine.h"
#include "plugin/ledger/unit_settlementledger.h"
#include "plugin/window/form_paymentplugin.h"
#include "common/unit_logmask.h"
#include "gui/debugalertbox.h"


#include <memory>
#include <optional>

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

// The parts of one settle operation, from its first log line to its last: the log, the database
// connection, the Exchange row, the settlement ledger on the same connection and the web order read
// from the row. Released, whichever way the operation ends, in this order: the order, the ledger, the
// dataset, the connection, COM and the logger.
class TSettleSession {
public:
    TSettleSession()
    {
        SetDebugAlertSink(ShowDebugAlertBox); // before the log opens: opening it may raise an alert
        fLogger = std::make_unique<TwejAppDebugger>(QStringLiteral("VYNLib"), SettleLogPath(), false, true);
        SetSettleLogger(fLogger.get());
    }
    ~TSettleSession()
    {
        Order.reset();
        Ledger.reset();
        DataSet.reset();
        Connection.reset();
        CoUninitialize();
        SetSettleLogger(nullptr);
        fLogger.reset();
        KeepApplicationTeardownFirst();
    }
    TSettleSession(const TSettleSession &) = delete;
    TSettleSession &operator=(const TSettleSession &) = delete;

    std::unique_ptr<TADOConnection> Connection;
    std::unique_ptr<TADODataSet> DataSet;
    // Used outside any transaction of the connection: each claim commits on its own.
    std::unique_ptr<TSettlementLedger> Ledger;
    // Read once from the Exchange row; every step of the operation works on it.
    std::optional<TWebOrder> Order;

private:
    std::unique_ptr<TwejAppDebugger> fLogger;
};

// One step's window and engine, built side by side by the driver. The engine goes first (it is
// declared last), and logs its release while the window is still whole.
struct TSettleStep {
    std::unique_ptr<TfrmPaymentPlugin> Form;
    std::unique_ptr<TAnsweringWindow> Answering; // only when the environment answers the prompts
    std::unique_ptr<TSettleEngine> Engine;

    // What the engine talks to.
    ISettleWindow &Window() const
    {
        return Answering ? static_cast<ISettleWindow &>(*Answering) : static_cast<ISettleWindow &>(*Form);
    }

    void Release()
    {
        Engine.reset();
        Answering.reset();
        Form.reset();
    }
};

// The step's engine: the web order and staged items, the library's log and last error, the ledger,
// and for a lookup the tax amount's store.
void initializeForm(TSettleStep &Step, const TSettleSession &Session, const TsetTransactionTaxAsItemFunc &StoreTax)
{
    TSettleHooks Hooks;
    Hooks.Log = LogToDebugger;
    Hooks.SetLastError = StoreLastError;
    Hooks.StoreTax = StoreTax;
    Hooks.StagedTax = [] { return LibraryState().StagedTaxAmount; };
    Step.Engine = std::make_unique<TSettleEngine>(Step.Window(), std::move(Hooks), *Session.Ledger, *Session.Order,
                                                  *LibraryState().StagedItems);
}

// Builds the engine of a step whose window exists ("Lookup", "PaymentCapture", "TaxSettlement").
void setupPaymentForm(TSettleStep &Step, const QString &sOperationName, const TSettleSession &Session,
                      const TsetTransactionTaxAsItemFunc &StoreTax = {})
{
    const QString sPrefix = QStringLiteral("setupPaymentForm(") + sOperationName + QStringLiteral("): ");
    Log(sPrefix + QStringLiteral("Beginning"));
    initializeForm(Step, Session, StoreTax);
    // The engine took the record, the callbacks and the items as it was built; the lines stay, as
    // those who read the log know the setup by them.
    Log(sPrefix + QStringLiteral("Assigning Vars"));
    Log(sPrefix + QStringLiteral("Adding Items"));
    Log(sPrefix + QStringLiteral("COMPLETE"));
}

// A step's window; its prompts answered as the environment says, when it says.
TSettleStep NewStep(std::optional<TStepOutcome> PromptAnswer)
{
    TSettleStep Step;
    Step.Form = std::make_unique<TfrmPaymentPlugin>(nullptr);
    if (PromptAnswer)
        Step.Answering = std::make_unique<TAnsweringWindow>(*Step.Form, *PromptAnswer);
    return Step;
}

TStepOutcome TaxLookup(const TSettleSession &Session, std::optional<TStepOutcome> PromptAnswer)
{
    TLibraryState &state = LibraryState();
    Log(QStringLiteral("Beginning Tax LOOKUP ROUTINE..."));
    state.LookupTaxAmount = -1.0;
    Log(QStringLiteral("Create Payment Plugin Form"));
    TSettleStep Step = NewStep(PromptAnswer);
    Log(QStringLiteral("Form Created."));
    TStepOutcome Outcome = TStepOutcome::Failed;
    try {
        Log(QStringLiteral("Chimp Check: Yes it's a monkey"));
        setupPaymentForm(Step, QStringLiteral("Lookup"), Session, StoreLookupTaxAmount<TPOSObject>);
        Log(QStringLiteral("Chimp Check: Yes it's still a monkey"));
        Log(QStringLiteral("Assigning Tax Lookup Result Function"));
        Step.Form->ShowProgress(QStringLiteral("Calculating Tax, please wait"));
        Log(QStringLiteral("Obtaining order options..."));
        const TWebOrder &Order = *Session.Order;
        if (!Order.HasOrder())
            throw Exception(UnreadableOrderMessage());
        Log(QStringLiteral("Options obtained.. Checking if this order taxation is QELByProvider"));
        if (Order.Option(QStringLiteral("taxmodule")) == QLatin1String("QELByProvider")) {
            Outcome = Step.Engine->performTaxRequest(QStringLiteral("lookup"));
        } else {
            state.LookupTaxAmount = -2.0;
            Outcome = TStepOutcome::Accepted;
        }
    } catch (const std::exception &e) {
        if (!Step.Engine)
            throw;
        Log(QStringLiteral("Tax lookup failed: ") + ErrorMessage(e));
        Outcome = Step.Engine->throwErrorPrompt(QStringLiteral("Error Performing Tax Lookup for this order! Continue anyway ?"));
    }
    Log(QStringLiteral("Freeing OrderOptions.."));
    Log(QStringLiteral("Freeing Form"));
    Step.Release();
    Log(QStringLiteral("Form has been free'd"));
    Log(QStringLiteral("We are DONE"));
    return Outcome;
}

// A failure while preparing the window is not handled here: it ends the operation as a database or
// preparation error.
TStepOutcome PaymentCapture(const TSettleSession &Session, std::optional<TStepOutcome> PromptAnswer)
{
    Log(QStringLiteral("ELSE.."));
    TSettleStep Step = NewStep(PromptAnswer);
    setupPaymentForm(Step, QStringLiteral("PaymentCapture"), Session);
    try {
        return Step.Engine->performOfflineSettlement();
    } catch (const std::exception &e) {
        return Step.Engine->throwErrorPrompt(QStringLiteral("Error Processing Payment Settlement - continue anyway?\n\n")
                                             + ErrorMessage(e));
    }
}

// Nothing to do (and the payment's outcome stands) when nothing was tendered.
TStepOutcome TaxSettlement(const TSettleSession &Session, std::optional<TStepOutcome> PromptAnswer)
{
    const double dAmountTendered = Session.Order->AmountTendered();
    Log(QStringLiteral("Beginning Tax Settlement ROUTINE..."));
    TSettleStep Step = NewStep(PromptAnswer);
    try {
        setupPaymentForm(Step, QStringLiteral("TaxSettlement"), Session);
        Log(QStringLiteral("FormSetup Completed"));
        if (dAmountTendered > 0) {
            Step.Form->ShowProgress(QStringLiteral("Capturing Tax, please wait"));
            return Step.Engine->performTaxRequest(QStringLiteral("authorizeandcapture"));
        }
        if (dAmountTendered < 0) {
            Step.Form->ShowProgress(QStringLiteral("Refunding Tax, please wait"));
            return Step.Engine->performTaxRequest(QStringLiteral("refund"));
        }
        return TStepOutcome::Accepted;
    } catch (const std::exception &e) {
        if (!Step.Engine)
            throw;
        return Step.Engine->throwErrorPrompt(QStringLiteral("Error Collecting Tax for this order! ") + ErrorMessage(e)
                                             + QStringLiteral("\n\nContinue anyway ?"));
    }
}

// Opens the database, reads the web order's Exchange row into the staged transaction and the order
// from it. False (with the last error set) when there is not exactly one row.
bool ReadWebOrder(TSettleSession &Session)
{
    TLibraryState &state = LibraryState();
    Session.Connection = std::make_unique<TADOConnection>();
    TADOConnection &Connection = *Session.Connection;
    Connection.SetLoginPrompt(false);
    Log(QStringLiteral("Connection String is: ") + MaskConnectionStringPassword(state.ConnectionString));
    Connection.SetConnectionString(state.ConnectionString);
    Connection.SetConnected(true);
    Session.Ledger = std::make_unique<TSettlementLedger>(Connection.Database());

    Session.DataSet = std::make_unique<TADODataSet>();
    TADODataSet &DataSet = *Session.DataSet;
    DataSet.SetConnection(&Connection);
    DataSet.SetCommandText(QStringLiteral("SELECT ID,Data,Comment FROM Exchange WHERE Comment=?"),
                           {state.StagedTransaction.ReferenceNumber});
    Log(QStringLiteral("We Be Doing Payment Processing baby! Yeah."));
    Log(QStringLiteral("Getting WebOrder using: ") + DataSet.StatementText());
    LogToDebuggerDeferred([&state] { return QStringLiteral("Provided XML: ") + MaskCardDataForLog(state.StagedTransaction.XML); }, 1);
    Log(QStringLiteral("About to open dataset"));
    DataSet.Open();
    if (DataSet.RecordCount() != 1) {
        StoreLastErrorText(QStringLiteral("WebOrder Could not be located. Check your WebOrder Reference Number"));
        return false;
    }

    state.StagedTransaction.ExchangeID = DataSet.FieldByName(QStringLiteral("ID")).AsInteger();
    state.StagedTransaction.XML = TrimControl(DataSet.FieldByName(QStringLiteral("Data")).AsString());
    Log(QStringLiteral("YES SIROONEY! I got the record man! YAHOOooo!"));
    Log(QStringLiteral("Exchange.ID  : ") + QString::number(state.StagedTransaction.ExchangeID));
    LogToDebuggerDeferred([&state] { return QStringLiteral("Exchange XML : ") + MaskCardDataForLog(state.StagedTransaction.XML); }, 1);
    LogTransactionDetails(state.StagedTransaction);
    Session.Order = TWebOrder::Read(state.StagedTransaction, LogToDebugger);
    return true;
}

// The outcome of the operation's steps: the tax lookup alone, or the payment and then, when it
// succeeded, the tax settlement.
TStepOutcome SettleWebOrder(TSettleSession &Session, const QString &sOperation, std::optional<TStepOutcome> PromptAnswer)
{
    try {
        if (!ReadWebOrder(Session))
            return TStepOutcome::Failed;
        if (sOperation == QLatin1String("tax"))
            return TaxLookup(Session, PromptAnswer);
        const TStepOutcome Payment = PaymentCapture(Session, PromptAnswer);
        if (!StepSucceeded(Payment))
            return Payment;
        return TaxSettlement(Session, PromptAnswer);
    } catch (const std::exception &e) {
        StoreLastErrorText(QStringLiteral("ERROR: Unable to connect to Trevalise Exchange Database: ") + ErrorMessage(e));
        return TStepOutcome::Failed;
    }
}

} // namespace

bool SettleOperation(const QString &sOperation)
{
    if (!StagedTransactionCanSettle())
        return false;
    if (!EnsureApplication()) {
        StoreLastErrorText(QStringLiteral("The host's application object cannot show windows, so no settle operation can run"));
        return false;
    }

    TSettleSession Session;
    Log(kHyphens);
    Log(QStringLiteral("OP: ") + sOperation + QStringLiteral(" is beginning!"));
    Log(kHyphens);
    Log(QStringLiteral("Performing CoInitialize "));
    CoInitialize();
    Log(QStringLiteral("CoInitialize completed"));
    LogApplicationNotes();
    const std::optional<TStepOutcome> PromptAnswer = PromptAnswerFromEnvironment();
    if (PromptAnswer)
        AnswerDebugAlerts(*PromptAnswer);
    // The host hears success or failure; the messages are in the last error already.
    return StepSucceeded(SettleWebOrder(Session, sOperation, PromptAnswer));
}

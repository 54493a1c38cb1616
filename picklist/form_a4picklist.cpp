/*
 * Prints the packing lists of one or more web orders as a single job, to a preview, a PDF file or
 * a printer queue. A run connects to the database, finds out which POS it belongs to, drops the
 * arguments that name no web order, checks the report template and then renders order by order.
 * The order and item queries are shared by the check and the rendering, so SetOrderQueries must
 * point them at an order before its data is read. Problems with single orders wait in
 * fOrderFailures until ReportOrderFailures moves them to fFailureMessages, the record of the whole
 * run; IsBatch() decides whether a message box is shown as well.
 */
#include "picklist/form_a4picklist.h"

#include "common/unit_debugger.h"
#include "platform/core/registry.h"
#include "platform/db/sqldialect.h"
#include "report/rvdialogs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <memory>
#include <utility>

namespace {

constexpr int kLogLevel = 5432;

#if defined(Q_OS_WIN)
const QString kPathDelimiter = QStringLiteral("\\");

QString DefaultReportDirectory()
{
    return QStringLiteral("C:\\Program Files\\Trevalise\\RMS Plugins\\");
}
#else
const QString kPathDelimiter = QStringLiteral("/");

// The installed data folder, found from the program's own folder so that an installation works
// under any prefix (and the build tree, which has the same layout).
QString DefaultReportDirectory()
{
    // cleanPath drops a trailing slash, so the delimiter is put back to keep the result in the
    // form of a folder prefix.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + kPathDelimiter +
                           QStringLiteral(SLIPWISE_REPORT_DIR_FROM_BIN)) +
           kPathDelimiter;
}
#endif

// The first match wins: a database with both tables answers WEJRMH, and one with neither answers
// RMSSO, so there is a row in each case. GetPOSCode repeats the same tests in the same order for
// other backends; change both together.
const QString kPOSCodeQuery = QStringLiteral(
    "IF (EXISTS (SELECT * FROM dbo.sysobjects WHERE id = object_id(N'AR_ReasonCode') and OBJECTPROPERTY(id, "
    "N'IsUserTable') = 1))  BEGIN \n   SELECT 'WEJRMH'  AS POSCode \n END ELSE IF (EXISTS (SELECT * FROM "
    "dbo.sysobjects WHERE id = object_id(N'FileStorage') and OBJECTPROPERTY(id, N'IsUserTable') = 1)) BEGIN \n   "
    "SELECT 'POSV3' as POSCode \n END ELSE BEGIN \n   SELECT 'RMSSO' as POSCode \n END\n");

const QString kPOSV3StoreQuery = QStringLiteral("SELECT Store.Name as StoreName,\n"
                                                "   Store.Address1 as StoreAddress1,\n"
                                                "   Store.Address2 as StoreAddress2,\n"
                                                "   Store.City as StoreCity,\n"
                                                "   Store.State as StoreState,\n"
                                                "   Store.Zip as StoreZip,\n"
                                                "   Store.Phone as StorePhone,\n"
                                                "   Store.Country as StoreCountry\n"
                                                " FROM Store");

} // namespace

// Names the file after the first and last order in the order given, not the lowest and highest:
// 12, 15, 20 give packing-list-12-to-20.pdf, while 20, 12 give packing-list-20-to-12.pdf. One
// order gives packing-list-12.pdf, and an empty list plain packing-list.pdf.
QString DefaultPdfFileName(const QList<int> &orderIDs)
{
    const QString sFolder = PdfOutputFolder();
    QString sName = QStringLiteral("packing-list");
    if (!orderIDs.isEmpty())
        sName += u'-' + QString::number(orderIDs.constFirst());
    if (orderIDs.size() > 1)
        sName += QStringLiteral("-to-") + QString::number(orderIDs.constLast());
    return QDir(sFolder).filePath(sName + QStringLiteral(".pdf"));
}

// Builds the report system, the project, the database connection with its wizard and the queries
// in code. Each is created with this form as its parent, which is why the destructor has nothing
// to delete.
TfrmA4PickList::TfrmA4PickList(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmA4PickList"));
    setWindowTitle(QStringLiteral("A4 Picklist"));

    RvSystem1 = new TRvSystem(this);
    RvSystem1->setObjectName(QStringLiteral("RvSystem1"));
    RvSystem1->TitleSetup = QStringLiteral("Output Options");
    RvSystem1->TitleStatus = QStringLiteral("Packing List Status");
    RvSystem1->TitlePreview = QStringLiteral("Packing List Preview");
    RvSystem1->SystemFiler.StatusFormat = QStringLiteral("Generating page %p");
    RvSystem1->SystemPreview.ZoomFactor = 100;
    RvSystem1->SystemPrinter.Orientation = poLandScape;
    RvSystem1->SystemPrinter.ScaleX = 100;
    RvSystem1->SystemPrinter.ScaleY = 100;
    RvSystem1->SystemPrinter.StatusFormat = QStringLiteral("Printing page %p");
    RvSystem1->SystemPrinter.Title = QStringLiteral("Packing List");
    RvSystem1->SystemPrinter.UnitsFactor = 1;

    RvProject1 = new TRvProject(this);
    RvProject1->setObjectName(QStringLiteral("RvProject1"));
    RvProject1->SetEngine(RvSystem1);

    RvOrderVars = new TRvCustomConnection(this);
    RvOrderVars->setObjectName(QStringLiteral("RvOrderVars"));
    RvOrderVars->RuntimeVisibility = rtDeveloper;
    RvItems = new TRvCustomConnection(this);
    RvItems->setObjectName(QStringLiteral("RvItems"));
    RvItems->RuntimeVisibility = rtDeveloper;
    BindReportConnections();

    KestoDBConnection1 = new TKestoDBConnection(this);
    KestoDBConnection1->setObjectName(QStringLiteral("KestoDBConnection1"));
    KestoDBConnection1->SetLoginPrompt(false);
    KestoDBWizard1 = new TKestoDBWizard(this);
    KestoDBWizard1->setObjectName(QStringLiteral("KestoDBWizard1"));
    KestoDBWizard1->SetDatabaseRestriction({dbNone});
    KestoDBWizard1->SetAppname(QStringLiteral("Qel Sync"));
    KestoDBWizard1->SetAutoConfigure(false);
    KestoDBWizard1->SetDBConnection(KestoDBConnection1);
    KestoDBWizard1->SetForceSQLAuthOnly(false);
    // The wizard's own lines (why a stored connection failed, above all) belong in the log.
    KestoDBWizard1->SetOnLogMessage([this](const QString &sMessage) { Log(sMessage); });

    // The loop runs over the addresses of the members, so that the new data set is stored in the
    // member itself and not in a copy of its pointer. The three queries share the one connection
    // that ConnectDatabase opens.
    for (TADODataSet **query : {&qryPickListOrder, &qryPickListItem, &qryPickListStore}) {
        *query = new TADODataSet(this);
        (*query)->SetConnection(KestoDBConnection1);
    }
    qryPickListOrder->setObjectName(QStringLiteral("qryPickListOrder"));
    qryPickListItem->setObjectName(QStringLiteral("qryPickListItem"));
    qryPickListStore->setObjectName(QStringLiteral("qryPickListStore"));
    CreateWarehouseParts();
}

TfrmA4PickList::~TfrmA4PickList() = default;

// Without a debugger the message is dropped, so callers can log at any point without a check.
void TfrmA4PickList::Log(const QString &sMessage) const
{
    if (fDebugger)
        fDebugger->Debug(sMessage, kLogLevel);
}

// Messages add up over one run; printA4Picklists clears them when the next one starts.
void TfrmA4PickList::Fail(const QString &sMessage)
{
    fFailureMessages << sMessage;
}

// Once this is called, ExecuteReport picks the printer over the PDF file in a batch run. A copy
// count below 1 is raised to 1, so 0 or -3 prints one copy.
void TfrmA4PickList::SetPrinterOutput(const QString &sQueue, int iCopies)
{
    fPrintToQueue = true;
    fPrinterQueue = sQueue;
    fCopies = qMax(1, iCopies);
}

bool TfrmA4PickList::ConnectDatabase()
{
    if (!IsBatch())
        return KestoDBWizard1->AttemptConnection(true);
    // A batch run has nobody to answer the wizard: it uses the stored connection or fails.
    const QString sStored = KestoDBWizard1->GetConnectionString();
    // The && keeps an empty stored string from being tried as a connection; it counts as a failure
    // straight away.
    return !sStored.isEmpty() && KestoDBWizard1->ConnectWithString(sStored);
}

// Passes the number on as text, so a single order goes through the same checks as a list: 0 or a
// negative number is reported as no Exchange ID.
void TfrmA4PickList::printA4Picklist(int iExchangeID)
{
    printA4Picklists({QString::number(iExchangeID)});
}

// Runs the whole job. The steps depend on each other: the printer is checked before the database
// is touched, the POS code is read before the store query and the report folder that depend on it,
// and the orders are checked before the template is opened. Each early return leaves its reason in
// the failure messages, except for a failed interactive connection and an interactive start
// without an order.
void TfrmA4PickList::printA4Picklists(const QStringList &orderArguments)
{
    // What an earlier run left behind is cleared, so the same form can print again without
    // repeating old failures or orders.
    fFailureMessages.clear();
    fOrderFailures.clear();
    fCancelled = false;
    fOrderIDs.clear();
    bool bFirstOk = false;
    // Used for the log line and the single order check below; ExistingOrders parses each argument
    // again for itself. Text that is no number is logged as 0.
    const int iFirstID = orderArguments.isEmpty() ? 0 : orderArguments.constFirst().toInt(&bFirstOk, 10);
    Log(QStringLiteral("printA4Picklist: Standalone mode with exchange.id=") + QString::number(bFirstOk ? iFirstID : 0));
    if (fPrintToQueue) {
        // An unknown queue is said before anything is read or sent.
        const QString sProblem = TRvSystem::PrinterProblem(fPrinterQueue);
        if (!sProblem.isEmpty()) {
            Fail(sProblem);
            return;
        }
    }
    if (!ConnectDatabase()) {
        Log(QStringLiteral("DB not configured.. bailing out!"));
        // Giving up in the wizard is kept apart from failing, and can happen just where there is
        // somebody to do it.
        fCancelled = !IsBatch() && KestoDBWizard1->Cancelled();
        if (IsBatch()) {
            // An empty reason is taken to mean that no connection is stored, and the message then
            // says how to set one up.
            const QString sReason = KestoDBWizard1->LastConnectError();
            Fail(sReason.isEmpty()
                     ? QStringLiteral("cannot connect to the database: no connection is stored for \"%1\"; run Slipwise "
                                      "without -pdf or -printer to set one up")
                           .arg(KestoDBWizard1->Appname())
                     : QStringLiteral("cannot connect to the database with the stored connection: ") + sReason);
        }
        return;
    }
    // A single order that is no Exchange ID ends the run here; among several, the others print.
    if (orderArguments.size() <= 1 && (!bFirstOk || iFirstID <= 0)) {
        Log(QStringLiteral("Exchange ID is invalid! bailing out!"));
        // Started without an order (to set up the connection, say) is no failure; a wrong one is.
        if (!orderArguments.isEmpty()) {
            fOrderFailures << QStringLiteral("\"%1\" is not an Exchange ID: give the number of a web order.")
                                  .arg(orderArguments.constFirst());
            ReportOrderFailures();
        } else if (IsBatch()) {
            Fail(QStringLiteral("no exchange ID was given: name the web orders to print"));
        }
        return;
    }
    Log(QStringLiteral("printA4Picklist: DB is configured.. here we go!"));
    // Must come first: the code selects the store query here, and GetReportDirectory reads it
    // later to find the template's folder.
    fPOSCode = GetPOSCode();
    qryPickListStore->SetCommandText(fPOSCode == u"POSV3" ? kPOSV3StoreQuery : QStringLiteral("SELECT * From Configuration"));
    Log(QStringLiteral("Store Config SQL: ") + qryPickListStore->CommandText());
    fBinColumn = BinLocationColumn();
    fSortByBin = GetSettingBool(QStringLiteral("PackingListSortByBin"), true);
    OpenReprintLedger();
    fOrderIDs = ExistingOrders(orderArguments);
    // The orders left out are said before the preview of the others opens.
    ReportOrderFailures();
    if (!fOrderIDs.isEmpty()) {
        // The check has left the queries on the last number it looked up, which may be an order
        // that does not exist. They go back to the first printable order before ExecuteReport
        // refreshes the template's views.
        SetOrderQueries(fOrderIDs.constFirst());
        // The store data does not depend on the order, so this query is opened once, while
        // SetOrderQueries resets the other two for each order.
        qryPickListStore->Open();
        ExecuteReport();
    }
    // Reports the orders that failed while they were rendered. The call before the preview has
    // emptied the list, so nothing is said twice.
    ReportOrderFailures();
}

// The orders that can be printed, in the order given; every other one is reported by number.
QList<int> TfrmA4PickList::ExistingOrders(const QStringList &orderArguments)
{
    // For the arguments 12, abc, 12, 0 the result holds 12 once, and abc and 0 are reported. The
    // order given is kept, since it is also the order of printing.
    QList<int> orders;
    for (const QString &sArgument : orderArguments) {
        bool bOk = false;
        const int iID = sArgument.toInt(&bOk, 10);
        if (!bOk || iID <= 0) {
            Log(QStringLiteral("Order argument \"%1\" is not an Exchange ID").arg(sArgument));
            fOrderFailures << QStringLiteral("\"%1\" is not an Exchange ID: give the number of a web order.").arg(sArgument);
            continue;
        }
        // A repeated order is skipped without a message and without another query. The comparison
        // is by value, so 15 and 015 are the same order.
        if (orders.contains(iID))
            continue;
        SetOrderQueries(iID);
        // Relies on SetOrderQueries having just opened the order query for this number.
        if (qryPickListOrder->RecordCount() == 0) {
            Log(QStringLiteral("Order %1: there is no web order with this Exchange ID").arg(iID));
            fOrderFailures << QStringLiteral("There is no web order with Exchange ID %1.").arg(iID);
            continue;
        }
        orders << iID;
    }
    return orders;
}

// Points both queries at one order. The number is passed as a parameter and not written into the
// SQL text. Because of the inner join, an Exchange row without its Trevalise_WebOrder row gives no
// record, and ExistingOrders then treats the number as no web order. The order query is opened
// here; the item query gets its text but is left closed.
void TfrmA4PickList::SetOrderQueries(int iExchangeID)
{
    qryPickListOrder->Close();
    qryPickListOrder->SetCommandText(QStringLiteral("SELECT * FROM Exchange  INNER JOIN Trevalise_WebOrder ON "
                                                    "Exchange.ID=Trevalise_WebOrder.WebOrderID WHERE Exchange.ID=?"),
                                     {iExchangeID});
    qryPickListItem->Close();
    qryPickListItem->SetCommandText(ItemQueryText(), {iExchangeID});
    qryPickListOrder->Open();
}

// Interactive runs show the orders that were not printed in one message box; batch runs hand
// them to the caller, which prints them.
void TfrmA4PickList::ReportOrderFailures()
{
    if (fOrderFailures.isEmpty())
        return;
    // The list is emptied before the box opens, so a later call starts with new failures. The
    // messages live on in fFailureMessages, where RunReport picks them up for the preview's note.
    const QStringList failures = std::exchange(fOrderFailures, {});
    fFailureMessages << failures;
    if (IsBatch())
        return;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Packing List"), failures.join(u'\n'), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("msgOrderFailures"));
    box.exec();
}

// SQL Server answers with the catalog probe as the POS plug-ins have always sent it; other
// backends answer the same question through their dialect.
QString TfrmA4PickList::GetPOSCode()
{
    // The answer when neither table exists, and also when the probe returns no record.
    QString sResult = QStringLiteral("RMSSO");
    if (!KestoDBConnection1->IsSqlServer()) {
        const TSqlDialect &dialect = DialectOf(*KestoDBConnection1);
        if (dialect.UserTableExists(*KestoDBConnection1, QStringLiteral("AR_ReasonCode")))
            sResult = QStringLiteral("WEJRMH");
        else if (dialect.UserTableExists(*KestoDBConnection1, QStringLiteral("FileStorage")))
            sResult = QStringLiteral("POSV3");
        return sResult;
    }
    const auto dataSet = std::make_unique<TADODataSet>();
    dataSet->SetConnection(KestoDBConnection1);
    dataSet->SetCommandText(kPOSCodeQuery);
    dataSet->Open();
    if (dataSet->RecordCount() > 0)
        sResult = dataSet->FieldByName(QStringLiteral("POSCode")).AsString();
    return sResult;
}

// Reads one value from the settings table. The default stands when the key has no row; a stored
// empty text is a value like any other and replaces it.
QString TfrmA4PickList::GetSetting(const QString &sKey, const QString &sDefault)
{
    QString sResult = sDefault;
    Log(QStringLiteral("Opening recordSet for option ") + sKey);
    {
        const auto dataSet = std::make_unique<TADODataSet>();
        dataSet->SetConnection(KestoDBConnection1);
        dataSet->SetCommandText(QStringLiteral("SELECT [value] FROM trevalise_vynsettings WHERE [key]=?"), {sKey});
        dataSet->Open();
        if (dataSet->RecordCount() > 0)
            sResult = dataSet->FieldByName(QStringLiteral("value")).AsString();
        dataSet->Close();
    }
    if (sResult != sDefault)
        Log(QStringLiteral("VYNSetting value for key ") + sKey + QStringLiteral(" retrieved as ") + sResult);
    else
        Log(QStringLiteral("No VYNSetting value for key ") + sKey + QStringLiteral(" using default of ") + sResult);
    return sResult;
}

// Just the number 1 means true: 0, 2 and -1 are all false. Text that is no number, such as yes or
// an empty value, gives the default.
bool TfrmA4PickList::GetSettingBool(const QString &sKey, bool bDefault)
{
    const QString sText = GetSetting(sKey, bDefault ? QStringLiteral("1") : QStringLiteral("0"));
    bool bOk = false;
    const int iValue = sText.toInt(&bOk, 10);
    return bOk ? iValue == 1 : bDefault;
}

// Needs fPOSCode to be set. For WEJRMH the templates lie beside the program; otherwise the folder
// registered by the installation is used, under a value name that depends on the POS, and the
// built-in default where the key or value is missing.
QString TfrmA4PickList::GetReportDirectory() const
{
    if (fPOSCode == u"WEJRMH")
        return QCoreApplication::applicationDirPath() + kPathDelimiter;
    QString sResult = DefaultReportDirectory();
    TRegistry registry(HKEY_LOCAL_MACHINE);
    if (registry.OpenKeyReadOnly(QStringLiteral("Software\\Trevalise Limited\\AppDirs\\"))) {
        const QString sValueName = fPOSCode == u"POSV3" ? QStringLiteral("VYN4POSInstallDir") : QStringLiteral("VYNInstallDir");
        if (registry.ValueExists(sValueName))
            sResult = registry.ReadString(sValueName);
    }
    registry.CloseKey();
    return sResult;
}

void TfrmA4PickList::ShowMissingTemplate(const QString &sPath)
{
    // A batch run stops at the recorded message, because a modal box would wait for an answer that
    // nobody gives.
    if (IsBatch()) {
        Fail(QStringLiteral("report template not found: ") + sPath);
        return;
    }
    Log(QStringLiteral("Report template not found: ") + sPath);
    Fail(QStringLiteral("report template not found: ") + sPath);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Invalid Installation"),
                    QStringLiteral("Unable to locate report template please reinstall Trevalise Vyn!"), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("msgInvalidInstallation"));
    box.setDetailedText(QStringLiteral("Report template not found: %1\n\n%2")
                            .arg(QDir::toNativeSeparators(QDir::cleanPath(sPath)), TemplateHint()));
    box.exec();
}

// Where the template's path comes from: the file name is a database setting, the folder the installation's.
QString TfrmA4PickList::TemplateHint() const
{
    return QStringLiteral("The file name comes from the \"packinglisttemplate\" setting in the table trevalise_vynsettings "
                          "(default a4-picklist.rav); the folder is the installation folder (%1).")
        .arg(QDir::toNativeSeparators(GetReportDirectory()));
}

// A template that cannot be read or used: the message names the file and the line; the run ends.
void TfrmA4PickList::ShowTemplateFault(const QString &sPath, const QString &sMessage)
{
    // Reached in interactive runs, since ExecuteReport passes template errors on to the caller in
    // a batch run. The box shows the error itself, and the path with the hint goes into its
    // details.
    Log(QStringLiteral("Report template cannot be used: ") + sMessage);
    Fail(sMessage);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Packing List"), sMessage, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("msgTemplateFault"));
    box.setDetailedText(QStringLiteral("Report template: %1\n\n%2").arg(QDir::toNativeSeparators(sPath), TemplateHint()));
    box.exec();
}

// Finds the template, sets the destination, checks the template and runs the report. False means
// that the template was missing or could not be used, which has been reported by then; in a batch
// run a faulty template leaves as an exception instead.
bool TfrmA4PickList::ExecuteReport()
{
    const QString sFolder = GetReportDirectory();
    const QString sTemplate = GetSetting(QStringLiteral("packinglisttemplate"), QStringLiteral("a4-picklist.rav"));
    const QString sPath = sFolder + kPathDelimiter + sTemplate;
    // A project still open from an earlier run is closed before it is given a file again.
    if (RvProject1->Active())
        RvProject1->Close();
    Log(QStringLiteral("Checking for Existence of ProjectFile: ") + sPath);
    if (!QFileInfo(sPath).isFile()) {
        ShowMissingTemplate(sPath);
        return false;
    }
    RvProject1->SetProjectFile(QDir::cleanPath(sPath)); // its messages name the file without a doubled delimiter
    Log(QStringLiteral("Opening Rave Project with ") + sPath);
    // These are the settings of an interactive run: a preview, with the setup dialog allowed. The
    // batch branch below overrides them, so it has to come after.
    RvSystem1->SystemPrinter.Orientation = poLandScape;
    RvSystem1->DefaultDest = rdPreview;
    RvSystem1->SystemSetups |= ssAllowSetup;
    if (IsBatch()) {
        if (fPrintToQueue) {
            RvSystem1->DefaultDest = rdPrinter;
            RvSystem1->SystemPrinter.PrinterName = fPrinterQueue;
            RvSystem1->SystemPrinter.Copies = fCopies;
        } else {
            RvSystem1->DefaultDest = rdFile;
            RvSystem1->OutputFileName = fPdfOutput;
        }
        // Nobody watches a batch run, so the setup dialog and the status window are both switched
        // off.
        RvSystem1->SystemSetups &= ~TSystemSetups(ssAllowSetup);
        RvSystem1->SystemOptions &= ~TSystemOptions(soShowStatus);
    } else if (RvSystem1->OutputFileName.isEmpty()) {
        // Offers a name made from the order numbers where none is set yet; a name already there is
        // kept.
        RvSystem1->OutputFileName = DefaultPdfFileName(fOrderIDs);
    }
    try {
        RvProject1->Open();
        Log(QStringLiteral("Opened"));
        Log(QStringLiteral("Refreshing Order View"));
        // A template need not contain this view; one without it is not refreshed and goes on to
        // the check.
        if (TRvDataView *view = RvProject1->FindDataView(QStringLiteral("viewOrder")))
            view->RefreshFields();
        Log(QStringLiteral("Refreshing Items View"));
        if (TRvDataView *view = RvProject1->FindDataView(QStringLiteral("viewItems")))
            view->RefreshFields();
        // A faulty template is reported now, before the first window of the report.
        RvProject1->CheckReport(QStringLiteral("Report1"));
    } catch (const ERvProjectError &error) {
        if (IsBatch())
            throw; // named on stderr by the program
        ShowTemplateFault(QDir::cleanPath(sPath), error.Message());
        return false;
    } catch (const ERvReportError &error) {
        // Nothing in printA4Picklists catches this, so it ends the run there. Order failures found
        // earlier are already in fFailureMessages, because they were reported before the template
        // was opened.
        if (IsBatch())
            throw;
        ShowTemplateFault(QDir::cleanPath(sPath), error.Message());
        return false;
    }
    Log(QStringLiteral("Executing Report1 of ") + sPath);
    RunReport();
    return true;
}

// One report run for all the orders of this run, as one job.
bool TfrmA4PickList::RunReport()
{
    if (fOrderIDs.isEmpty()) // the queries were prepared by the caller
        return RvProject1->ExecuteReport(QStringLiteral("Report1"));
    QStringList numbers;
    for (int iID : std::as_const(fOrderIDs))
        numbers << QString::number(iID);
    // Orders 12 and 15 give the title "Packing List 12, 15".
    RvSystem1->DocumentTitle = RvSystem1->SystemPrinter.Title + u' ' + numbers.join(QStringLiteral(", "));
    // Works because ReportOrderFailures ran before ExecuteReport: failures still waiting in
    // fOrderFailures would be missing from the note.
    RvSystem1->PreviewNote = fFailureMessages.isEmpty()
                                 ? QString()
                                 : QStringLiteral("Not in this preview: ") + fFailureMessages.join(u' ');
    // This renderer is created just for its page layout; the orders get renderers of their own
    // from PrepareOrder.
    TRvReportBatch batch(RvProject1->CreateRenderer(QStringLiteral("Report1"))->PageLayout(), RvSystem1->DocumentTitle);
    AddPickList(batch);
    // The batch is given a function for each order, not a finished renderer. The orders share one
    // pair of queries, so preparing them all here would leave every renderer on the data of the
    // last one. The number is captured by value because the loop variable does not outlive its
    // pass.
    for (int iID : std::as_const(fOrderIDs))
        batch.Add(QString::number(iID), [this, iID]() { return PrepareOrder(iID); });
    // The handler refers to the local batch, so it must not stay set after this method returns; it
    // is removed right after the run.
    RvSystem1->OnOutputDone = [this, &batch](TReportDest dest, const QString &sTarget) { RecordOutput(dest, sTarget, batch); };
    const bool bDone = RvSystem1->Execute(batch);
    RvSystem1->OnOutputDone = nullptr;
    // An order that fails does not hide the others' result: each failure is logged and queued for
    // the last ReportOrderFailures call in printA4Picklists.
    for (const TRvBatchFailure &failure : batch.Failures()) {
        Log(QStringLiteral("Order %1 failed: %2").arg(failure.Label, failure.Message));
        fOrderFailures << QStringLiteral("Order %1 was not printed: %2").arg(failure.Label, failure.Message);
    }
    return bDone;
}

// Called for an order through the function that RunReport put into the batch. The queries are
// moved to this order before its renderer is created, and fCurrentOrder records which order they
// now stand on. What the renderer has to remark goes to the log, not to a box.
std::unique_ptr<TRvReportRenderer> TfrmA4PickList::PrepareOrder(int iExchangeID)
{
    Log(QStringLiteral("Packing list of order ") + QString::number(iExchangeID));
    fCurrentOrder = iExchangeID;
    SetOrderQueries(iExchangeID);
    auto renderer = RvProject1->CreateRenderer(QStringLiteral("Report1"));
    renderer->SetNoticeHandler([this](const QString &sMessage) { Log(sMessage); });
    return renderer;
}

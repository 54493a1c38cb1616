// settlements: the back office's view of the settlement ledger. It reports a day (or days) of
// captures, refunds and tax settlements as text, CSV or PDF, records what the web store's control
// panel showed for an attempt nobody knows the outcome of, and takes over a settlement journal file
// of the previous version.
#include "settlements_report.h"

#include "common/commerce_settings.h"
#include "platform/core/errors.h"
#include "platform/core/registry.h"
#include "platform/db/adodb.h"
#include "plugin/ledger/unit_settlementledger.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>
#include <memory>
#include <optional>

namespace {

const char *const kUsage =
    "Usage:\n"
    "  settlements [--db CONNECTION-STRING] report [--date YYYY-MM-DD | --from YYYY-MM-DD --to YYYY-MM-DD]\n"
    "              [--till TILL] [--csv | --pdf=FILE]\n"
    "  settlements [--db CONNECTION-STRING] resolve REFERENCE --taken | --not-taken [--last4 NNNN]\n"
    "              [--operation OPERATION] [--note TEXT] [--force]\n"
    "  settlements [--db CONNECTION-STRING] import FILE\n"
    "\n"
    "The settlement ledger (table trevalise_settlements) of the RMS database: --db takes an OLE DB\n"
    "connection string (Provider=SQLite;Data Source=/path/rms.db, or a SQL Server provider); without it\n"
    "the connection Slipwise keeps for this user is used.\n"
    "\n"
    "report   first the attempts still open from earlier days and the rows that cannot be read, then\n"
    "         every attempt of the days, per order, open attempts (sent or unanswered, with no\n"
    "         resolution) first, then the totals per till and for the store. Days are local calendar\n"
    "         days, --from and --to inclusive, today by default. --csv writes one line per attempt\n"
    "         (times in UTC), --pdf=FILE a printable report. Exit status 1 when an attempt is open (of\n"
    "         those days or earlier), a row cannot be read, or a late answer of the store contradicts\n"
    "         a resolution; the reason is on standard error with --csv and --pdf.\n"
    "resolve  records what the web store's control panel shows for the open attempts of REFERENCE (or\n"
    "         those --last4 and --operation name): --taken counts them as settled, --not-taken lets a\n"
    "         later settle send again. An attempt sent less than the request time limit\n"
    "         (RequestTimeoutMs) and a minute ago may still be answered: it is refused unless --force\n"
    "         is given. Exit status 1 when no open attempt matched or one is still waiting.\n"
    "import   takes over a settlement journal file (settlements.jsonl) once; importing it again adds\n"
    "         nothing.\n"
    "\n"
    "Options take a value as --name VALUE or --name=VALUE; a value never begins with --.\n"
    "Exit status 2 on a usage or database error.\n";

// Returned when a report has something needing attention, or when resolve changed nothing. Usage
// errors and exceptions give kExitError instead, so a script can tell the two apart.
constexpr int kExitOpen = 1;
constexpr int kExitError = 2;

// Separate from Exception so that main can add the pointer to --help for mistakes in the command
// line.
class EUsage : public Exception {
public:
    using Exception::Exception;
};

// The command line: a verb, its options (anywhere after it, as --name VALUE or --name=VALUE) and
// its other arguments. --db may also come before the verb.
struct TCommandLine {
    // Empty until the first argument that is no option has been read. ParseCommandLine also uses
    // that to tell whether an option came before the verb.
    QString sVerb;
    // Keyed by the name without its dashes. A flag is stored with a null string as its value.
    QHash<QString, QString> Options;
    QStringList lstArguments;

    // The test to use for flags, and for telling an option given as "--pdf=" from one not given:
    // Value returns an empty string in both cases.
    bool Has(const QString &sName) const { return Options.contains(sName); }
    QString Value(const QString &sName) const { return Options.value(sName); }
};

// Options that take a value. A new name must also go into the AllowOnly list of each verb that
// accepts it, or that verb refuses it.
const QStringList &ValueOptions()
{
    static const QStringList lstNames = {"db", "date", "from", "to", "till", "pdf", "last4", "operation", "note"};
    return lstNames;
}

// Options that stand alone. ParseCommandLine looks here first, so a name belongs in one of the two
// lists, not both.
const QStringList &FlagOptions()
{
    static const QStringList lstNames = {"csv", "taken", "not-taken", "force", "help"};
    return lstNames;
}

// Splits the arguments without judging whether they suit the verb; AllowOnly and the Run functions
// do that. "--db X report --till=3 --csv" gives the verb report and the options db = X, till = 3
// and csv without a value.
TCommandLine ParseCommandLine(const QStringList &lstArgs)
{
    TCommandLine Line;
    // Argument 0 is the program itself.
    for (qsizetype i = 1; i < lstArgs.size(); ++i) {
        const QString &sArg = lstArgs.at(i);
        // A bare "--" and anything with a single dash count as ordinary arguments. The first such
        // argument becomes the verb, the later ones its arguments.
        if (!sArg.startsWith(QLatin1String("--")) || sArg == QLatin1String("--")) {
            if (Line.sVerb.isEmpty())
                Line.sVerb = sArg;
            else
                Line.lstArguments.append(sArg);
            continue;
        }
        // Just the first equals sign separates name and value, so a connection string after --db=
        // keeps its own. In "--till=3" it stands at 6, and mid(2, 4) yields "till"; without one,
        // the length -1 takes the rest.
        const qsizetype iEquals = sArg.indexOf(u'=');
        const QString sName = sArg.mid(2, iEquals < 0 ? -1 : iEquals - 2);
        if (FlagOptions().contains(sName)) {
            if (iEquals >= 0)
                throw EUsage(QStringLiteral("--%1 takes no value").arg(sName));
            Line.Options.insert(sName, QString());
        } else if (ValueOptions().contains(sName)) {
            // insert would silently replace the first value. A repeated flag changes nothing and
            // is let through.
            if (Line.Has(sName))
                throw EUsage(QStringLiteral("--%1 is given twice").arg(sName));
            // Must come before the next line, which steps to the following argument and reads it.
            if (iEquals < 0 && i + 1 >= lstArgs.size())
                throw EUsage(QStringLiteral("--%1 needs a value").arg(sName));
            // Taking the value from the next argument also moves i, so that it is not read again
            // as a verb or argument. The form with an equals sign may yield an empty value.
            const QString sValue = iEquals >= 0 ? sArg.mid(iEquals + 1) : lstArgs.at(++i);
            // "--till --csv" forgot the till: the next option is no value.
            if (sValue.startsWith(QLatin1String("--")))
                throw EUsage(QStringLiteral("--%1 needs a value, not \"%2\"").arg(sName, sValue));
            Line.Options.insert(sName, sValue);
        } else {
            throw EUsage(QStringLiteral("unknown option %1").arg(sArg));
        }
        // By now the option's value has been consumed, so an empty verb means that the option
        // really stood in front of it.
        if (Line.sVerb.isEmpty() && sName != QLatin1String("db") && sName != QLatin1String("help"))
            throw EUsage(QStringLiteral("--%1 must come after the verb (report, resolve or import)").arg(sName));
    }
    return Line;
}

// Refuses options that are known but mean nothing to this verb, such as --till with resolve,
// rather than ignoring them. --db passes for every verb because Run has already used it. With
// several wrong options the one named is arbitrary, since a QHash has no fixed order.
void AllowOnly(const TCommandLine &Line, const QStringList &lstAllowed)
{
    for (auto it = Line.Options.cbegin(); it != Line.Options.cend(); ++it)
        if (it.key() != QLatin1String("db") && !lstAllowed.contains(it.key()))
            throw EUsage(QStringLiteral("%1 takes no --%2").arg(Line.sVerb, it.key()));
}

// Two tests are needed: the pattern insists on the full shape and refuses "2-3" for a month and
// day, while isValid refuses a well-shaped date that the calendar lacks, such as 30 February.
QDate DateOption(const TCommandLine &Line, const QString &sName)
{
    static const QRegularExpression Shape(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QString sValue = Line.Value(sName);
    const QDate Date = QDate::fromString(sValue, Qt::ISODate);
    if (!Shape.match(sValue).hasMatch() || !Date.isValid())
        throw EUsage(QStringLiteral("--%1 must be a date as YYYY-MM-DD (it is \"%2\")").arg(sName, sValue));
    return Date;
}

// Accepts no dates (today), --date alone, or --from with --to, and throws EUsage for other
// mixtures. On return From is never after To; both may be the same day.
TSettlementDays ReportDays(const TCommandLine &Line)
{
    TSettlementDays Days;
    Days.From = Days.To = QDate::currentDate();
    if (Line.Has(QStringLiteral("date"))) {
        if (Line.Has(QStringLiteral("from")) || Line.Has(QStringLiteral("to")))
            throw EUsage(QStringLiteral("give either --date or --from and --to"));
        Days.From = Days.To = DateOption(Line, QStringLiteral("date"));
    } else if (Line.Has(QStringLiteral("from")) || Line.Has(QStringLiteral("to"))) {
        if (!Line.Has(QStringLiteral("from")) || !Line.Has(QStringLiteral("to")))
            throw EUsage(QStringLiteral("--from and --to go together"));
        Days.From = DateOption(Line, QStringLiteral("from"));
        Days.To = DateOption(Line, QStringLiteral("to"));
        if (Days.From > Days.To)
            throw EUsage(QStringLiteral("--from is after --to"));
    }
    // Empty when --till is not given.
    Days.sTill = Line.Value(QStringLiteral("till"));
    return Days;
}

// Slipwise keeps its connection per user under this key (the wizard's "Qel Sync" entry); an older
// installation kept it under its former maker's key.
QString StoredConnectionString()
{
    for (const QString &sKey : {QStringLiteral("Software\\Trevalise Limited\\Qel Sync"),
                                QStringLiteral("Software\\Marlowen Technology Group\\Qel Sync")}) {
        TRegistry Registry(HKEY_CURRENT_USER);
        // A key that cannot be opened is passed over, and so is one whose Database value is empty,
        // so the second key still gets its turn.
        if (Registry.OpenKeyReadOnly(sKey)) {
            QString sValue = Registry.ReadString(QStringLiteral("Database"));
            if (!sValue.isEmpty())
                return sValue;
        }
    }
    throw EUsage(QStringLiteral("no --db given, and no stored connection (HKEY_CURRENT_USER\\Software\\Trevalise "
                                "Limited\\Qel Sync, value Database: run Slipwise -configuredb to set one)"));
}

// Built from the program's own folder, so the report works from any current directory.
// applicationDirPath needs the application object, which main creates before Run.
QString TemplatePath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(SETTLEMENTS_REPORT_DIR_FROM_BIN "/settlements.rav"));
}

// Writes UTF-8 whatever the console's locale is. Nothing is appended, so callers supply their own
// line ends.
void Print(FILE *pStream, const QString &sText)
{
    const QByteArray Bytes = sText.toUtf8();
    std::fwrite(Bytes.constData(), 1, size_t(Bytes.size()), pStream);
}

// Checks the whole command line before reading rows or writing output. The exit status depends on
// the rows, not on the output format chosen.
int RunReport(const TCommandLine &Line, const QSqlDatabase &Database)
{
    AllowOnly(Line, {"date", "from", "to", "till", "csv", "pdf"});
    if (!Line.lstArguments.isEmpty())
        throw EUsage(QStringLiteral("unexpected argument \"%1\"").arg(Line.lstArguments.first()));
    if (Line.Has(QStringLiteral("csv")) && Line.Has(QStringLiteral("pdf")))
        throw EUsage(QStringLiteral("give either --csv or --pdf"));
    // "--pdf=" gets through ParseCommandLine with an empty value, so it is caught here.
    if (Line.Has(QStringLiteral("pdf")) && Line.Value(QStringLiteral("pdf")).isEmpty())
        throw EUsage(QStringLiteral("--pdf needs a file name"));
    const TSettlementDays Days = ReportDays(Line);
    // Local midnights are converted to UTC for the query. In a zone one hour ahead of UTC, a
    // single day runs from 23:00 UTC on the day before to 23:00 UTC on the day itself.
    const QDateTime FromUtc = Days.From.startOfDay().toUTC();
    // The start of the day after To, which takes in the whole last day. Adding a calendar day
    // before finding its start, rather than 24 hours, stays right on days of 23 or 25 hours when
    // the clocks change.
    const QDateTime ToUtc = Days.To.addDays(1).startOfDay().toUTC();
    const TReportRows Rows = ReadReportRows(Database, FromUtc, ToUtc, Days.sTill);
    if (Line.Has(QStringLiteral("pdf")))
        WriteReportPdf(Days, Rows, TemplatePath(), Line.Value(QStringLiteral("pdf")));
    else if (Line.Has(QStringLiteral("csv")))
        Print(stdout, ReportCsv(Rows));
    else
        Print(stdout, ReportText(Days, Rows));
    // Worked out from the same rows as the output, so report and exit status cannot disagree
    // through a second read. Empty text means that nothing needs attention.
    const QString sAttention = MakeSheet(Rows).Attention();
    if (sAttention.isEmpty())
        return 0;
    // The text report says it itself; a file or a spreadsheet's lines do not.
    if (Line.Has(QStringLiteral("pdf")) || Line.Has(QStringLiteral("csv")))
        Print(stderr, QStringLiteral("settlements: exit status 1: %1\n").arg(sAttention));
    return kExitOpen;
}

// When a claim's request may still be answered: until the request time limit and a minute (for the
// clocks of till and back office) have passed.
QDateTime AnswerDeadline(const TLedgerRow &Row, int iLimitMs)
{
    // With a limit of 30000 ms, a request sent at 10:00:00 has its deadline at 10:01:30. The limit
    // is widened first because the sum could overflow an int.
    return Row.Time.addMSecs(qint64(iLimitMs) + 60000);
}

// The deadline as the cashier's clock shows it: the next whole minute, so that "after 10:03" holds.
QString MinuteAfter(const QDateTime &Time)
{
    // 10:02:15 is 15000 ms into its minute, so 45000 ms are added and the text says 10:03. A time
    // exactly on the minute stays as it is.
    const qint64 iIntoMinute = Time.toMSecsSinceEpoch() % 60000;
    const QDateTime Rounded = iIntoMinute == 0 ? Time : Time.addMSecs(60000 - iIntoMinute);
    return Rounded.toLocalTime().toString(QStringLiteral("HH:mm"));
}

// An attempt still sent within its time limit: the till may be waiting for the answer right now, and
// a resolution would let a second till send it again.
std::optional<QString> StillWaiting(const QList<TReportRow> &Open, const QDateTime &Now, int iLimitMs)
{
    // Points into Open, which outlives it here. For that the loop variable has to be a reference:
    // with a copy, the pointer would dangle after each turn.
    const TLedgerRow *pLatest = nullptr;
    // Keeps the latest of the attempts whose deadline is still ahead. The limit is the same for
    // all of them, so the latest one also has the last deadline, and the "try again after" time
    // then holds for every attempt found.
    for (const TReportRow &Report : Open)
        if (Report.Row.State == lsSent && AnswerDeadline(Report.Row, iLimitMs) > Now
            && (!pLatest || Report.Row.Time > pLatest->Time))
            pLatest = &Report.Row;
    if (!pLatest)
        return std::nullopt;
    // All seven texts go into one arg call, which fills the places in a single pass. With chained
    // calls, a percent sign and digit inside a reference or till name could be taken for a place.
    return QStringLiteral("%1 of %2%3 for \"%4\" was sent on %5 from %6 and is still waiting for the store's answer; "
                          "try again after %7 or use --force")
        .arg(OneLine(pLatest->sOperation), LedgerAmountText(pLatest->iAmountCents),
             pLatest->sLast4.isEmpty() ? QString() : QStringLiteral(" (card %1)").arg(OneLine(pLatest->sLast4)),
             OneLine(pLatest->sReference), LedgerLocalTimeText(pLatest->Time), OneLine(pLatest->sTill),
             MinuteAfter(AnswerDeadline(*pLatest, iLimitMs)));
}

// Checks the arguments, refuses while a matching attempt may still be answered, then lets the
// ledger update the open attempts. Returns 0 only if at least one was resolved.
int RunResolve(const TCommandLine &Line, const QSqlDatabase &Database)
{
    AllowOnly(Line, {"taken", "not-taken", "last4", "operation", "note", "force"});
    if (Line.lstArguments.size() != 1)
        throw EUsage(QStringLiteral("resolve needs one REFERENCE"));
    // The two are equal when both or neither are given, so this one test catches both mistakes.
    if (Line.Has(QStringLiteral("taken")) == Line.Has(QStringLiteral("not-taken")))
        throw EUsage(QStringLiteral("resolve needs either --taken or --not-taken"));
    const QString sLast4 = Line.Value(QStringLiteral("last4"));
    static const QRegularExpression FourDigits(QStringLiteral("^\\d{4}$"));
    // Tested only when the option is given, so that leaving it out stays possible while "--last4="
    // is refused.
    if (Line.Has(QStringLiteral("last4")) && !FourDigits.match(sLast4).hasMatch())
        throw EUsage(QStringLiteral("--last4 must be four digits"));
    const QString sOperation = Line.Value(QStringLiteral("operation"));
    // The names must match exactly, including lower case. The two-word ones need quotes in a
    // shell.
    if (Line.Has(QStringLiteral("operation"))
        && !QStringList{"capture", "refund", "tax authorizeandcapture", "tax refund"}.contains(sOperation))
        throw EUsage(QStringLiteral("--operation must be capture, refund, \"tax authorizeandcapture\" or \"tax refund\""));
    const QString &sReference = Line.lstArguments.first();
    // The check above guarantees exactly one of the two flags, so no --taken means --not-taken.
    const TLedgerResolution Resolution = Line.Has(QStringLiteral("taken")) ? lrTaken : lrNotTaken;
    const bool bForce = Line.Has(QStringLiteral("force"));
    // --force needs no time limit, so a broken setting does not stand in its way.
    const int iLimitMs = bForce ? 0 : RequestTimeoutMsSetting();
    // Read once and used for both the check and SentBefore, so the two work from the same moment.
    const QDateTime Now = QDateTime::currentDateTimeUtc();
    if (!bForce) {
        // One waiting attempt stops the whole command, even if other matching attempts are long
        // past their deadline. --last4 and --operation narrow what is looked at.
        if (const auto sWaiting = StillWaiting(ReadOpenAttempts(Database, sReference, sLast4, sOperation), Now, iLimitMs)) {
            Print(stderr, QStringLiteral("settlements: %1; nothing was changed\n").arg(*sWaiting));
            return kExitOpen;
        }
    }
    TSettlementLedger Ledger(Database);
    // The check above and the update are not one transaction: the update itself leaves an attempt
    // claimed in between alone.
    const QDateTime SentBefore = bForce ? QDateTime() : Now.addMSecs(-(qint64(iLimitMs) + 60000));
    const int iResolved = Ledger.Resolve(sReference, Resolution, sLast4, sOperation, Line.Value(QStringLiteral("note")), SentBefore);
    // Zero is no database error but gets status 1, so a script notices that a mistyped reference
    // changed nothing.
    if (iResolved == 0) {
        Print(stderr, QStringLiteral("settlements: no open attempt of \"%1\" matches; nothing was changed\n").arg(sReference));
        return kExitOpen;
    }
    Print(stdout, QStringLiteral("%1 open attempt(s) of \"%2\" resolved as %3\n")
                      .arg(iResolved)
                      .arg(sReference, LedgerResolutionText(Resolution)));
    return 0;
}

int RunImport(const TCommandLine &Line, const QSqlDatabase &Database)
{
    TSettlementLedger Ledger(Database);
    // The empty list leaves --db as the one option import accepts.
    AllowOnly(Line, {});
    if (Line.lstArguments.size() != 1)
        throw EUsage(QStringLiteral("import needs one FILE"));
    const QString &sFile = Line.lstArguments.first();
    const TLedgerImport Result = Ledger.ImportJournal(sFile);
    // Damaged lines are reported on standard error with file and line number, but they do not
    // change the exit status.
    for (const int iLine : Result.lstDamagedLines)
        Print(stderr, QStringLiteral("settlements: %1:%2: a damaged fragment that is no record was skipped\n").arg(sFile).arg(iLine));
    Print(stdout, QStringLiteral("%1 record(s) imported from %2, %3 taken over before\n")
                      .arg(Result.iAdded)
                      .arg(sFile)
                      .arg(Result.iAlreadyThere));
    return 0;
}

// Opens the database and hands it to the verb's function. Connection is a local here, so it lasts
// until that function has returned.
int Run(const TCommandLine &Line)
{
    // The stored connection is looked up only when --db is absent. An empty "--db=" is passed on
    // as it is and does not fall back to it.
    const QString sConnection = Line.Has(QStringLiteral("db")) ? Line.Value(QStringLiteral("db")) : StoredConnectionString();
    TADOConnection Connection;
    Connection.SetLoginPrompt(false);
    Connection.SetConnectionString(sConnection);
    Connection.Open();
    if (Line.sVerb == QLatin1String("report"))
        return RunReport(Line, Connection.Database());
    if (Line.sVerb == QLatin1String("resolve"))
        return RunResolve(Line, Connection.Database());
    // main has already refused unknown verbs, so what is left here is import. A new verb needs its
    // own test above this line as well as an entry in main's list.
    return RunImport(Line, Connection.Database());
}

// A PDF needs the GUI side of Qt (fonts, painting), and there may be no display in a back office's
// shell: then it is drawn offscreen.
std::unique_ptr<QCoreApplication> MakeApplication(int &argc, char **argv, bool bPdf)
{
    // Text and CSV need no fonts or painting, so they run without any display platform. argc is
    // taken by reference because Qt keeps using main's own variable for as long as the application
    // lives.
    if (!bPdf)
        return std::make_unique<QCoreApplication>(argc, argv);
    // Qt chooses its platform while QApplication is being constructed, so the variable must be set
    // before that. A platform the user has set is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

} // namespace

int main(int argc, char **argv)
{
    // Copied before the application object exists, because QApplication may remove options it
    // knows from argv.
    QStringList lstArgs;
    for (int i = 0; i < argc; ++i)
        lstArgs << QString::fromLocal8Bit(argv[i]);
    try {
        // Parsing comes first since MakeApplication has to know whether --pdf was given, and help
        // or a usage error then needs no Qt application at all.
        const TCommandLine Line = ParseCommandLine(lstArgs);
        // The whole line has been parsed by now, so --help next to an unknown option still ends as
        // a usage error.
        if (Line.Has(QStringLiteral("help"))) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!QStringList{"report", "resolve", "import"}.contains(Line.sVerb))
            throw EUsage(Line.sVerb.isEmpty() ? QStringLiteral("no verb given (report, resolve or import)")
                                              : QStringLiteral("unknown verb \"%1\"").arg(Line.sVerb));
        // Not used by name again, but it has to live until Run returns: TemplatePath and the PDF
        // drawing depend on it.
        const auto App = MakeApplication(argc, argv, Line.Has(QStringLiteral("pdf")));
        return Run(Line);
    } catch (const EUsage &e) {
        // This handler must stand before the one for Exception, its base class, which would
        // otherwise catch usage errors too and drop the hint.
        Print(stderr, QStringLiteral("settlements: %1 (see settlements --help)\n").arg(e.Message()));
    } catch (const Exception &e) {
        Print(stderr, QStringLiteral("settlements: %1\n").arg(e.Message()));
    }
    // Reached only from the handlers above; the normal paths have returned their own status.
    return kExitError;
}

// The settlements tool's day sheet and its resolve, as a real process over real SQLite ledgers: one
// ledger per case, written as the tills write it, or by hand where a till never would (a time or a
// state the tool cannot read). Runs with TZ=America/New_York, so a local day is not a UTC day.
#include "tests/ledger/settlements_tool.h"
#include "tests/support/hive.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

enum TLedgerCase {
    lcYesterdayOpen,     // an attempt left unanswered on the 15th, an accepted one on the 16th
    lcYesterdayOpenNow,  // the same, yesterday and today by the clock
    lcYesterdayResolved, // the attempt of the 15th resolved as taken on the 16th
    lcUnreadable,        // beside a sound row, one whose time and one whose state cannot be read
    lcFormulas,          // text fields a spreadsheet would run as formulas
    lcNoteBreaks,        // a resolution note with line breaks that look like attempt lines
    lcTaxWithoutAmount,  // two tax settlements, one of them without an amount
};

const char *const kDay = "2026-12-16";

// Values are bound by position, one for each question mark. A failing QVERIFY2 returns from this
// helper only: the test is marked as failed, but the caller still goes on to its next step.
void Exec(QSqlDatabase &Database, const QString &sStatement, const QVariantList &Values = {})
{
    QSqlQuery Query(Database);
    QVERIFY2(Query.prepare(sStatement), qPrintable(Query.lastError().text()));
    for (const QVariant &Value : Values)
        Query.addBindValue(Value);
    QVERIFY2(Query.exec(), qPrintable(Query.lastError().text()));
}

// A row written by hand, as no till would write it; the table's checks are off for it.
void InsertByHand(QSqlDatabase &Database, const QString &sTime, const QString &sState, const QVariant &Amount,
                  const QString &sReference, const QString &sOperation = QStringLiteral("capture"))
{
    Exec(Database, QStringLiteral("PRAGMA ignore_check_constraints = ON"));
    // The reply and resolution columns are not named, so they take the defaults of the table.
    // Amount is in whole cents, 1500 for 15.00, and an empty QVariant is stored as NULL.
    Exec(Database,
         QStringLiteral("INSERT INTO trevalise_settlements (time_utc, till, os_user, reference, operation, amount_cents, "
                        "last4, settlement_sha256, items_sha256, state) VALUES (?, 'till-c', 'dora', ?, ?, ?, '7777', '', '', ?)"),
         {sTime, sReference, sOperation, Amount, sState});
    Exec(Database, QStringLiteral("PRAGMA ignore_check_constraints = OFF"));
}

// Each ClaimAttempt sets till, user and clock before it claims, and its row id goes straight to
// Complete with the answer. On return the ledger still stands on till-b, bob and Today, and a
// Resolve that follows works with these settings.
void WriteYesterday(TSettlementLedger &Ledger, const QDateTime &Yesterday, const QDateTime &Today)
{
    Ledger.Complete(ClaimAttempt(Ledger, "till-a", "alice", Yesterday, CaptureKey(QStringLiteral("Order #1003"), 40, QStringLiteral("3333"))),
                    lsUnanswered, QString(), QString());
    Ledger.Complete(ClaimAttempt(Ledger, "till-b", "bob", Today, CaptureKey(QStringLiteral("Order #2001"), 27.9, QStringLiteral("1111"))),
                    lsAccepted, QStringLiteral("0"), QStringLiteral("Approved"));
}

// Fills one new ledger before the tool is started on it. Times, amounts, names and card endings
// come back literally in the expected lines of reports_data, so a change here has to be made there
// as well.
void WriteCase(TLedgerCase Case, QSqlDatabase &Database, TSettlementLedger &Ledger)
{
    // The local hours follow from New York winter time, five hours behind UTC. The text report is
    // expected to show 11:00 and 10:00, the CSV 16:00 and 15:00 with a Z.
    const QDateTime Yesterday = UtcTime("2026-12-15T16:00:00Z"); // 11:00 local
    const QDateTime Today = UtcTime("2026-12-16T15:00:00Z");     // 10:00 local
    switch (Case) {
    case lcYesterdayOpen:
        WriteYesterday(Ledger, Yesterday, Today);
        break;
    case lcYesterdayOpenNow: {
        // The report of this case runs without --date, so the rows must move with the real clock.
        // Noon puts the open attempt well inside yesterday's local day, whatever the hour of the
        // test run.
        const QDateTime Now = QDateTime::currentDateTimeUtc();
        WriteYesterday(Ledger, QDateTime(QDate::currentDate().addDays(-1), QTime(12, 0)).toUTC(),
                       Now.addSecs(-3600).date() == Now.date() ? Now.addSecs(-3600) : Now);
        break;
    }
    case lcYesterdayResolved:
        WriteYesterday(Ledger, Yesterday, Today);
        Ledger.SetClock([Today] { return Today; });
        // Resolve finds attempts by their reference: the ledger is on till-b by now, yet the
        // attempt that till-a left open is the one closed.
        Ledger.Resolve(QStringLiteral("Order #1003"), lrTaken, QString(), QString(), QStringLiteral("seen in the panel"));
        break;
    case lcUnreadable:
        Ledger.Complete(ClaimAttempt(Ledger, "till-b", "bob", Today, CaptureKey(QStringLiteral("Order #2001"), 27.9, QStringLiteral("1111"))),
                        lsAccepted, QStringLiteral("0"), QStringLiteral("Approved"));
        // Row ids follow the order of insertion, so these become rows 2 and 3, the numbers the
        // report is expected to name. One has a good state with an unreadable time, the other a
        // good time with an unknown state, so each problem is seen alone.
        InsertByHand(Database, QStringLiteral("16/12/2026 10:00"), QStringLiteral("accepted"), 1500, QStringLiteral("Order #2002"));
        InsertByHand(Database, QStringLiteral("2026-12-16T16:00:00.000Z"), QStringLiteral("lost"), 990, QStringLiteral("Order #2003"));
        break;
    case lcFormulas:
        // Several text fields are tried at once: a plus in the till, an at sign in the user, an
        // equals sign in the reference and a minus in the reply code. The quotes and the comma in
        // the reference also force the CSV field into quotes.
        Ledger.Complete(ClaimAttempt(Ledger, "+till", "@bob", Today,
                                     CaptureKey(QStringLiteral("=HYPERLINK(\"http://x.example\",\"pay\")"), 12, QStringLiteral("1234"))),
                        lsRefused, QStringLiteral("-1"), QStringLiteral("Declined"));
        // Claims a minute apart give the rows a definite order by time, 15:00, 15:01 and 15:02,
        // which is the order the expected lines are looked for.
        Ledger.Complete(ClaimAttempt(Ledger, "till-a", "alice", Today.addSecs(60),
                                     CaptureKey(QStringLiteral("\tOrder #3"), 5, QStringLiteral("5678"), QStringLiteral("refund"))),
                        lsAccepted, QStringLiteral("0"), QStringLiteral("Approved"));
        Ledger.Complete(ClaimAttempt(Ledger, "till-a", "alice", Today.addSecs(120),
                                     CaptureKey(QStringLiteral("-2+3"), 7, QStringLiteral("5678"))),
                        lsAccepted, QStringLiteral("0"), QStringLiteral("Approved"));
        break;
    case lcNoteBreaks:
        Ledger.Complete(ClaimAttempt(Ledger, "till-a", "alice", Today, CaptureKey(QStringLiteral("Order #2004"), 40, QStringLiteral("3333"))),
                        lsUnanswered, QString(), QString());
        // Ten minutes after the claim, so the report can show 10:10 as the time of the resolution
        // beside 10:00 for the attempt.
        Ledger.SetClock([Today] { return Today.addSecs(600); });
        // Printed raw, this note would put a false attempt of 99.00 and a false order heading on
        // the sheet. It uses both a bare line feed and a carriage return with line feed, because
        // both must be made harmless.
        Ledger.Resolve(QStringLiteral("Order #2004"), lrNotTaken, QString(), QString(),
                       QStringLiteral("not in the panel\n  2026-12-16 10:05  till-x      capture                       99.00  "
                                      "card 9999  accepted\r\nOrder #9999"));
        break;
    // The table is made before the first claim, since a plain CREATE TABLE fails once a table of
    // that name exists. The cases above create none themselves, so there the ledger provides it.
    case lcTaxWithoutAmount:
        // A ledger whose tax rows may go without an amount (the tax was not known).
        Exec(Database, QStringLiteral("CREATE TABLE trevalise_settlements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "time_utc VARCHAR(24) NOT NULL, till VARCHAR(64) NOT NULL, os_user VARCHAR(128) NOT NULL, "
                                      "reference VARCHAR(255) NOT NULL, operation VARCHAR(32) NOT NULL, amount_cents BIGINT, "
                                      "last4 VARCHAR(4) NOT NULL, settlement_sha256 VARCHAR(64) NOT NULL, items_sha256 "
                                      "VARCHAR(64) NOT NULL, state VARCHAR(10) NOT NULL, reply_code VARCHAR(32) NOT NULL DEFAULT "
                                      "'', reply_message VARCHAR(1000) NOT NULL DEFAULT '', resolution VARCHAR(10) NOT NULL "
                                      "DEFAULT '', resolved_at VARCHAR(24) NOT NULL DEFAULT '', resolved_by VARCHAR(128) NOT "
                                      "NULL DEFAULT '', resolution_note VARCHAR(1000) NOT NULL DEFAULT '')"));
        // The braces fill the key in the same order as CaptureKey does: reference, operation,
        // amount, last four digits, settlement hash, items hash. The card digits and the
        // settlement hash stay empty here.
        Ledger.Complete(ClaimAttempt(Ledger, "till-a", "alice", Today,
                                     {QStringLiteral("Order #2005"), QStringLiteral("tax authorizeandcapture"), 2.3, QString(),
                                      QString(), LedgerSha256Hex(QStringLiteral("items"))}),
                        lsAccepted, QStringLiteral("0"), QStringLiteral("Tax recorded"));
        // The empty QVariant becomes a NULL amount. With the 2.30 of the row above, the sheet must
        // count two tax settlements but add up only one.
        InsertByHand(Database, QStringLiteral("2026-12-16T15:30:00.000Z"), QStringLiteral("accepted"), QVariant(),
                     QStringLiteral("Order #2006"), QStringLiteral("tax authorizeandcapture"));
        break;
    }
}

// Only the line feed is cut off, so a CSV line keeps its carriage return, and a text that ends in
// a line feed yields one empty last element. The expected CSV lines are written to match both.
QStringList Lines(const QString &sText)
{
    return sText.split(u'\n');
}

} // namespace

// Qt Test calls initTestCase first and then each test slot, once for each row of its _data
// function where there is one. The tests share the folder, the file counter and the hive file, but
// each case writes a ledger file of its own and so never sees the rows of another.
class TestDaySheet : public QObject {
    Q_OBJECT

    QTemporaryDir fDir;
    // Counts across several tests, which put it into names such as case-3.db, flight-9.db or
    // late-15.db.
    int fCases = 0;

    // A ledger of its own for the case; returns its connection string.
    QString MakeLedger(TLedgerCase Case)
    {
        const QString sDatabase = fDir.filePath(QStringLiteral("case-%1.db").arg(++fCases));
        // WithLedger has closed its connection when it returns, so the tool later opens a finished
        // file that this process no longer holds open.
        WithLedger(sDatabase, [Case](QSqlDatabase &Database, TSettlementLedger &Ledger) { WriteCase(Case, Database, Ledger); });
        return QStringLiteral("Provider=SQLite;Data Source=") + sDatabase;
    }

    // The tool starts in the temporary folder. A run that takes longer than a minute is killed and
    // comes back with exit status -1, which none of the tests expects.
    TToolRun Run(const QStringList &lstArgs) const { return RunSettlements(fDir.path(), lstArgs); }

    // Sets the request limit the tool reads for its next run. An empty value leaves the key in
    // place without the setting, which is how the default limit is tested.
    void SetRequestTimeoutMs(const QString &sValue)
    {
        QString sHive = QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]\r\n");
        if (!sValue.isEmpty())
            sHive += QStringLiteral("\"RequestTimeoutMs\"=") + HiveString(sValue) + QStringLiteral("\r\n");
        QVERIFY(WriteHiveFile(fDir.filePath(QStringLiteral("machine.reg")), sHive));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fDir.isValid());
        // The tool is started without an environment of its own and so inherits this variable. It
        // must be set before the first run, and it names the folder where SetRequestTimeoutMs puts
        // machine.reg.
        qputenv("TREVALISE_REGISTRY_DIR", fDir.path().toUtf8());
    }

    // Each row names a ledger case, the arguments without --db, and what must come out. Exit
    // status 1 goes with something left to check, 0 with a day that needs nothing; stderr is
    // expected to give the reason only for the CSV rows, as the text report already ends with it.
    void reports_data()
    {
        QTest::addColumn<int>("iCase");
        QTest::addColumn<QStringList>("lstArgs");
        QTest::addColumn<int>("iExit");
        QTest::addColumn<QStringList>("lstOut"); // lines of the output, each exactly
        QTest::addColumn<QStringList>("lstAbsent"); // texts the output must not hold
        QTest::addColumn<QString>("sErr");
        // Shared by the dated report and the one for today. It holds the count and sum of the open
        // attempts only, so the accepted 27.90 must not show up in the 40.00.
        const QString sEarlier = QStringLiteral("! Open from earlier days: 1 attempt(s) for 40.00. Check each order in the web "
                                                "store, then record what it shows with: settlements resolve REFERENCE --taken | --not-taken");
        const QString sYesterdayLine = QStringLiteral("!  2026-12-15 11:00  till-a      capture                       40.00  "
                                                      "card 3333  unanswered, OPEN");
        // The open attempt has to come before the totals and must stay out of them: captured is 1
        // for 27.90, the accepted row alone. The absent text makes sure it is not listed a second
        // time as an open attempt of the day itself.
        QTest::newRow("open attempt of yesterday, first in the text")
            << int(lcYesterdayOpen) << QStringList{"report", "--date", kDay} << 1
            << QStringList{"Settlements 2026-12-16 (all tills)", "", sEarlier, "!   Order #1003", sYesterdayLine, "",
                           "  Captured:               1         27.90", "To check: 1 attempt(s) open from earlier days"}
            << QStringList{"Open attempts: sent"} << "";
        QTest::newRow("open attempt of yesterday, today's report by default")
            << int(lcYesterdayOpenNow) << QStringList{"report"} << 1 << QStringList{sEarlier, "!   Order #1003"}
            << QStringList{} << "";
        // The CSV gives times in UTC and has a net column, 0.00 for the unanswered attempt and
        // 27.90 for the accepted one. The empty string at the end stands for what follows the last
        // line feed.
        QTest::newRow("open attempt of yesterday, first in the CSV")
            << int(lcYesterdayOpen) << QStringList{"report", "--csv", "--date", kDay} << 1
            << QStringList{"time,till,user,reference,operation,amount,last4,state,reply_code,resolution,net,flag\r",
                           "2026-12-15T16:00:00Z,till-a,alice,Order #1003,capture,40.00,3333,unanswered,,,0.00,open from an earlier day\r",
                           "2026-12-16T15:00:00Z,till-b,bob,Order #2001,capture,27.90,1111,accepted,0,,27.90,\r", ""}
            << QStringList{} << "settlements: exit status 1: 1 attempt(s) open from earlier days\n";
        // With --till the open attempt of till-a is outside the report, so it neither appears nor
        // raises the exit status, though it is still open in the ledger.
        QTest::newRow("open attempt of yesterday, of another till")
            << int(lcYesterdayOpen) << QStringList{"report", "--date", kDay, "--till", "till-b"} << 0
            << QStringList{"Settlements 2026-12-16 (till till-b)", "Nothing needs checking."}
            << QStringList{"Order #1003", "Open from earlier days"} << "";
        QTest::newRow("attempt of yesterday resolved")
            << int(lcYesterdayResolved) << QStringList{"report", "--date", kDay} << 0 << QStringList{"Nothing needs checking."}
            << QStringList{"Order #1003", "Open from earlier days"} << "";
        // Unreadable rows are listed with their raw values and left out of the sums: captured
        // stays at 1 for 27.90 although row 2 holds 15.00 and calls itself accepted. They alone
        // raise the exit status to 1.
        QTest::newRow("rows that cannot be read, listed")
            << int(lcUnreadable) << QStringList{"report", "--date", kDay} << 1
            << QStringList{"Rows that cannot be read: 2 (they are not in the totals; check them in the database)",
                           "  row 2: the time \"16/12/2026 10:00\" cannot be read (time 16/12/2026 10:00, till till-c, "
                           "Order #2002, capture, 15.00, state accepted)",
                           "  row 3: the state \"lost\" is unknown (time 2026-12-16T16:00:00.000Z, till till-c, Order #2003, "
                           "capture, 9.90, state lost)",
                           "  Captured:               1         27.90",
                           "To check: 2 row(s) that cannot be read"}
            << QStringList{} << "";
        // An unreadable row keeps its stored time text and gets an empty net. The reason stands in
        // the flag column, with the quotes inside it doubled as CSV requires.
        QTest::newRow("rows that cannot be read, in the CSV")
            << int(lcUnreadable) << QStringList{"report", "--csv", "--date", kDay} << 1
            << QStringList{"2026-12-16T15:00:00Z,till-b,bob,Order #2001,capture,27.90,1111,accepted,0,,27.90,\r",
                           "16/12/2026 10:00,till-c,dora,Order #2002,capture,15.00,7777,accepted,,,,"
                           "\"cannot be read: the time \"\"16/12/2026 10:00\"\" cannot be read\"\r",
                           "2026-12-16T16:00:00.000Z,till-c,dora,Order #2003,capture,9.90,7777,lost,,,,"
                           "\"cannot be read: the state \"\"lost\"\" is unknown\"\r"}
            << QStringList{} << "settlements: exit status 1: 2 row(s) that cannot be read\n";
        // An apostrophe in front keeps a spreadsheet from running the field. The absent texts look
        // for fields that begin with a raw sign; a comma followed by a minus is not among them,
        // because the net of a refund, -5.00, is a real number and rightly begins that way.
        QTest::newRow("formula-like fields, in the CSV")
            << int(lcFormulas) << QStringList{"report", "--csv", "--date", kDay} << 0
            << QStringList{"2026-12-16T15:00:00Z,'+till,'@bob,\"'=HYPERLINK(\"\"http://x.example\"\",\"\"pay\"\")\",capture,"
                           "12.00,1234,refused,'-1,,0.00,\r",
                           "2026-12-16T15:01:00Z,till-a,alice,'\tOrder #3,refund,5.00,5678,accepted,0,,-5.00,\r",
                           "2026-12-16T15:02:00Z,till-a,alice,'-2+3,capture,7.00,5678,accepted,0,,7.00,\r"}
            << QStringList{",=", ",+", ",@", ",\t"} << "";
        // The expected line holds backslash and letter as visible characters, while the absent
        // texts hold real line feeds. Together they show that the note was kept whole but could
        // not start a line of its own.
        QTest::newRow("note with line breaks, on one line")
            << int(lcNoteBreaks) << QStringList{"report", "--date", kDay} << 0
            << QStringList{"Order #2004",
                           "  2026-12-16 10:00  till-a      capture                       40.00  card 3333  unanswered, "
                           "not-taken (alice 2026-12-16 10:10) note: not in the panel\\n  2026-12-16 10:05  till-x      "
                           "capture                       99.00  card 9999  accepted\\r\\nOrder #9999"}
            << QStringList{"\n  2026-12-16 10:05", "\nOrder #9999"} << "";
        // The missing amount is shown as (none), not as 0.00, and the total says how many rows it
        // lacks: 2 settlements, 2.30 from one of them. It is no reason for exit status 1.
        QTest::newRow("tax settlement without an amount")
            << int(lcTaxWithoutAmount) << QStringList{"report", "--date", kDay} << 0
            << QStringList{"  2026-12-16 10:30  till-c      tax authorizeandcapture      (none)  card 7777  accepted",
                           "  Tax settled:            2          2.30 (1 without an amount)"}
            << QStringList{} << "";
        // Amount and net are both left empty, so the line ends in four empty fields: reply code,
        // resolution, net and flag.
        QTest::newRow("tax settlement without an amount, in the CSV")
            << int(lcTaxWithoutAmount) << QStringList{"report", "--csv", "--date", kDay} << 0
            << QStringList{"2026-12-16T15:30:00Z,till-c,dora,Order #2006,tax authorizeandcapture,,7777,accepted,,,,\r"}
            << QStringList{} << "";
    }

    // Builds the ledger of the row, runs the tool on it once and compares. The exit status is
    // checked last, so that a failure shows the differing text first, which tells more than a
    // number.
    void reports()
    {
        QFETCH(int, iCase);
        QFETCH(QStringList, lstArgs);
        QFETCH(int, iExit);
        QFETCH(QStringList, lstOut);
        QFETCH(QStringList, lstAbsent);
        QFETCH(QString, sErr);
        const TToolRun Result = Run(lstArgs << QStringLiteral("--db") << MakeLedger(TLedgerCase(iCase)));
        // Compared in full, so an unexpected warning on stderr fails the rows that expect none.
        QCOMPARE(Result.sErr, sErr);
        const QStringList lstLines = Lines(Result.sOut);
        // The lines in this order, though others may come between them.
        qsizetype iFrom = 0;
        // Each search starts after the line found before it. A line found at index 4 moves iFrom
        // to 5, so an expected line that stands earlier in the output counts as missing, and one
        // expected twice must be there twice.
        for (const QString &sLine : lstOut) {
            const qsizetype iAt = lstLines.indexOf(sLine, iFrom);
            QVERIFY2(iAt >= 0, qPrintable(QStringLiteral("missing (in order): %1\nin:\n%2").arg(sLine, Result.sOut)));
            iFrom = iAt + 1;
        }
        // Searched in the whole output and not line by line, so that a text with a line feed in
        // it, as in the note case, can match across lines.
        for (const QString &sAbsent : lstAbsent)
            QVERIFY2(!Result.sOut.contains(sAbsent), qPrintable(sAbsent + QStringLiteral("\nin:\n") + Result.sOut));
        QCOMPARE(Result.iExit, iExit);
    }

    // Written all the same when something is open, and stderr says why the exit status is 1.
    void pdfOfADayWithAnOpenAttemptOfYesterday()
    {
        const QString sPdf = fDir.filePath(QStringLiteral("yesterday.pdf"));
        const TToolRun Result = Run({QStringLiteral("report"), QStringLiteral("--pdf=") + sPdf, QStringLiteral("--date"),
                                     QString::fromLatin1(kDay), QStringLiteral("--db"), MakeLedger(lcYesterdayOpen)});
        QCOMPARE(Result.iExit, 1);
        // Only the end of stderr is compared here, unlike in reports, so other messages may come
        // before the reason.
        QVERIFY2(Result.sErr.endsWith(QLatin1String("settlements: exit status 1: 1 attempt(s) open from earlier days\n")),
                 qPrintable(Result.sErr));
        QProcess Reader;
        // The PDF is read back with pdftotext, which has to be installed where the tests run; if
        // it cannot be started, waitForFinished returns false and the test fails. The final dash
        // sends the text to standard output.
        Reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), sPdf, QStringLiteral("-")});
        QVERIFY(Reader.waitForFinished(30000));
        // Layout mode pads the columns with spaces. Simplified turns each run of white space into
        // one space, so the expected texts do not depend on column widths or line ends.
        const QString sText = QString::fromUtf8(Reader.readAllStandardOutput()).simplified();
        for (const char *pExpected : {"Open from earlier days: 1 attempt(s) for 40.00, listed",
                                      "2026-12-15 11:00 till-a alice Order #1003 capture 40.00 3333 unanswered, OPEN OPEN, EARLIER DAY",
                                      "To check: 1 attempt(s) open from earlier days", "Net: 27.90"})
            QVERIFY2(sText.contains(QString::fromUtf8(pExpected)), qPrintable(pExpected + QStringLiteral("\n in \n") + sText));
    }

    // An attempt still in the sent state is protected for the request limit plus a margin of one
    // minute. With the default of 60 s that makes 120 s, so 90 s ago is refused and 180 s ago is
    // resolved.
    void resolveWhileInFlight_data()
    {
        QTest::addColumn<QString>("sLimitMs"); // the deployment setting; empty: not set
        QTest::addColumn<int>("iSentSecondsAgo");
        QTest::addColumn<int>("iState");
        QTest::addColumn<bool>("bRefused");
        QTest::newRow("sent just now, default limit") << QString() << 0 << int(lsSent) << true;
        QTest::newRow("sent 90 s ago, default limit") << QString() << 90 << int(lsSent) << true;
        // A limit of 600 s protects for 660 s, so an attempt 300 s old is still refused, though it
        // would be free under the default.
        QTest::newRow("sent 5 min ago, 10 min limit") << QStringLiteral("600000") << 300 << int(lsSent) << true;
        QTest::newRow("sent 3 min ago, default limit") << QString() << 180 << int(lsSent) << false;
        // A limit of 10 s protects for 70 s, so the same 90 s that are refused under the default
        // are enough here.
        QTest::newRow("sent 90 s ago, 10 s limit") << QStringLiteral("10000") << 90 << int(lsSent) << false;
        // An unanswered attempt is no longer waiting for anything, so its age does not matter and
        // it can be resolved at once.
        QTest::newRow("unanswered just now") << QString() << 0 << int(lsUnanswered) << false;
    }

    void resolveWhileInFlight()
    {
        QFETCH(QString, sLimitMs);
        QFETCH(int, iSentSecondsAgo);
        QFETCH(int, iState);
        QFETCH(bool, bRefused);
        // Set for every row, empty or not, so that no limit of an earlier row is left for this
        // one, even if that row failed before its last line.
        SetRequestTimeoutMs(sLimitMs);
        const QString sDatabase = fDir.filePath(QStringLiteral("flight-%1.db").arg(++fCases));
        const QDateTime Sent = QDateTime::currentDateTimeUtc().addSecs(-iSentSecondsAgo);
        qint64 iRow = 0;
        WithLedger(sDatabase, [&](QSqlDatabase &, TSettlementLedger &Ledger) {
            iRow = ClaimAttempt(Ledger, "till-a", "alice", Sent, CaptureKey(QStringLiteral("Order #4001"), 40, QStringLiteral("3333")));
            // A claim leaves the row in the sent state, so only the unanswered case needs a second
            // step.
            if (iState != lsSent)
                Ledger.Complete(iRow, TLedgerState(iState), QString(), QString());
        });
        const QString sConnection = QStringLiteral("Provider=SQLite;Data Source=") + sDatabase;
        const QStringList lstResolve{QStringLiteral("resolve"), QStringLiteral("Order #4001"), QStringLiteral("--not-taken"),
                                     QStringLiteral("--db"), sConnection};
        const TToolRun First = Run(lstResolve);
        TLedgerResolution Resolution = lrNone;
        if (bRefused) {
            // Must agree with the default the tool uses when the setting is absent.
            const int iLimitMs = sLimitMs.isEmpty() ? 60000 : sLimitMs.toInt();
            QDateTime After = Sent.addMSecs(iLimitMs + 60000);
            // Rounds up to the next full minute, because the message shows only hours and minutes
            // and a cut-off time would be too early. 12:02:15 leaves 15000 ms, so 45000 are added
            // and 12:03 results; a full minute leaves 0, and the outer remainder turns the 60000
            // into 0.
            After = After.addMSecs((60000 - After.toMSecsSinceEpoch() % 60000) % 60000);
            QCOMPARE(First.iExit, 1);
            QCOMPARE(First.sErr, QStringLiteral("settlements: capture of 40.00 (card 3333) for \"Order #4001\" was sent on %1 from "
                                                "till-a and is still waiting for the store's answer; try again after %2 or use "
                                                "--force; nothing was changed\n")
                                     .arg(LedgerLocalTimeText(Sent), After.toLocalTime().toString(QStringLiteral("HH:mm"))));
            // Reads the row back from the file, since the message alone does not prove that
            // nothing was changed.
            WithLedger(sDatabase, [&](QSqlDatabase &, TSettlementLedger &Ledger) { Resolution = Ledger.Row(iRow).Resolution; });
            QCOMPARE(Resolution, lrNone);
            // The same command with --force must go through while the attempt is still protected,
            // which shows that the time was the only obstacle.
            const TToolRun Forced = Run(lstResolve + QStringList{QStringLiteral("--force")});
            QVERIFY2(Forced.iExit == 0, qPrintable(Forced.sErr));
            QCOMPARE(Forced.sOut, QStringLiteral("1 open attempt(s) of \"Order #4001\" resolved as not-taken\n"));
        } else {
            QVERIFY2(First.iExit == 0, qPrintable(First.sErr));
            QCOMPARE(First.sOut, QStringLiteral("1 open attempt(s) of \"Order #4001\" resolved as not-taken\n"));
        }
        // Both branches end here: whether at the first try or by force, the row must now be
        // resolved as not-taken.
        WithLedger(sDatabase, [&](QSqlDatabase &, TSettlementLedger &Ledger) { Resolution = Ledger.Row(iRow).Resolution; });
        QCOMPARE(Resolution, lrNotTaken);
        SetRequestTimeoutMs(QString());
    }

    // What resolve relies on when a till claims an attempt between its check and its update: the
    // update itself leaves an attempt sent after the limit's start alone.
    void resolveLeavesALaterSentAttemptAlone()
    {
        WithLedger(fDir.filePath(QStringLiteral("between.db")), [](QSqlDatabase &, TSettlementLedger &Ledger) {
            const TLedgerKey Key = CaptureKey(QStringLiteral("Order #4002"), 40, QStringLiteral("3333"));
            const qint64 iOld = ClaimAttempt(Ledger, "till-a", "alice", "2026-12-16T15:00:00Z", Key);
            // The three attempts differ in their card digits, which go into the key and its
            // settlement hash, so each is claimed as a separate attempt on the same order.
            const qint64 iUnanswered = ClaimAttempt(Ledger, "till-a", "alice", "2026-12-16T15:10:00Z",
                                                    CaptureKey(QStringLiteral("Order #4002"), 40, QStringLiteral("4444")));
            Ledger.Complete(iUnanswered, lsUnanswered, QString(), QString());
            const qint64 iNew = ClaimAttempt(Ledger, "till-b", "bob", "2026-12-16T15:10:00Z",
                                             CaptureKey(QStringLiteral("Order #4002"), 40, QStringLiteral("5555")));
            // The last argument is the limit, 15:05. The attempt sent at 15:00 is resolved for its
            // age and the one of 15:10 because it is unanswered; the other of 15:10 is still sent
            // and later than the limit, so the count is 2.
            QCOMPARE(Ledger.Resolve(QStringLiteral("Order #4002"), lrNotTaken, QString(), QString(), QString(),
                                    UtcTime("2026-12-16T15:05:00Z")),
                     2);
            QCOMPARE(Ledger.Row(iOld).Resolution, lrNotTaken);
            QCOMPARE(Ledger.Row(iUnanswered).Resolution, lrNotTaken);
            QCOMPARE(Ledger.Row(iNew).Resolution, lrNone);
        });
    }

    // Covers a resolution by hand that the store's later answer contradicts. The totals follow the
    // store: an acceptance counts 40.00 as captured despite not-taken, and a refusal counts
    // nothing despite taken or continued.
    void lateAnswerAfterResolution_data()
    {
        QTest::addColumn<int>("iResolution");
        QTest::addColumn<int>("iAnswer");
        QTest::addColumn<QString>("sFlag");
        QTest::addColumn<QString>("sCaptured"); // the store's answer counts
        QTest::newRow("resolved not-taken, then accepted")
            << int(lrNotTaken) << int(lsAccepted) << "CHECK: resolved not-taken, but the store accepted it afterwards"
            << "  Captured:               1         40.00";
        QTest::newRow("resolved taken, then refused")
            << int(lrTaken) << int(lsRefused) << "CHECK: resolved taken, but the store refused it afterwards"
            << "  Captured:               0          0.00";
        QTest::newRow("continued by hand, then refused")
            << int(lrContinued) << int(lsRefused) << "CHECK: continued by hand, but the store refused it afterwards"
            << "  Captured:               0          0.00";
    }

    void lateAnswerAfterResolution()
    {
        QFETCH(int, iResolution);
        QFETCH(int, iAnswer);
        QFETCH(QString, sFlag);
        QFETCH(QString, sCaptured);
        const QString sDatabase = fDir.filePath(QStringLiteral("late-%1.db").arg(++fCases));
        WithLedger(sDatabase, [&](QSqlDatabase &, TSettlementLedger &Ledger) {
            const qint64 iRow = ClaimAttempt(Ledger, "till-a", "alice", "2026-12-16T15:00:00Z",
                                             CaptureKey(QStringLiteral("Order #5001"), 40, QStringLiteral("3333")));
            // Half a minute after the claim, so the resolution comes later than the sending but
            // while the row still has no answer.
            Ledger.SetClock([] { return UtcTime("2026-12-16T15:00:30Z"); });
            // Continuing is recorded on one row by its id, while the other resolutions go by the
            // order's reference.
            if (iResolution == lrContinued)
                Ledger.RecordContinued(iRow);
            else
                Ledger.Resolve(QStringLiteral("Order #5001"), TLedgerResolution(iResolution), QString(), QString(), QString());
            // The till's answer comes after all, and is kept in the row.
            Ledger.Complete(iRow, TLedgerState(iAnswer), iAnswer == lsAccepted ? QStringLiteral("0") : QStringLiteral("5"),
                            QStringLiteral("late"));
            // State and resolution are kept side by side: the late answer replaces the state but
            // does not wipe out the resolution. The contradiction the report flags can only be
            // seen because both survive.
            const TLedgerRow Row = Ledger.Row(iRow);
            QCOMPARE(int(Row.State), iAnswer);
            QCOMPARE(int(Row.Resolution), iResolution);
        });
        const QString sConnection = QStringLiteral("Provider=SQLite;Data Source=") + sDatabase;
        const TToolRun Text = Run({QStringLiteral("report"), QStringLiteral("--date"), QString::fromLatin1(kDay),
                                   QStringLiteral("--db"), sConnection});
        QCOMPARE(Text.iExit, 1);
        // The space before and the line feed after pin the flag to the end of its line.
        QVERIFY2(Text.sOut.contains(u' ' + sFlag + u'\n'), qPrintable(Text.sOut));
        QVERIFY2(Lines(Text.sOut).contains(sCaptured), qPrintable(Text.sOut));
        QVERIFY2(Text.sOut.endsWith(QLatin1String("To check: 1 answer(s) that contradict their resolution\n")), qPrintable(Text.sOut));
        const TToolRun Csv = Run({QStringLiteral("report"), QStringLiteral("--csv"), QStringLiteral("--date"),
                                  QString::fromLatin1(kDay), QStringLiteral("--db"), sConnection});
        // Each of these flags contains a comma, so the CSV has to put it in quotes; being the last
        // column, it is followed directly by the line end.
        QVERIFY2(Csv.sOut.contains(QStringLiteral(",\"%1\"\r\n").arg(sFlag)), qPrintable(Csv.sOut));
        QCOMPARE(Csv.sErr, QStringLiteral("settlements: exit status 1: 1 answer(s) that contradict their resolution\n"));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDaySheet)
#include "tst_daysheet.moc"

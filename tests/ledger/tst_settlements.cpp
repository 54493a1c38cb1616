// The settlements tool as a real process over a real SQLite ledger: a day of two tills with
// accepted, refused, unanswered and resolved attempts as text, CSV and PDF, its exit status, resolve
// and import. Runs with TZ=America/New_York, so a local day is not a UTC day.
#include "tests/ledger/settlements_tool.h"
#include "tests/support/hive.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString Hash(const QString &sText)
{
    return LedgerSha256Hex(sText);
}

// The operation defaults to a capture. BuildDay passes "refund" for Order #1004, and the retry
// check relies on the default to rebuild the same key for Order #1003.
TLedgerKey Capture(const QString &sReference, double dAmount, const QString &sLast4,
                   const QString &sOperation = QStringLiteral("capture"))
{
    return CaptureKey(sReference, dAmount, sLast4, sOperation);
}

} // namespace

// The slots share one folder and one database, and Qt Test runs them in declaration order. The
// report tests need Order #1003 still open, so they must stay above
// resolveWithTheStoredConnection, which closes it. A new slot that changes an attempt of
// 2026-12-15 belongs below the reports, or their exact sums no longer match.
class TestSettlements : public QObject {
    Q_OBJECT

    QTemporaryDir fDir;
    // Plain path of the SQLite file, for the connections this process opens itself through the
    // QSQLITE driver.
    QString fDatabase;
    // The same file written as a provider connection string, the form that --db and the registry
    // value take.
    QString fConnection;

    TToolRun Run(const QStringList &lstArgs) const { return RunSettlements(fDir.path(), lstArgs); }

    // Returns the id of the claimed attempt, which Complete or RecordContinued then needs. An
    // attempt whose id is never passed to either stays in the state "sent".
    static qint64 Attempt(TSettlementLedger &Ledger, const char *pTill, const char *pUser, const char *pTime,
                          const TLedgerKey &Key)
    {
        return ClaimAttempt(Ledger, pTill, pUser, pTime, Key);
    }

    // Fills the ledger directly, without the tool, so the reports are checked against data the
    // tool did not write. Nine attempts are made, eight of them on the local 15th. A failing
    // QVERIFY here leaves only this function, but it marks initTestCase as failed, and Qt Test
    // then skips the test slots.
    void BuildDay()
    {
        const QString sName = QStringLiteral("fixture");
        {
            // The inner block destroys the ledger and the connection handle before removeDatabase
            // is called. Qt warns that a connection is still in use if a handle outlives its
            // removal.
            QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sName);
            Database.setDatabaseName(fDatabase);
            QVERIFY(Database.open());
            TSettlementLedger Ledger(Database);
            // The evening before, local time, though already the 15th in UTC: not part of the day.
            Ledger.Complete(Attempt(Ledger, "till-a", "alice", "2026-12-15T04:30:00Z", Capture("Order #0999", 99, "9999")),
                            lsAccepted, "0", "Approved");
            // New York is five hours behind UTC in December, so 14:12:03Z appears as 09:12 in the
            // text report, while the CSV keeps the UTC time.
            Ledger.Complete(Attempt(Ledger, "till-a", "alice", "2026-12-15T14:12:03Z", Capture("Order #1001", 27.9, "1111")),
                            lsAccepted, "0", "Approved");
            // A tax record has no card, so two text fields of this key stay empty and the hash
            // covers the items. Its 2.30 is summed under "Tax settled" and kept out of the net:
            // till-a nets 27.90 + 5.00 = 32.90, not 35.20.
            TLedgerKey Tax{QStringLiteral("Order #1001"), QStringLiteral("tax authorizeandcapture"), 2.3, QString(), QString(),
                           Hash(QStringLiteral("items Order #1001"))};
            Ledger.Complete(Attempt(Ledger, "till-a", "alice", "2026-12-15T14:12:09Z", Tax), lsAccepted, "0", "Tax recorded");
            // One key serves two attempts. After the refusal the same request may be claimed
            // again, and both rows stay in the ledger: 15.00 counts once under "Refused" and once
            // under "Captured".
            const TLedgerKey Refused = Capture("Order #1002", 15, "2222");
            Ledger.Complete(Attempt(Ledger, "till-b", "bob", "2026-12-15T15:00:00Z", Refused), lsRefused, "5", "Declined");
            Ledger.Complete(Attempt(Ledger, "till-b", "bob", "2026-12-15T15:05:00Z", Refused), lsAccepted, "0", "Approved");
            // Left without an answer and without a resolution. This is the one open attempt of the
            // day, and it alone causes exit status 1 in the reports that cover till-a.
            Ledger.Complete(Attempt(Ledger, "till-a", "alice", "2026-12-15T16:00:00Z", Capture("Order #1003", 40, "3333")),
                            lsUnanswered, QString(), QString());
            // This refund gets no answer either, but it is resolved below, so it is not reported
            // as open.
            Ledger.Complete(Attempt(Ledger, "till-b", "bob", "2026-12-15T16:30:00Z", Capture("Order #1004", 12.5, "4444", "refund")),
                            lsUnanswered, QString(), QString());
            // User and clock must be set before Resolve, since the report names who resolved the
            // attempt and when: 18:00Z becomes "carol 2026-12-15 13:00".
            Ledger.SetUser(QStringLiteral("carol"));
            Ledger.SetClock([] { return UtcTime("2026-12-15T18:00:00Z"); });
            // Resolved as taken, the unanswered refund counts as if accepted: till-b nets 15.00 +
            // 10.00 - 12.50 = 12.50.
            Ledger.Resolve(QStringLiteral("Order #1004"), lrTaken, QString(), QString(), QStringLiteral("seen in the panel"));
            // The comma and the quotes in this reference force CSV quoting: the field is wrapped
            // in quotes and each inner quote is doubled. The attempt is never completed, so its
            // state stays "sent".
            const qint64 iContinued = Attempt(Ledger, "till-a", "alice", "2026-12-15T17:00:00Z", Capture("Smith, \"Jr\"", 5, "5555"));
            // The clock moves on a minute after the claim, so that the report can show the claim
            // at 12:00 and the continuation at 12:01 as two separate times.
            Ledger.SetClock([] { return UtcTime("2026-12-15T17:01:00Z"); });
            // Continuing by hand counts as captured money: the 5.00 appears both in "Captured" and
            // in "Continued by hand", and the attempt is no longer open.
            Ledger.RecordContinued(iContinued);
            // Late in the evening, local time: already the 16th in UTC, still the 15th here.
            Ledger.Complete(Attempt(Ledger, "till-b", "bob", "2026-12-16T04:30:00Z", Capture("Order #1006", 10, "6666")),
                            lsAccepted, "0", "Approved");
        }
        // Runs after the block above has closed, when no handle to the connection is left.
        QSqlDatabase::removeDatabase(sName);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fDir.isValid());
        // Both paths must be set before BuildDay, which opens fDatabase.
        fDatabase = fDir.filePath(QStringLiteral("rms.db"));
        fConnection = QStringLiteral("Provider=SQLite;Data Source=") + fDatabase;
        // Child processes inherit this variable. It points at the test's own folder, where
        // resolveWithTheStoredConnection later writes user.reg, so the settings of the account
        // running the test stay out of play.
        qputenv("TREVALISE_REGISTRY_DIR", fDir.path().toUtf8());
        BuildDay();
    }

    // Compares the whole output, so a change in spacing, order or wording fails here. The open
    // attempt is listed once, in the block at the top, and the remaining attempts are grouped by
    // reference in order of time.
    void reportTextOfTheDay()
    {
        const TToolRun Result = Run({QStringLiteral("report"), QStringLiteral("--date"), QStringLiteral("2026-12-15"),
                                 QStringLiteral("--db"), fConnection});
        // Checked first, so that a tool that failed shows its complaint rather than a long text
        // difference. It is empty even though the exit status is 1, because the text report gives
        // the reason in its own last line.
        QCOMPARE(Result.sErr, QString());
        // The store totals are the sums of the tills: captured 32.90 + 25.00 = 57.90, less the
        // refund of 12.50 gives 45.40. The 40.00 of the open Order #1003 enters no amount and is
        // only counted under "Open attempts".
        QCOMPARE(Result.sOut, QStringLiteral(
                                  "Settlements 2026-12-15 (all tills)\n"
                                  "\n"
                                  "Open attempts: sent, and no answer came. Check each order in the web store, then record what it shows with: "
                                  "settlements resolve REFERENCE --taken | --not-taken\n"
                                  "  Order #1003\n"
                                  "  2026-12-15 11:00  till-a      capture                       40.00  card 3333  unanswered, OPEN\n"
                                  "\n"
                                  "Order #1001\n"
                                  "  2026-12-15 09:12  till-a      capture                       27.90  card 1111  accepted [reply 0]\n"
                                  "  2026-12-15 09:12  till-a      tax authorizeandcapture        2.30             accepted [reply 0]\n"
                                  "Order #1002\n"
                                  "  2026-12-15 10:00  till-b      capture                       15.00  card 2222  refused [reply 5]\n"
                                  "  2026-12-15 10:05  till-b      capture                       15.00  card 2222  accepted [reply 0]\n"
                                  "Order #1004\n"
                                  "  2026-12-15 11:30  till-b      refund                        12.50  card 4444  unanswered, taken (carol "
                                  "2026-12-15 13:00) note: seen in the panel\n"
                                  "Smith, \"Jr\"\n"
                                  "  2026-12-15 12:00  till-a      capture                        5.00  card 5555  sent, continued (alice "
                                  "2026-12-15 12:01)\n"
                                  "Order #1006\n"
                                  "  2026-12-15 23:30  till-b      capture                       10.00  card 6666  accepted [reply 0]\n"
                                  "\n"
                                  "Totals (accepted, or resolved as taken or continued; a late answer of the store counts over a resolution)\n"
                                  "Till till-a\n"
                                  "  Captured:               2         32.90\n"
                                  "  Refunded:               0          0.00\n"
                                  "  Net:                              32.90\n"
                                  "  Tax settled:            1          2.30\n"
                                  "  Tax refunded:           0          0.00\n"
                                  "  Refused:                0          0.00\n"
                                  "  Continued by hand:      1          5.00\n"
                                  "  Open attempts:          1\n"
                                  "Till till-b\n"
                                  "  Captured:               2         25.00\n"
                                  "  Refunded:               1         12.50\n"
                                  "  Net:                              12.50\n"
                                  "  Tax settled:            0          0.00\n"
                                  "  Tax refunded:           0          0.00\n"
                                  "  Refused:                1         15.00\n"
                                  "    5 Declined: 1\n"
                                  "  Continued by hand:      0          0.00\n"
                                  "  Open attempts:          0\n"
                                  "Store\n"
                                  "  Captured:               4         57.90\n"
                                  "  Refunded:               1         12.50\n"
                                  "  Net:                              45.40\n"
                                  "  Tax settled:            1          2.30\n"
                                  "  Tax refunded:           0          0.00\n"
                                  "  Refused:                1         15.00\n"
                                  "    5 Declined: 1\n"
                                  "  Continued by hand:      1          5.00\n"
                                  "  Open attempts:          1\n"
                                  "To check: 1 attempt(s) of the period open\n"));
        QCOMPARE(Result.iExit, 1); // Order #1003 is open
    }

    void reportCsv_data()
    {
        QTest::addColumn<QStringList>("lstArgs");
        QTest::addColumn<QString>("sExpected");
        QTest::addColumn<int>("iExit");
        QTest::addColumn<QString>("sErr");
        // Lines end in CR LF, the header included. The last column, flag, is empty in the rows
        // expected below, hence their trailing comma.
        const QString sHeader = QStringLiteral("time,till,user,reference,operation,amount,last4,state,reply_code,resolution,net,flag\r\n");
        // The net column carries the sign: a taken refund is -12.50, refused and open attempts are
        // 0.00, and the tax row leaves it empty. The column adds up to 45.40, the store net of the
        // text report. The reason for status 1 goes to stderr, which keeps the CSV itself
        // parseable.
        QTest::newRow("the day, both tills")
            << QStringList{"report", "--csv", "--date=2026-12-15"}
            << sHeader + QStringLiteral("2026-12-15T14:12:03Z,till-a,alice,Order #1001,capture,27.90,1111,accepted,0,,27.90,\r\n"
                                        "2026-12-15T14:12:09Z,till-a,alice,Order #1001,tax authorizeandcapture,2.30,,accepted,0,,,\r\n"
                                        "2026-12-15T15:00:00Z,till-b,bob,Order #1002,capture,15.00,2222,refused,5,,0.00,\r\n"
                                        "2026-12-15T15:05:00Z,till-b,bob,Order #1002,capture,15.00,2222,accepted,0,,15.00,\r\n"
                                        "2026-12-15T16:00:00Z,till-a,alice,Order #1003,capture,40.00,3333,unanswered,,,0.00,\r\n"
                                        "2026-12-15T16:30:00Z,till-b,bob,Order #1004,refund,12.50,4444,unanswered,,taken,-12.50,\r\n"
                                        "2026-12-15T17:00:00Z,till-a,alice,\"Smith, \"\"Jr\"\"\",capture,5.00,5555,sent,,continued,5.00,\r\n"
                                        "2026-12-16T04:30:00Z,till-b,bob,Order #1006,capture,10.00,6666,accepted,0,,10.00,\r\n")
            << 1 << "settlements: exit status 1: 1 attempt(s) of the period open\n";
        // Order #1003 belongs to till-a, so with till-b alone nothing is open: the status is 0 and
        // stderr stays empty. The options are also given in mixed order, with --csv between --from
        // and --to.
        QTest::newRow("one till without open attempts")
            << QStringList{"report", "--till", "till-b", "--from", "2026-12-15", "--csv", "--to", "2026-12-15"}
            << sHeader + QStringLiteral("2026-12-15T15:00:00Z,till-b,bob,Order #1002,capture,15.00,2222,refused,5,,0.00,\r\n"
                                        "2026-12-15T15:05:00Z,till-b,bob,Order #1002,capture,15.00,2222,accepted,0,,15.00,\r\n"
                                        "2026-12-15T16:30:00Z,till-b,bob,Order #1004,refund,12.50,4444,unanswered,,taken,-12.50,\r\n"
                                        "2026-12-16T04:30:00Z,till-b,bob,Order #1006,capture,10.00,6666,accepted,0,,10.00,\r\n")
            << 0 << "";
        // Both ends of the range are included. The local 14th ends at 05:00Z on the 15th, so the
        // attempt of 04:30Z falls into this range and not into the day above.
        QTest::newRow("the day before, local")
            << QStringList{"report", "--csv", "--from", "2026-12-13", "--to", "2026-12-14"}
            << sHeader + QStringLiteral("2026-12-15T04:30:00Z,till-a,alice,Order #0999,capture,99.00,9999,accepted,0,,99.00,\r\n")
            << 0 << "";
    }

    void reportCsv()
    {
        QFETCH(QStringList, lstArgs);
        QFETCH(QString, sExpected);
        QFETCH(int, iExit);
        QFETCH(QString, sErr);
        // QFETCH gives a local copy, so appending --db here does not alter the row's own
        // arguments.
        const TToolRun Result = Run(lstArgs << QStringLiteral("--db") << fConnection);
        QCOMPARE(Result.sErr, sErr);
        QCOMPARE(Result.sOut, sExpected);
        QCOMPARE(Result.iExit, iExit);
    }

    // Reads the file back through pdftotext, so the test needs that program on the path. It checks
    // selected phrases, not the layout.
    void reportPdfReadsBack()
    {
        const QString sPdf = fDir.filePath(QStringLiteral("day.pdf"));
        const TToolRun Result = Run({QStringLiteral("report"), QStringLiteral("--pdf=") + sPdf, QStringLiteral("--db"), fConnection,
                                 QStringLiteral("--date"), QStringLiteral("2026-12-15")});
        // Status 1 means that open attempts exist, not that writing failed.
        QVERIFY2(Result.iExit == 1, qPrintable(Result.sErr));
        // Written all the same, and the reason for the exit status is on stderr.
        QVERIFY2(Result.sErr.endsWith(QLatin1String("\nsettlements: exit status 1: 1 attempt(s) of the period open\n"))
                     || Result.sErr == QLatin1String("settlements: exit status 1: 1 attempt(s) of the period open\n"),
                 qPrintable(Result.sErr));
        QProcess Reader;
        Reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), sPdf, QStringLiteral("-")});
        // Also fails when pdftotext could not be started, not only when it runs longer than 30
        // seconds.
        QVERIFY(Reader.waitForFinished(30000));
        // Collapses each run of spaces and line breaks into one space, so the expected phrases
        // below do not depend on column widths.
        const QString sText = QString::fromUtf8(Reader.readAllStandardOutput()).simplified();
        for (const char *pExpected :
             {"Settlements 2026-12-15 (all tills)", "2026-12-15 11:00 till-a alice Order #1003 capture 40.00 3333 unanswered, OPEN",
              "Order #1004 refund 12.50 4444 unanswered, taken (carol 2026-12-15 13:00)", "Smith, \"Jr\"",
              "Captured: 57.90 (4)", "Refunded: 12.50 (1)", "Net: 45.40", "Tax settled: 2.30 (1)", "Open attempts: 1",
              "Refused: 15.00 (1)", "Continued by hand: 5.00 (1)", "To check: 1 attempt(s) of the period open",
              "till-a: captured 32.90 (2), refunded 0.00 (0), net 32.90", "till-b: captured 25.00 (2)", "Page 1 of 1"})
            QVERIFY2(sText.contains(QString::fromUtf8(pExpected)), qPrintable(pExpected + QStringLiteral("\n in \n") + sText));
        // The attempt of the local evening before must stay out of the PDF as well.
        QVERIFY(!sText.contains(QLatin1String("Order #0999")));
    }

    // The stored connection Slipwise uses stands in for --db; resolve closes the open attempt.
    void resolveWithTheStoredConnection()
    {
        // The runs below pass no --db, so the tool has to find the database through this registry
        // value.
        QVERIFY(WriteHiveFile(fDir.filePath(QStringLiteral("user.reg")),
                              QStringLiteral("[HKEY_CURRENT_USER\\Software\\Trevalise Limited\\Qel Sync]\r\n\"Database\"=")
                                  + HiveString(fConnection) + QStringLiteral("\r\n")));
        // Order #1003 was paid with card 3333, so card 9999 matches nothing. The run must change
        // nothing and end with status 1; the next call proves that the attempt is still open.
        const TToolRun Wrong = Run({QStringLiteral("resolve"), QStringLiteral("Order #1003"), QStringLiteral("--not-taken"),
                                QStringLiteral("--last4"), QStringLiteral("9999")});
        QCOMPARE(Wrong.iExit, 1);
        QVERIFY2(Wrong.sErr.contains(QLatin1String("no open attempt")), qPrintable(Wrong.sErr));

        // Options stand on both sides of the reference here, so the parser must find the
        // positional argument between them.
        const TToolRun Resolved = Run({QStringLiteral("resolve"), QStringLiteral("--note"), QStringLiteral("not in the panel"),
                                   QStringLiteral("Order #1003"), QStringLiteral("--not-taken"), QStringLiteral("--operation"),
                                   QStringLiteral("capture")});
        QVERIFY2(Resolved.iExit == 0, qPrintable(Resolved.sErr));
        QCOMPARE(Resolved.sOut, QStringLiteral("1 open attempt(s) of \"Order #1003\" resolved as not-taken\n"));
        // With its only open attempt resolved, the same day now ends with status 0. The row keeps
        // its state "unanswered" and gains the resolution beside it, with a net of 0.00.
        const TToolRun Report = Run({QStringLiteral("report"), QStringLiteral("--csv"), QStringLiteral("--date"), QStringLiteral("2026-12-15")});
        QCOMPARE(Report.iExit, 0);
        QVERIFY(Report.sOut.contains(QLatin1String("Order #1003,capture,40.00,3333,unanswered,,not-taken,0.00,\r\n")));

        // Not taken: a later settle of the same request is sent again.
        const QString sName = QStringLiteral("retry");
        {
            // Opened in a block and under its own name for the same reason as in BuildDay: the
            // handle must be gone before removeDatabase.
            QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sName);
            Database.setDatabaseName(fDatabase);
            QVERIFY(Database.open());
            TSettlementLedger Ledger(Database);
            // The key has to equal the one from BuildDay in reference, amount, card and operation,
            // otherwise this would be a new request and prove nothing about the resolution.
            QCOMPARE(Ledger.Claim(Capture(QStringLiteral("Order #1003"), 40, QStringLiteral("3333"))).Kind, TLedgerClaim::lcSend);
        }
        QSqlDatabase::removeDatabase(sName);
    }

    // Importing the same journal twice must not duplicate its record: the first run reports 1
    // imported and 0 taken over before, the second 0 and 1.
    void importTakesOverOnce()
    {
        const QString sJournal = fDir.filePath(QStringLiteral("settlements.jsonl"));
        QFile File(sJournal);
        QVERIFY(File.open(QIODevice::WriteOnly));
        // A single arg call replaces both %1 markers, so the two hash fields hold the same value.
        // The record is dated the 10th, outside the days the reports cover.
        File.write(QStringLiteral("{\"time\":\"2026-12-10T10:00:00.000Z\",\"reference\":\"Order #900\",\"operation\":\"capture\","
                                  "\"amount\":8.5,\"last4\":\"1234\",\"settlement_sha256\":\"%1\",\"items_sha256\":\"%1\","
                                  "\"reply_code\":\"0\"}\n")
                       .arg(Hash(QStringLiteral("x")))
                       .toUtf8());
        // Closing flushes the buffered line to disk before another process reads the file.
        File.close();
        const QStringList lstArgs{QStringLiteral("import"), sJournal, QStringLiteral("--db"), fConnection};
        const TToolRun First = Run(lstArgs);
        QCOMPARE(First.sOut, QStringLiteral("1 record(s) imported from %1, 0 taken over before\n").arg(sJournal));
        const TToolRun Second = Run(lstArgs);
        QCOMPARE(Second.sOut, QStringLiteral("0 record(s) imported from %1, 1 taken over before\n").arg(sJournal));
        QCOMPARE(Second.iExit, 0);
    }

    void badCommandLinesSayWhy_data()
    {
        QTest::addColumn<QStringList>("lstArgs");
        QTest::addColumn<QString>("sError");
        QTest::newRow("no verb") << QStringList{} << "no verb given";
        QTest::newRow("unknown verb") << QStringList{"purge"} << "unknown verb \"purge\"";
        // Well formed but not in the calendar, so a check of the pattern alone would let it pass.
        QTest::newRow("impossible date") << QStringList{"report", "--date", "2026-02-30"} << "--date must be a date as YYYY-MM-DD";
        QTest::newRow("from without to") << QStringList{"report", "--from", "2026-12-01"} << "--from and --to go together";
        QTest::newRow("date and range") << QStringList{"report", "--date", "2026-12-01", "--from", "2026-12-01", "--to", "2026-12-02"}
                                        << "give either --date or --from and --to";
        QTest::newRow("both resolutions") << QStringList{"resolve", "R1", "--taken", "--not-taken"} << "either --taken or --not-taken";
        QTest::newRow("card not four digits") << QStringList{"resolve", "R1", "--taken", "--last4", "12a4"} << "--last4 must be four digits";
        QTest::newRow("option of another verb") << QStringList{"import", "f.jsonl", "--csv"} << "import takes no --csv";
        // Without this rule --csv would be taken as the name of the till, and the report would
        // come out as text for a till that does not exist.
        QTest::newRow("till forgotten before --csv") << QStringList{"report", "--till", "--csv"} << "--till needs a value, not \"--csv\"";
        // The rule holds for the --name=value form too, even though the value is unambiguous
        // there.
        QTest::newRow("value that looks like an option") << QStringList{"resolve", "R1", "--taken", "--note=--force"}
                                                         << "--note needs a value, not \"--force\"";
        QTest::newRow("force outside resolve") << QStringList{"report", "--force"} << "report takes no --force";
        // The command line itself is valid here; a missing database file ends with the same status
        // 2.
        QTest::newRow("missing database file") << QStringList{"report", "--db", "Provider=SQLite;Data Source=/nonexistent/rms.db"}
                                               << "does not exist";
    }

    void badCommandLinesSayWhy()
    {
        QFETCH(QStringList, lstArgs);
        QFETCH(QString, sError);
        const TToolRun Result = Run(lstArgs);
        // Status 2 is kept apart from 1, which the tool uses for open attempts and for a resolve
        // that matches nothing.
        QCOMPARE(Result.iExit, 2);
        // Exactly one newline means a single line of error, with no usage text after it.
        QVERIFY2(Result.sErr.startsWith(QLatin1String("settlements: ")) && Result.sErr.contains(sError)
                     && Result.sErr.count(u'\n') == 1,
                 qPrintable(Result.sErr));
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSettlements)
#include "tst_settlements.moc"

// The settlements tool as a real process over a real SQLite ledger: a day of two tills with
// accepted, refused, unanswered and resolved attempts as text, CSV and PDF, its exit status, resolve
// and import. Runs with TZ=America/New_York, so a local day is not a UTC day.
#include "plugin/ledger/unit_settlementledger.h"
#include "tests/support/hive.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// What one run of the tool left behind. iExit stays -1 when the process hangs, never starts or
// crashes, and since the tests compare it with 0, 1 or 2, such a run cannot pass for an ordinary
// exit status.
struct TRun {
    int iExit = -1;
    QString sOut;
    QString sErr;
};

// The trailing Z in the text makes Qt read it as UTC. Without it the text would be taken as local
// time and toUTC() would move it by five hours, because New York is at UTC-5 in December.
QDateTime Utc(const char *pIso)
{
    return QDateTime::fromString(QString::fromLatin1(pIso), Qt::ISODate).toUTC();
}

QString Hash(const QString &sText)
{
    return LedgerSha256Hex(sText);
}

} // namespace

// The tests share one database file and depend on running in the order they are declared, as Qt
// Test does. The report tests need Order #1003 still open and expect exit status 1 for it;
// resolveWithTheStoredConnection then closes it for good, so a test that wants the open attempt
// has to stand before that one.
class TestSettlements : public QObject {
    Q_OBJECT

    QTemporaryDir fDir;
    // The same file in two notations: the bare path for Qt's SQLite driver, and below it the
    // connection string that the tool takes with --db.
    QString fDatabase;
    QString fConnection;

    // Starts the tool and blocks until it ends. The arguments go over as a list with no shell
    // between, so blanks, quotes and the # in "Order #1003" arrive unchanged.
    TRun Run(const QStringList &lstArgs) const
    {
        QProcess Tool;
        // A relative path used by the tool resolves inside the temporary directory, which is
        // removed together with the test object.
        Tool.setWorkingDirectory(fDir.path());
        Tool.start(QStringLiteral(SETTLEMENTS_PROGRAM), lstArgs);
        TRun Result;
        // The wait also fails when the program could not be started. After kill() a second wait is
        // needed, so that the QProcess is not destroyed while its child still runs.
        if (!Tool.waitForFinished(60000)) {
            Tool.kill();
            Tool.waitForFinished();
            return Result;
        }
        // exitCode() means something only after a normal exit, so a crash is mapped to -1.
        Result.iExit = Tool.exitStatus() == QProcess::NormalExit ? Tool.exitCode() : -1;
        Result.sOut = QString::fromUtf8(Tool.readAllStandardOutput());
        Result.sErr = QString::fromUtf8(Tool.readAllStandardError());
        return Result;
    }

    // One attempt written through the ledger as the till would, at a given time.
    static qint64 Attempt(TSettlementLedger &Ledger, const char *pTill, const char *pUser, const char *pTime,
                          const TLedgerKey &Key)
    {
        // Till, user and clock are settings of the ledger and stay in force after this function
        // returns. In BuildDay the Complete() around a call of Attempt() therefore runs with the
        // same till, user and time, as arguments are evaluated before the call.
        Ledger.SetTill(QString::fromLatin1(pTill));
        Ledger.SetUser(QString::fromLatin1(pUser));
        const QDateTime Time = Utc(pTime);
        // Captured by value, because the ledger keeps calling the clock after this function and
        // its local Time are gone.
        Ledger.SetClock([Time] { return Time; });
        const TLedgerClaim Claim = Ledger.Claim(Key);
        // A claim that is not to be sent would leave the fixture without the row that later tests
        // expect. QVERIFY cannot be used in a function that returns a value, so qFatal ends the
        // whole program with the ledger's reason.
        if (Claim.Kind != TLedgerClaim::lcSend)
            qFatal("fixture claim not sent: %s", qPrintable(Claim.sReason));
        // The row id is what Complete() and RecordContinued() need to find this attempt again.
        return Claim.Row.iId;
    }

    // Equal arguments give an equal key, which the second attempt for Order #1002 and the later
    // retry of Order #1003 rely on. The first hash changes with reference and card, the second
    // with the reference alone. The fields are filled by position, and several neighbours are
    // strings, so a swap would still compile.
    static TLedgerKey Capture(const QString &sReference, double dAmount, const QString &sLast4, const QString &sOperation = QStringLiteral("capture"))
    {
        return {sReference, sOperation, dAmount, sLast4, Hash(sReference + sLast4), Hash(QStringLiteral("items ") + sReference)};
    }

    // Writes nine attempts, eight of which fall on 15 December in New York. The amounts, users and
    // times are repeated literally in the expected reports, so a change here has to be carried
    // over to the text, CSV and PDF tests.
    void BuildDay()
    {
        const QString sName = QStringLiteral("fixture");
        {
            // Database and Ledger live in an inner block because QSqlDatabase::removeDatabase()
            // must not run while an object still uses the connection. Leaving the block also
            // releases the file before the tool opens it from another process.
            QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sName);
            Database.setDatabaseName(fDatabase);
            // On failure this returns from BuildDay only, but the failure is recorded, and Qt Test
            // runs no test functions after a failed initTestCase.
            QVERIFY(Database.open());
            TSettlementLedger Ledger(Database);
            // The evening before, local time, though already the 15th in UTC: not part of the day.
            Ledger.Complete(Attempt(Ledger, "till-a", "alice", "2026-12-15T04:30:00Z", Capture("Order #0999", 99, "9999")),
                            lsAccepted, "0", "Approved");
            // 14:12:03Z is 09:12 in New York, the time shown in the text report; the CSV keeps the
            // UTC form.
            Ledger.Complete(Attempt(Ledger, "till-a", "alice", "2026-12-15T14:12:03Z", Capture("Order #1001", 27.9, "1111")),
                            lsAccepted, "0", "Approved");
            // A tax attempt has neither card digits nor a settlement hash. Its reference and items
            // hash are those of the capture above, so the text report lists both under one "Order
            // #1001" heading.
            TLedgerKey Tax{QStringLiteral("Order #1001"), QStringLiteral("tax authorizeandcapture"), 2.3, QString(), QString(),
                           Hash(QStringLiteral("items Order #1001"))};
            Ledger.Complete(Attempt(Ledger, "till-a", "alice", "2026-12-15T14:12:09Z", Tax), lsAccepted, "0", "Tax recorded");
            // One key serves both attempts. The refusal must leave the request free to be sent
            // again, otherwise Attempt() would stop the program at the second claim.
            const TLedgerKey Refused = Capture("Order #1002", 15, "2222");
            Ledger.Complete(Attempt(Ledger, "till-b", "bob", "2026-12-15T15:00:00Z", Refused), lsRefused, "5", "Declined");
            Ledger.Complete(Attempt(Ledger, "till-b", "bob", "2026-12-15T15:05:00Z", Refused), lsAccepted, "0", "Approved");
            // The one attempt left unanswered and unresolved, and so the reason why reports that
            // include till-a on this day end with exit status 1.
            Ledger.Complete(Attempt(Ledger, "till-a", "alice", "2026-12-15T16:00:00Z", Capture("Order #1003", 40, "3333")),
                            lsUnanswered, QString(), QString());
            Ledger.Complete(Attempt(Ledger, "till-b", "bob", "2026-12-15T16:30:00Z", Capture("Order #1004", 12.5, "4444", "refund")),
                            lsUnanswered, QString(), QString());
            // Replaces the user and clock that the last Attempt() left behind, bob at 16:30Z. The
            // resolution is thus recorded for carol at 18:00Z, which the text report shows as
            // 13:00.
            Ledger.SetUser(QStringLiteral("carol"));
            Ledger.SetClock([] { return Utc("2026-12-15T18:00:00Z"); });
            Ledger.Resolve(QStringLiteral("Order #1004"), lrTaken, QString(), QString(), QStringLiteral("seen in the panel"));
            // Never completed, so its state stays "sent". The comma and the quotes in the
            // reference force the CSV writer to quote the field and double the inner quotes.
            const qint64 iContinued = Attempt(Ledger, "till-a", "alice", "2026-12-15T17:00:00Z", Capture("Smith, \"Jr\"", 5, "5555"));
            Ledger.SetClock([] { return Utc("2026-12-15T17:01:00Z"); });
            // Attempt() has just set the user to alice, hence "continued (alice 2026-12-15 12:01)"
            // in the report, one minute after the attempt itself.
            Ledger.RecordContinued(iContinued);
            // Late in the evening, local time: already the 16th in UTC, still the 15th here.
            Ledger.Complete(Attempt(Ledger, "till-b", "bob", "2026-12-16T04:30:00Z", Capture("Order #1006", 10, "6666")),
                            lsAccepted, "0", "Approved");
        }
        QSqlDatabase::removeDatabase(sName);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fDir.isValid());
        fDatabase = fDir.filePath(QStringLiteral("rms.db"));
        fConnection = QStringLiteral("Provider=SQLite;Data Source=") + fDatabase;
        // Child processes inherit the environment, so this has to be set before the first Run().
        // It makes the tool look for its stored settings in the temporary directory, where a later
        // test writes user.reg, and not in those of the account running the tests.
        qputenv("TREVALISE_REGISTRY_DIR", fDir.path().toUtf8());
        BuildDay();
    }

    // Compares the complete output, so column widths, grouping and wording are all fixed by this
    // test. Groups follow the time of their first attempt, and the open Order #1003 appears in the
    // section at the top and not again below.
    void reportTextOfTheDay()
    {
        const TRun Result = Run({QStringLiteral("report"), QStringLiteral("--date"), QStringLiteral("2026-12-15"),
                                 QStringLiteral("--db"), fConnection});
        // Checked before the output, so that a run that failed shows the tool's own message first.
        QCOMPARE(Result.sErr, QString());
        // Captured is 27.90 + 15.00 + 5.00 + 10.00 = 57.90. The refused 15.00 and the open 40.00
        // are left out, and the 99.00 belongs to the evening before. The unanswered refund of
        // 12.50 counts because it was resolved as taken.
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
                                  "Totals (accepted, or resolved as taken or continued)\n"
                                  "  Captured:      57.90\n"
                                  "  Refunded:      12.50\n"
                                  "  Tax settled:   2.30\n"
                                  "  Tax refunded:  0.00\n"
                                  "  Open attempts: 1\n"));
        QCOMPARE(Result.iExit, 1); // Order #1003 is open
    }

    // The rows select by local day but expect UTC times in the output, so an attempt stamped
    // 2026-12-16T04:30:00Z belongs to 15 December. The option spellings vary on purpose between
    // "--date=VALUE" and "--from VALUE", in changing order.
    void reportCsv_data()
    {
        QTest::addColumn<QStringList>("lstArgs");
        QTest::addColumn<QString>("sExpected");
        QTest::addColumn<int>("iExit");
        const QString sHeader = QStringLiteral("time,till,user,reference,operation,amount,last4,state,reply_code,resolution\r\n");
        QTest::newRow("the day, both tills")
            << QStringList{"report", "--csv", "--date=2026-12-15"}
            << sHeader + QStringLiteral("2026-12-15T14:12:03Z,till-a,alice,Order #1001,capture,27.90,1111,accepted,0,\r\n"
                                        "2026-12-15T14:12:09Z,till-a,alice,Order #1001,tax authorizeandcapture,2.30,,accepted,0,\r\n"
                                        "2026-12-15T15:00:00Z,till-b,bob,Order #1002,capture,15.00,2222,refused,5,\r\n"
                                        "2026-12-15T15:05:00Z,till-b,bob,Order #1002,capture,15.00,2222,accepted,0,\r\n"
                                        "2026-12-15T16:00:00Z,till-a,alice,Order #1003,capture,40.00,3333,unanswered,,\r\n"
                                        "2026-12-15T16:30:00Z,till-b,bob,Order #1004,refund,12.50,4444,unanswered,,taken\r\n"
                                        "2026-12-15T17:00:00Z,till-a,alice,\"Smith, \"\"Jr\"\"\",capture,5.00,5555,sent,,continued\r\n"
                                        "2026-12-16T04:30:00Z,till-b,bob,Order #1006,capture,10.00,6666,accepted,0,\r\n")
            << 1;
        // The open attempt was made on till-a, so the same day filtered to till-b ends with 0. The
        // refund of Order #1004 is unanswered too, but resolved.
        QTest::newRow("one till without open attempts")
            << QStringList{"report", "--till", "till-b", "--from", "2026-12-15", "--csv", "--to", "2026-12-15"}
            << sHeader + QStringLiteral("2026-12-15T15:00:00Z,till-b,bob,Order #1002,capture,15.00,2222,refused,5,\r\n"
                                        "2026-12-15T15:05:00Z,till-b,bob,Order #1002,capture,15.00,2222,accepted,0,\r\n"
                                        "2026-12-15T16:30:00Z,till-b,bob,Order #1004,refund,12.50,4444,unanswered,,taken\r\n"
                                        "2026-12-16T04:30:00Z,till-b,bob,Order #1006,capture,10.00,6666,accepted,0,\r\n")
            << 0;
        // 04:30Z on the 15th is 23:30 on the 14th in New York, which also shows that the day given
        // with --to is included.
        QTest::newRow("the day before, local")
            << QStringList{"report", "--csv", "--from", "2026-12-13", "--to", "2026-12-14"}
            << sHeader + QStringLiteral("2026-12-15T04:30:00Z,till-a,alice,Order #0999,capture,99.00,9999,accepted,0,\r\n")
            << 0;
    }

    void reportCsv()
    {
        QFETCH(QStringList, lstArgs);
        QFETCH(QString, sExpected);
        QFETCH(int, iExit);
        // QFETCH made a local copy of the list, so appending here leaves the data row untouched.
        const TRun Result = Run(lstArgs << QStringLiteral("--db") << fConnection);
        QCOMPARE(Result.sErr, QString());
        QCOMPARE(Result.sOut, sExpected);
        QCOMPARE(Result.iExit, iExit);
    }

    // Reads the PDF back with pdftotext, which has to be on the PATH: if it cannot be started,
    // waitForFinished() returns false and the test fails.
    void reportPdfReadsBack()
    {
        const QString sPdf = fDir.filePath(QStringLiteral("day.pdf"));
        const TRun Result = Run({QStringLiteral("report"), QStringLiteral("--pdf=") + sPdf, QStringLiteral("--db"), fConnection,
                                 QStringLiteral("--date"), QStringLiteral("2026-12-15")});
        // Exit status 1 is the right outcome here, as the day holds an open attempt.
        QVERIFY2(Result.iExit == 1, qPrintable(Result.sErr));
        QProcess Reader;
        Reader.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), sPdf, QStringLiteral("-")});
        QVERIFY(Reader.waitForFinished(30000));
        // simplified() turns each run of blanks and line breaks into one blank, so the expected
        // texts do not depend on column padding.
        const QString sText = QString::fromUtf8(Reader.readAllStandardOutput()).simplified();
        for (const char *pExpected :
             {"Settlements 2026-12-15 (all tills)", "2026-12-15 11:00 till-a alice Order #1003 capture 40.00 3333 unanswered, OPEN",
              "Order #1004 refund 12.50 4444 unanswered, taken (carol 2026-12-15 13:00)", "Smith, \"Jr\"",
              "Captured: 57.90", "Refunded: 12.50", "Tax settled: 2.30", "Open attempts: 1", "Page 1 of 1"})
            QVERIFY2(sText.contains(QString::fromUtf8(pExpected)), qPrintable(pExpected + QStringLiteral("\n in \n") + sText));
        QVERIFY(!sText.contains(QLatin1String("Order #0999")));
    }

    // The stored connection Slipwise uses stands in for --db; resolve closes the open attempt.
    void resolveWithTheStoredConnection()
    {
        // The tool is run without --db from here on in this test, so it has to find the database
        // through this file.
        QVERIFY(WriteHiveFile(fDir.filePath(QStringLiteral("user.reg")),
                              QStringLiteral("[HKEY_CURRENT_USER\\Software\\Trevalise Limited\\Qel Sync]\r\n\"Database\"=")
                                  + HiveString(fConnection) + QStringLiteral("\r\n")));
        // Order #1003 was made with card 3333. The wrong digits must match nothing and leave the
        // attempt open, or the next step would have nothing to resolve.
        const TRun Wrong = Run({QStringLiteral("resolve"), QStringLiteral("Order #1003"), QStringLiteral("--not-taken"),
                                QStringLiteral("--last4"), QStringLiteral("9999")});
        QCOMPARE(Wrong.iExit, 1);
        QVERIFY2(Wrong.sErr.contains(QLatin1String("no open attempt")), qPrintable(Wrong.sErr));

        const TRun Resolved = Run({QStringLiteral("resolve"), QStringLiteral("--note"), QStringLiteral("not in the panel"),
                                   QStringLiteral("Order #1003"), QStringLiteral("--not-taken"), QStringLiteral("--operation"),
                                   QStringLiteral("capture")});
        QVERIFY2(Resolved.iExit == 0, qPrintable(Resolved.sErr));
        QCOMPARE(Resolved.sOut, QStringLiteral("1 open attempt(s) of \"Order #1003\" resolved as not-taken\n"));
        // With its last open attempt closed, the same day now ends with 0 where the earlier tests
        // expected 1.
        const TRun Report = Run({QStringLiteral("report"), QStringLiteral("--csv"), QStringLiteral("--date"), QStringLiteral("2026-12-15")});
        QCOMPARE(Report.iExit, 0);
        QVERIFY(Report.sOut.contains(QLatin1String("Order #1003,capture,40.00,3333,unanswered,,not-taken\r\n")));

        // Not taken: a later settle of the same request is sent again.
        const QString sName = QStringLiteral("retry");
        {
            QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sName);
            Database.setDatabaseName(fDatabase);
            QVERIFY(Database.open());
            TSettlementLedger Ledger(Database);
            // Capture() rebuilds the key that BuildDay used for Order #1003, so the ledger sees
            // the same request and not a new one.
            QCOMPARE(Ledger.Claim(Capture(QStringLiteral("Order #1003"), 40, QStringLiteral("3333"))).Kind, TLedgerClaim::lcSend);
        }
        QSqlDatabase::removeDatabase(sName);
    }

    // Imports the same journal twice. The second run must recognise the record, add nothing and
    // still succeed, so that repeating an import is harmless.
    void importTakesOverOnce()
    {
        const QString sJournal = fDir.filePath(QStringLiteral("settlements.jsonl"));
        QFile File(sJournal);
        QVERIFY(File.open(QIODevice::WriteOnly));
        // arg() replaces both %1 marks with the same hash. The record is dated 10 December,
        // outside the days the report tests ask for.
        File.write(QStringLiteral("{\"time\":\"2026-12-10T10:00:00.000Z\",\"reference\":\"Order #900\",\"operation\":\"capture\","
                                  "\"amount\":8.5,\"last4\":\"1234\",\"settlement_sha256\":\"%1\",\"items_sha256\":\"%1\","
                                  "\"reply_code\":\"0\"}\n")
                       .arg(Hash(QStringLiteral("x")))
                       .toUtf8());
        // Closing flushes the buffer; until then the tool, being another process, might read an
        // incomplete line.
        File.close();
        const QStringList lstArgs{QStringLiteral("import"), sJournal, QStringLiteral("--db"), fConnection};
        const TRun First = Run(lstArgs);
        QCOMPARE(First.sOut, QStringLiteral("1 record(s) imported from %1, 0 taken over before\n").arg(sJournal));
        const TRun Second = Run(lstArgs);
        QCOMPARE(Second.sOut, QStringLiteral("0 record(s) imported from %1, 1 taken over before\n").arg(sJournal));
        QCOMPARE(Second.iExit, 0);
    }

    // Each row names a fragment of the message and not its full text. The date 2026-02-30 has the
    // right shape but does not exist, and "12a4" has four characters but not four digits.
    void badCommandLinesSayWhy_data()
    {
        QTest::addColumn<QStringList>("lstArgs");
        QTest::addColumn<QString>("sError");
        QTest::newRow("no verb") << QStringList{} << "no verb given";
        QTest::newRow("unknown verb") << QStringList{"purge"} << "unknown verb \"purge\"";
        QTest::newRow("impossible date") << QStringList{"report", "--date", "2026-02-30"} << "--date must be a date as YYYY-MM-DD";
        QTest::newRow("from without to") << QStringList{"report", "--from", "2026-12-01"} << "--from and --to go together";
        QTest::newRow("date and range") << QStringList{"report", "--date", "2026-12-01", "--from", "2026-12-01", "--to", "2026-12-02"}
                                        << "give either --date or --from and --to";
        QTest::newRow("both resolutions") << QStringList{"resolve", "R1", "--taken", "--not-taken"} << "either --taken or --not-taken";
        QTest::newRow("card not four digits") << QStringList{"resolve", "R1", "--taken", "--last4", "12a4"} << "--last4 must be four digits";
        QTest::newRow("option of another verb") << QStringList{"import", "f.jsonl", "--csv"} << "import takes no --csv";
        // SQLite would by default create a missing file when opening it, so a mistyped path has to
        // be reported as an error and not answered with an empty report.
        QTest::newRow("missing database file") << QStringList{"report", "--db", "Provider=SQLite;Data Source=/nonexistent/rms.db"}
                                               << "does not exist";
    }

    // Usage errors end with 2, distinct from the 1 that stands for an open attempt or a resolve
    // that matched nothing. The message has to be exactly one line starting with the program's
    // name.
    void badCommandLinesSayWhy()
    {
        QFETCH(QStringList, lstArgs);
        QFETCH(QString, sError);
        const TRun Result = Run(lstArgs);
        QCOMPARE(Result.iExit, 2);
        QVERIFY2(Result.sErr.startsWith(QLatin1String("settlements: ")) && Result.sErr.contains(sError)
                     && Result.sErr.count(u'\n') == 1,
                 qPrintable(Result.sErr));
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSettlements)
#include "tst_settlements.moc"

// The settlement ledger on a real SQLite file: the retry rules, the claim raced by two processes, a
// database the till may only read, the items digest, the prompts and the journal import.
#include "plugin/ledger/ledger_schema.h"
#include "plugin/ledger/unit_settlementledger.h"
#include "tests/ledger/ledger_database.h"

#include "platform/core/account.h"
#include "platform/core/errors.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

// Checks on a fresh SQLite file what TSettlementLedger answers when a payment or tax request is
// claimed, completed, resolved and claimed again. Most cases follow one path: a claim writes a
// row, the test records how that attempt ended, and a later claim is compared by its kind and by
// the number of rows. The row count matters because a claim that answers "send" adds a row and the
// other answers must add none. The executable also plays its own rival: started with --claim-child
// it makes a single claim in a separate process and prints the answer for the parent to read.
const QString kItemsHash = LedgerItemsHash({{QStringLiteral("A-1"), 1, 9.95}, {QStringLiteral("B-2"), 2, 8.975}});
// A different transaction text counts as a different card: sameRequestOnlyMatches changes the id
// from 77 to 78 to get one.
const QString kCardHash = LedgerSha256Hex(QStringLiteral("<transaction><id>77</id></transaction>"));

// Two calls with the same reference give the same request, which is what makes the second claim in
// a test a retry. The basket behind kItemsHash adds up to the amount: 9.95 + 2 * 8.975 = 27.90.
TLedgerKey CaptureKey(const QString &sReference = QStringLiteral("Order #1001"))
{
    // The values are matched by position: reference, operation, amount, last digits, card digest,
    // items digest. Three of the neighbours are strings, so a swapped pair would still compile.
    return {sReference, QStringLiteral("capture"), 27.90, QStringLiteral("1111"), kCardHash, kItemsHash};
}

// These words are compared with the expected column of the data tables, and they are also what the
// child process prints for the race, so changing one here means changing it there.
QString KindText(TLedgerClaim::TKind Kind)
{
    // There is no default case, so a compiler that checks enum switches can point out a kind that
    // was added and not handled.
    switch (Kind) {
    case TLedgerClaim::lcSend:
        return QStringLiteral("send");
    case TLedgerClaim::lcAlreadySettled:
        return QStringLiteral("settled");
    case TLedgerClaim::lcOpenAttempt:
        return QStringLiteral("open");
    case TLedgerClaim::lcUnwritable:
        return QStringLiteral("unwritable");
    case TLedgerClaim::lcOtherAmount:
        return QStringLiteral("other amount");
    case TLedgerClaim::lcRepeatedRefund:
        return QStringLiteral("repeated refund");
    }
    return {};
}

// The child process of the race: waits for the agreed moment, claims, prints what it got.
int RunClaimChild(const QStringList &lstArgs)
{
    // main passes on what follows the program name and the flag, so four entries are present:
    // file, reference, start time, till.
    const QString sFile = lstArgs.at(0);
    const QString sReference = lstArgs.at(1);
    const qint64 iStartMs = lstArgs.at(2).toLongLong();
    TDatabase Database(sFile);
    // The connection and the table are made ready before the wait, so that opening the file does
    // not spread the two claims apart.
    TSettlementLedger Ledger(Database.Get());
    Ledger.SetTill(lstArgs.at(3));
    Ledger.EnsureTable();
    // Spins instead of sleeping, because a sleeping process may be woken some milliseconds late
    // and the claims would no longer collide. A start time already past skips the loop.
    while (QDateTime::currentMSecsSinceEpoch() < iStartMs) {
    }
    const TLedgerClaim Claim = Ledger.Claim(CaptureKey(sReference));
    // The reason follows the kind, so an unexpected answer explains itself in the parent's failure
    // message. With an empty reason the line is "send " and the parent trims the space.
    std::printf("%s %s\n", qPrintable(KindText(Claim.Kind)), qPrintable(Claim.sReason));
    return 0;
}

} // namespace

// Qt Test runs the private slots as tests and feeds a slot from the one with the same name plus
// _data. Q_OBJECT in a .cpp file is why the generated .moc is included at the end.
class TestLedger : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the ledger left by the one before it.
    void init()
    {
        fDir = std::make_unique<QTemporaryDir>();
        // This builds the path only. The file appears when a test opens a database there and
        // writes to it.
        fFile = fDir->filePath(QStringLiteral("rms.db"));
    }

    void retryRules_data();
    void retryRules();
    void sameRequestOnlyMatches_data();
    void sameRequestOnlyMatches();
    void itemsHashIgnoresOrder();
    void twoProcessesRaceOneSends();
    void readOnlyDatabaseIsUnwritable_data();
    void readOnlyDatabaseIsUnwritable();
    void completeMasksAndGuards();
    void rowsAreNeverDeleted();
    void promptTexts();
    void importTakesJournalOverOnce();
    void importStopsOnMalformedRecord();
    void sqlServerScriptMatchesLibrary();

private:
    // Owns the directory. Assigning a new one in init() removes the old directory with the
    // database in it, so connections must be closed by the end of a test.
    std::unique_ptr<QTemporaryDir> fDir;
    QString fFile;
};

// What a retry of the same request gets after each history of earlier attempts.
void TestLedger::retryRules_data()
{
    QTest::addColumn<QString>("sOutcome");    // how the first attempt ended
    QTest::addColumn<QString>("sResolution"); // what happened to it afterwards
    QTest::addColumn<QString>("sExpected");
    // clang-format off
    QTest::newRow("accepted") << "accepted" << "" << "settled";
    // A refusal took no money, so the request may go out again as a second row.
    QTest::newRow("refused") << "refused" << "" << "send";
    // With no answer the money may or may not have been taken, so the ledger reports the open
    // attempt instead of sending twice.
    QTest::newRow("unanswered") << "unanswered" << "" << "open";
    // "sent" has no branch in retryRules(), so the row stays just as Claim wrote it, like that of
    // a till that stopped between sending and recording the answer.
    QTest::newRow("sent, never completed") << "sent" << "" << "open";
    // The cashier's choice to continue closes the attempt as if it had been accepted.
    QTest::newRow("unanswered, cashier continued") << "unanswered" << "continued" << "settled";
    QTest::newRow("unanswered, resolved taken") << "unanswered" << "taken" << "settled";
    // A finding that nothing was taken is what frees an unanswered request to be sent again.
    QTest::newRow("unanswered, resolved not taken") << "unanswered" << "not-taken" << "send";
    QTest::newRow("sent, resolved not taken") << "sent" << "not-taken" << "send";
    // Resolve applies to attempts that are sent or unanswered. The refused row is neither, so
    // "taken" does not turn it into a settled one.
    QTest::newRow("refused, resolve touches nothing") << "refused" << "taken" << "send";
    QTest::newRow("never left this machine") << "not sent" << "" << "send";
    // clang-format on
}

// Plays one history in three steps: the first claim, its outcome, and what was done about it
// later. Then it claims the same key again. The ledger is used without EnsureTable, so the first
// claim also has to create the table.
void TestLedger::retryRules()
{
    QFETCH(QString, sOutcome);
    QFETCH(QString, sResolution);
    QFETCH(QString, sExpected);
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    const TLedgerClaim First = Ledger.Claim(CaptureKey());
    QVERIFY2(First.Kind == TLedgerClaim::lcSend, qPrintable(First.sReason));
    // "sent" and "not sent" are left out, so contains() keeps them away from Complete.
    const QMap<QString, TLedgerState> States{{"accepted", lsAccepted}, {"refused", lsRefused}, {"unanswered", lsUnanswered}};
    if (States.contains(sOutcome))
        Ledger.Complete(First.Row.iId, States.value(sOutcome), QStringLiteral("0"), QStringLiteral("done"));
    else if (sOutcome == QLatin1String("not sent"))
        Ledger.RecordNotSent(First.Row.iId, QStringLiteral("connection refused"));
    // For "taken" the number of resolved rows is not compared, because the refused history
    // resolves none. "not-taken" is used with open attempts only, where exactly one row must
    // change.
    if (sResolution == QLatin1String("continued"))
        Ledger.RecordContinued(First.Row.iId);
    else if (sResolution == QLatin1String("taken"))
        Ledger.Resolve(QStringLiteral("Order #1001"), lrTaken, QString(), QString(), QString());
    else if (sResolution == QLatin1String("not-taken"))
        QCOMPARE(Ledger.Resolve(QStringLiteral("Order #1001"), lrNotTaken, QStringLiteral("1111"), QStringLiteral("capture"),
                                QStringLiteral("not in the control panel")),
                 1);

    const TLedgerClaim Retry = Ledger.Claim(CaptureKey());
    QCOMPARE(KindText(Retry.Kind), sExpected);
    // A retry that is not sent adds no row; one that is sent adds exactly one.
    QCOMPARE(Database.Count(), sExpected == QLatin1String("send") ? 2 : 1);
    // A claim that is held back returns the earlier attempt's row, which the prompts need for its
    // time and till. No till was set here, so the row carries the short host name.
    if (sExpected != QLatin1String("send")) {
        QCOMPARE(Retry.Row.iId, First.Row.iId);
        QCOMPARE(Retry.Row.sTill, ShortHostName());
    }
}

// Which later claims of the same order a settled capture of card 1 for 27.90 lets through: one
// capture per card, whatever the basket or the amount.
void TestLedger::sameRequestOnlyMatches_data()
{
    // Holds either a word naming the field to change or a new amount as text. A word without its
    // own branch in the test would be read as an amount and become 0.
    QTest::addColumn<QString>("sChange");
    QTest::addColumn<QString>("sExpected");
    // Amounts are compared in whole cents: 27.9000000001 is 2790 cents after rounding, the same as
    // 27.90.
    QTest::newRow("same cents, another binary value") << "27.9000000001" << "settled";
    // One cent more is 2791 against 2790. It is not a new request but a conflict on a card already
    // captured.
    QTest::newRow("another amount") << "27.91" << "other amount";
    QTest::newRow("another basket") << "items" << "settled";
    QTest::newRow("another card") << "card" << "send";
    QTest::newRow("another order") << "reference" << "send";
    // The refund asks for the full 27.90, which is still within the 27.90 captured, so it may go.
    QTest::newRow("a refund of the card") << "refund" << "send";
}

// Settles the standard capture, changes a single part of the key and claims again, so that a
// differing answer can come from that part alone.
void TestLedger::sameRequestOnlyMatches()
{
    QFETCH(QString, sChange);
    QFETCH(QString, sExpected);
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    const TLedgerClaim First = Ledger.Claim(CaptureKey());
    Ledger.Complete(First.Row.iId, lsAccepted, QStringLiteral("0"), QString());
    TLedgerKey Key = CaptureKey();
    if (sChange == QLatin1String("items"))
        Key.sItemsHash = LedgerItemsHash({{QStringLiteral("A-1"), 2, 13.95}, {QStringLiteral("BAG"), 1, 0}});
    else if (sChange == QLatin1String("card"))
        Key.sSettlementHash = LedgerSha256Hex(QStringLiteral("<transaction><id>78</id></transaction>"));
    else if (sChange == QLatin1String("reference"))
        Key.sReference = QStringLiteral("Order #1002");
    else if (sChange == QLatin1String("refund"))
        Key.sOperation = QStringLiteral("refund");
    else
        Key.dAmount = sChange.toDouble();
    const TLedgerClaim Claim = Ledger.Claim(Key);
    QCOMPARE(KindText(Claim.Kind), sExpected);
    QCOMPARE(Database.Count(), sExpected == QLatin1String("send") ? 2 : 1);
    // Here the claim carries both sides of the conflict: the row captured earlier and the cents
    // asked for now. The prompt is built from the two, with the time and till taken from the
    // earlier row.
    if (sExpected == QLatin1String("other amount")) {
        QCOMPARE(Claim.Row.iId, First.Row.iId);
        QCOMPARE(Claim.iAskedCents, 2791);
        QCOMPARE(PaymentOtherAmountPrompt(1, Claim),
                 QStringLiteral("ERROR While Processing Payment: card 1 (ending 1111) was captured for 27.90 on %1 from %2; "
                                "this settle asks for 27.91. Check the order in the web store.")
                     .arg(LedgerLocalTimeText(First.Row.Time), ShortHostName()));
    }
}

// The digest must not depend on the order of the items but must change with an added item, a
// quantity or a repeated line.
void TestLedger::itemsHashIgnoresOrder()
{
    const TLedgerItem A{QStringLiteral("A-1"), 1, 9.95};
    const TLedgerItem B{QStringLiteral("B-2"), 2, 8.975};
    const TLedgerItem C{QStringLiteral("C-3"), 1, 0.5};
    QCOMPARE(LedgerItemsHash({B, C, A}), LedgerItemsHash({A, B, C}));
    QVERIFY(LedgerItemsHash({A, B}) != LedgerItemsHash({A, B, C}));
    QVERIFY(LedgerItemsHash({A, B}) != LedgerItemsHash({A, {QStringLiteral("B-2"), 3, 8.975}}));
    // Both baskets hold the same two distinct items and differ only in which one appears twice. A
    // digest over the distinct items would miss that.
    QVERIFY(LedgerItemsHash({A, A, B}) != LedgerItemsHash({A, B, B}));

    // A retry with the same items staged in another order is the same request.
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    TLedgerKey Key = CaptureKey();
    Key.sItemsHash = LedgerItemsHash({A, B, C});
    Ledger.Complete(Ledger.Claim(Key).Row.iId, lsAccepted, QStringLiteral("0"), QString());
    Key.sItemsHash = LedgerItemsHash({C, A, B});
    QCOMPARE(KindText(Ledger.Claim(Key).Kind), QStringLiteral("settled"));
}

// Two processes claim the same reference at the same moment, round after round. One must be told
// to send and the other must find the first one's attempt open.
void TestLedger::twoProcessesRaceOneSends()
{
    {
        // The inner scope creates the table and closes the connection before any child starts, so
        // the rounds race on the claim and not on creating the table.
        TDatabase Database(fFile);
        TSettlementLedger(Database.Get()).EnsureTable();
    }
    // A single round could pass by lucky timing, so the race is repeated, with a new reference
    // each time to start from no earlier attempt.
    const int iRounds = 24;
    for (int iRound = 0; iRound < iRounds; ++iRound) {
        const QString sReference = QStringLiteral("Race %1").arg(iRound);
        // The 400 ms give both children time to start and open the database before the agreed
        // moment.
        const QString sStart = QString::number(QDateTime::currentMSecsSinceEpoch() + 400);
        QProcess TillA;
        QProcess TillB;
        // The children are this same executable. main recognises the flag and runs the claim
        // instead of the tests.
        const QString sProgram = QCoreApplication::applicationFilePath();
        TillA.start(sProgram, {QStringLiteral("--claim-child"), fFile, sReference, sStart, QStringLiteral("till-a")});
        TillB.start(sProgram, {QStringLiteral("--claim-child"), fFile, sReference, sStart, QStringLiteral("till-b")});
        // The limit of 30 seconds turns a child stuck on a database lock into a failed test
        // instead of a hang.
        QVERIFY(TillA.waitForFinished(30000));
        QVERIFY(TillB.waitForFinished(30000));
        const QStringList lstKinds{QString::fromUtf8(TillA.readAllStandardOutput()).trimmed(),
                                   QString::fromUtf8(TillB.readAllStandardOutput()).trimmed()};
        // Two times "send" would be a double capture. "unwritable" fails as well: the loser has to
        // wait for the lock and then read the winner's row.
        QVERIFY2(lstKinds.count(QStringLiteral("send")) == 1 && lstKinds.count(QStringLiteral("open")) == 1,
                 qPrintable(QStringLiteral("round %1: %2").arg(iRound).arg(lstKinds.join(QStringLiteral(" | ")))));
    }
    TDatabase Database(fFile);
    // One row for each round shows that the losing claim wrote nothing. All stay 'sent' because
    // the children never complete their attempts.
    QCOMPARE(Database.Count(), iRounds);
    QCOMPARE(Database.Count(QStringLiteral("state = 'sent'")), iRounds);
}

void TestLedger::readOnlyDatabaseIsUnwritable_data()
{
    QTest::addColumn<bool>("bTableExists");
    QTest::newRow("table missing") << false;
    QTest::newRow("table present") << true;
}

// A till that cannot write the ledger must be told so before it sends anything, whether the table
// is missing or present.
void TestLedger::readOnlyDatabaseIsUnwritable()
{
    QFETCH(bool, bTableExists);
    {
        TDatabase Writable(fFile);
        QSqlQuery Query(Writable.Get());
        // An unrelated table makes the file a real database in both cases. Otherwise, in the
        // "table missing" case, opening read-only could fail for want of a file instead.
        QVERIFY(Query.exec(QStringLiteral("CREATE TABLE Exchange (ID INTEGER)")));
        if (bTableExists)
            TSettlementLedger(Writable.Get()).EnsureTable();
    }
    // Opened read-only the way a till without write access sees it (a file mode would not stop root).
    TDatabase ReadOnly(fFile, QStringLiteral("QSQLITE_OPEN_READONLY"));
    TSettlementLedger Ledger(ReadOnly.Get());
    const TLedgerClaim Claim = Ledger.Claim(CaptureKey());
    // The failed write comes back as a kind of claim with SQLite's message as its reason, not as
    // an exception.
    QCOMPARE(KindText(Claim.Kind), QStringLiteral("unwritable"));
    QVERIFY2(Claim.sReason.contains(QLatin1String("readonly")), qPrintable(Claim.sReason));
    QVERIFY2(PaymentLedgerUnwritablePrompt(Claim.sReason)
                 .startsWith(QLatin1String("ERROR While Processing Payment: the settlement ledger cannot be written: ")),
             qPrintable(Claim.sReason));
    // Rows can be counted only where the table exists.
    if (bTableExists)
        QCOMPARE(ReadOnly.Count(), 0);
}

// Covers two duties of Complete: it masks a card number in the store's message, and it accepts one
// outcome per attempt.
void TestLedger::completeMasksAndGuards()
{
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    const qint64 iId = Ledger.Claim(CaptureKey()).Row.iId;
    Ledger.Complete(iId, lsRefused, QStringLiteral("5"), QStringLiteral("Card 4111 1111 1111 1111 was declined"));
    // The row is read back from the database, so the checks see what was stored and not what was
    // passed in.
    const TLedgerRow Row = Ledger.Row(iId);
    QCOMPARE(Row.State, lsRefused);
    QCOMPARE(Row.sReplyCode, QStringLiteral("5"));
    // The long number must be gone while its last four digits stay readable.
    QVERIFY2(!Row.sReplyMessage.contains(QLatin1String("4111 1111")) && Row.sReplyMessage.contains(QLatin1String("1111")),
             qPrintable(Row.sReplyMessage));
    // An outcome is written once: a late second answer cannot turn a refusal into an acceptance.
    QVERIFY_THROWS_EXCEPTION(Exception, Ledger.Complete(iId, lsAccepted, QStringLiteral("0"), QString()));
    // The rejected second call must leave the stored refusal as it was.
    QCOMPARE(Ledger.Row(iId).State, lsRefused);
}

// The DELETE is run as plain SQL beside the ledger class, which shows that the database itself
// refuses it.
void TestLedger::rowsAreNeverDeleted()
{
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    Ledger.Claim(CaptureKey());
    QSqlQuery Query(Database.Get());
    QVERIFY(!Query.exec(QStringLiteral("DELETE FROM trevalise_settlements")));
    // The wording is checked so that some other error, such as a missing table, does not pass for
    // the refusal.
    QVERIFY2(Query.lastError().text().contains(QLatin1String("never deleted")), qPrintable(Query.lastError().text()));
    QCOMPARE(Database.Count(), 1);
}

// The test runs with TZ=America/New_York: 14:05 UTC is 09:05 local in December.
void TestLedger::promptTexts()
{
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    Ledger.SetTill(QStringLiteral("till-7"));
    // A fixed clock makes the prompt text predictable. The 30 seconds do not appear, since the
    // prompt shows hours and minutes.
    Ledger.SetClock([] { return QDateTime(QDate(2026, 12, 15), QTime(14, 5, 30), Qt::UTC); });
    const TLedgerRow Row = Ledger.Claim(CaptureKey()).Row;
    QCOMPARE(PaymentOpenAttemptPrompt(1, Row),
             QStringLiteral("ERROR While Processing Payment: card 1 (ending 1111), capture of 27.90 was sent on "
                            "2026-12-15 09:05 from till-7 and no answer came. Check the order in the web store before "
                            "settling it again."));
    // The tax settlement has no card, so its last digits and card digest are empty. The capture
    // still open on the same order does not hold it back, because the operation differs.
    TLedgerKey Tax{QStringLiteral("Order #1001"), QStringLiteral("tax authorizeandcapture"), 1234.5, QString(), QString(), kItemsHash};
    QCOMPARE(TaxOpenAttemptPrompt(Ledger.Claim(Tax).Row),
             QStringLiteral("ERROR While Processing Tax: the tax settlement of 1234.50 was sent on 2026-12-15 09:05 from "
                            "till-7 and no answer came. Check the order in the web store before settling it again."));
    QCOMPARE(TaxLedgerUnwritablePrompt(QStringLiteral("disk full")),
             QStringLiteral("ERROR While Processing Tax: the settlement ledger cannot be written: disk full"));
    QCOMPARE(ShortHostName().contains(u'.'), false);
}

// Imports a journal with two kinds of damage, then imports it again. Records must be recovered
// where they are whole and must not be added twice.
void TestLedger::importTakesJournalOverOnce()
{
    const QString sJournal = fDir->filePath(QStringLiteral("settlements.jsonl"));
    // The reference, operation and digests are those of CaptureKey(), so the claim at the end of
    // the test meets this imported record.
    const QByteArray Capture = QStringLiteral("{\"time\":\"2026-12-14T10:00:00.123Z\",\"reference\":\"Order #1001\","
                                              "\"operation\":\"capture\",\"amount\":27.9,\"last4\":\"1111\","
                                              "\"settlement_sha256\":\"%1\",\"items_sha256\":\"%2\",\"reply_code\":\"0\"}")
                                   .arg(kCardHash, kItemsHash)
                                   .toUtf8();
    const QByteArray Tax = QStringLiteral("{\"time\":\"2026-12-14T10:00:01.000Z\",\"reference\":\"Order #1001\","
                                          "\"operation\":\"tax authorizeandcapture\",\"amount\":27.9,\"last4\":\"\","
                                          "\"settlement_sha256\":\"\",\"items_sha256\":\"%1\",\"reply_code\":\"0\"}")
                               .arg(kItemsHash)
                               .toUtf8();
    // The refund gets its own operation and time, 11:00 instead of 10:00. The copy keeps Capture
    // itself unchanged.
    const QByteArray Refund = QByteArray(Capture).replace("\"capture\"", "\"refund\"").replace("10:00:00", "11:00:00");
    QFile File(sJournal);
    QVERIFY(File.open(QIODevice::WriteOnly));
    // The tax record lost its line break; the refund's record came after a write torn by a full disk.
    File.write(Capture + Tax + "\n" + "{\"time\":\"2026-12-14T10:30" + Refund + "\n");
    // Closing flushes the buffered bytes, without which the import could read a shorter file.
    File.close();

    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    const TLedgerImport First = Ledger.ImportJournal(sJournal);
    // Two records come from the first line, where they stand without a break, and one from the
    // second, after the torn piece.
    QCOMPARE(First.iAdded, 3);
    // Lines count from 1. The first is not reported because nothing in it was lost; the second is,
    // because the torn record could not be recovered.
    QCOMPARE(First.lstDamagedLines, QList<int>{2});
    const TLedgerImport Second = Ledger.ImportJournal(sJournal);
    QCOMPARE(Second.iAdded, 0);
    // The second run recognises the three records it finds and still reports them, so nothing is
    // added.
    QCOMPARE(Second.iAlreadyThere, 3);
    QCOMPARE(Database.Count(QStringLiteral("state = 'accepted'")), 3);
    // What the journal said was accepted is not sent again.
    QCOMPARE(KindText(Ledger.Claim(CaptureKey()).Kind), QStringLiteral("settled"));
    QCOMPARE(Database.Count(), 3);
}

// A complete record with a wrong value is treated differently from a torn line: the import stops
// with an exception instead of noting the line and going on.
void TestLedger::importStopsOnMalformedRecord()
{
    const QString sJournal = fDir->filePath(QStringLiteral("settlements.jsonl"));
    QFile File(sJournal);
    QVERIFY(File.open(QIODevice::WriteOnly));
    // R1 is well formed and comes first; R2 has "xyz" where a digest belongs. The order matters,
    // because R1 has already been read when R2 fails.
    File.write(QStringLiteral("{\"time\":\"2026-12-14T10:00:00.123Z\",\"reference\":\"R1\",\"operation\":\"capture\","
                              "\"amount\":5,\"last4\":\"1111\",\"settlement_sha256\":\"\",\"items_sha256\":\"%1\"}\n"
                              "{\"time\":\"2026-12-14T10:00:00.123Z\",\"reference\":\"R2\",\"operation\":\"capture\","
                              "\"amount\":5,\"last4\":\"1111\",\"settlement_sha256\":\"\",\"items_sha256\":\"xyz\"}\n")
                   .arg(kItemsHash)
                   .toUtf8());
    File.close();
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    try {
        Ledger.ImportJournal(sJournal);
        QFAIL("a malformed record was imported");
    } catch (const Exception &e) {
        QVERIFY2(e.Message().contains(sJournal + QStringLiteral(":2: \"items_sha256\"")), qPrintable(e.Message()));
    }
    // An import is kept whole or not at all, so the good record R1 is not left behind either.
    QCOMPARE(Database.Count(), 0);
}

// Keeps the script that an administrator runs by hand in step with the statements in the library.
void TestLedger::sqlServerScriptMatchesLibrary()
{
    QFile Script(QStringLiteral(TREVALISE_LEDGER_SCRIPT));
    QVERIFY(Script.open(QIODevice::ReadOnly));
    const QString sScript = QString::fromUtf8(Script.readAll());
    // Each statement must stand in the script word for word, with GO on the next line to end its
    // batch. A change of spacing on one side is enough to fail.
    for (const QString &sStatement : LedgerSqlServerSchema())
        QVERIFY2(sScript.contains(sStatement + QStringLiteral("\nGO\n")), qPrintable(sStatement));
}

int main(int argc, char **argv)
{
    // Needed in both roles: the Qt SQL drivers are loaded as plugins through the application
    // object, and applicationFilePath() depends on it too.
    QCoreApplication App(argc, argv);
    const QStringList lstArgs = App.arguments();
    // Six arguments are the program, the flag and the child's four values. This comes before
    // qExec, which would reject the flag as an unknown option.
    if (lstArgs.size() == 6 && lstArgs.at(1) == QLatin1String("--claim-child"))
        return RunClaimChild(lstArgs.mid(2));
    TestLedger Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_ledger.moc"

// The settlement ledger's refund and tax rules, its limits and its old tables on a real SQLite file,
// and its SQL Server dialect as the statements it sends (no server runs here).
#include "plugin/ledger/ledger_schema.h"
#include "plugin/ledger/ledger_sql.h"
#include "plugin/ledger/unit_settlementledger.h"
#include "tests/ledger/ledger_database.h"

#include "platform/core/account.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Checks the ledger's rules for refunds and for tax settlements without a known amount, the length
// limits, the upgrade of an older table and the SQL Server dialect. The SQLite cases build a
// history through Claim and Complete, as a till would, and then look at the next claim and at the
// stored row. The SQL Server cases run nothing: they compare the text that TLedgerSql and the
// schema functions produce, and the shipped script must contain the same upgrade and grant
// statements.
const QString kItemsHash = LedgerItemsHash({{QStringLiteral("MUG"), 1, 7.95}});
const QString kCardHash = LedgerSha256Hex(QStringLiteral("<transaction><id>77</id></transaction>"));

// The order is the same throughout, so the rows of one test meet each other and differ by
// operation, amount and card. Refund amounts may come with either sign: the history uses 7.95, the
// claims -7.95, and both are 795 cents. Tax keys pass an empty card digest.
TLedgerKey Key(const QString &sOperation, double dAmount, const QString &sCardHash = kCardHash)
{
    return {QStringLiteral("Order #1001"), sOperation, dAmount, QStringLiteral("1111"), sCardHash, kItemsHash};
}

// A kind that is not in the map gives an empty text, which matches no expected word and so fails
// the comparison.
QString KindText(TLedgerClaim::TKind Kind)
{
    static const QMap<TLedgerClaim::TKind, QString> Texts{
        {TLedgerClaim::lcSend, "send"},           {TLedgerClaim::lcAlreadySettled, "settled"},
        {TLedgerClaim::lcOpenAttempt, "open"},    {TLedgerClaim::lcUnwritable, "unwritable"},
        {TLedgerClaim::lcOtherAmount, "other amount"}, {TLedgerClaim::lcRepeatedRefund, "repeated refund"}};
    return Texts.value(Kind);
}

} // namespace

// The slots pair up as in any Qt Test class: refunds() runs once for each row that refunds_data()
// adds.
class TestLedgerRules : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and data row, so the history of one refund case does not
    // count in the next.
    void init()
    {
        fDir = std::make_unique<QTemporaryDir>();
        fFile = fDir->filePath(QStringLiteral("rms.db"));
    }
    void refunds_data();
    void refunds();
    void continuedRefundCounts();
    void taxWithoutAmount();
    void limitsBeforeAnythingIsWritten_data();
    void limitsBeforeAnythingIsWritten();
    void oldTableTakesTaxWithoutAmount();
    void answerAfterResolutionIsKept();
    void sqlServerStatements();
    void sqlServerSchema();

private:
    // Owns the directory of the current database; replacing it in init() deletes the files of the
    // previous case.
    std::unique_ptr<QTemporaryDir> fDir;
    QString fFile;
};

// Earlier attempts on card 1 as "capture 27.90 accepted", "refund 7.95 accepted", ...; then the
// claim of a refund.
void TestLedgerRules::refunds_data()
{
    // Each entry is "operation amount outcome", separated by single spaces, because refunds()
    // splits it at them.
    QTest::addColumn<QStringList>("lstHistory");
    QTest::addColumn<double>("dRefund");
    QTest::addColumn<QString>("sExpected");
    // Left empty where the answer is not a repeated refund, and the prompt is then not compared.
    QTest::addColumn<QString>("sPrompt"); // with %1 for the earlier refund's time, %2 for the till
    const QString sAgain = QStringLiteral("ERROR While Processing Payment: card 1 (ending 1111): a refund of 7.95 was "
                                          "already made on %1 from %2. If this is a new return, refund it in the web "
                                          "store and choose Continue; Cancel stops.");
    QTest::newRow("first refund") << QStringList{"capture 27.90 accepted"} << -7.95 << "send" << "";
    // An equal amount may be a retry or a second return of the same article. The ledger cannot
    // tell, so it asks.
    QTest::newRow("the same refund again")
        << QStringList{"capture 27.90 accepted", "refund 7.95 accepted"} << -7.95 << "repeated refund" << sAgain;
    // A refused refund gave nothing back, so it neither counts as a repeat nor towards the total.
    QTest::newRow("after a refused refund") << QStringList{"capture 27.90 accepted", "refund 7.95 refused"} << -7.95 << "send"
                                            << "";
    // While one refund has no answer, another is held back even for a different amount, here 5.00
    // after 7.95.
    QTest::newRow("an open refund") << QStringList{"capture 27.90 accepted", "refund 7.95 unanswered"} << -5.00 << "open" << "";
    // 7.95 + 5.00 = 12.95 stays below the 27.90 captured, and the amount differs from the earlier
    // one, so it is sent.
    QTest::newRow("another amount within the captures")
        << QStringList{"capture 27.90 accepted", "refund 7.95 accepted"} << -5.00 << "send" << "";
    // 7.95 + 13.95 = 21.90 has been refunded; another 6.05 makes 27.95, five cents more than the
    // 27.90 captured.
    QTest::newRow("past the captures")
        << QStringList{"capture 27.90 accepted", "refund 7.95 accepted", "refund 13.95 accepted"} << -6.05 << "repeated refund"
        << QStringLiteral("ERROR While Processing Payment: card 1: a refund of 6.05 after the 21.90 already refunded would be "
                          "more than the 27.90 captured. If this is a new return, refund it in the web store and choose "
                          "Continue; Cancel stops.");
    // Without a recorded capture there is no total to compare with, so the refund is let through.
    // The capture may have been made before the ledger existed.
    QTest::newRow("no capture recorded") << QStringList{} << -50.00 << "send" << "";
}

// Replays the history through real claims, so each earlier attempt must itself be allowed, and
// then claims the refund under test.
void TestLedgerRules::refunds()
{
    QFETCH(QStringList, lstHistory);
    QFETCH(double, dRefund);
    QFETCH(QString, sExpected);
    QFETCH(QString, sPrompt);
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    Ledger.SetTill(QStringLiteral("till-a"));
    const QMap<QString, TLedgerState> States{{"accepted", lsAccepted}, {"refused", lsRefused}, {"unanswered", lsUnanswered}};
    // Stays empty when there is no history. It is read only for rows with a prompt, and those have
    // earlier attempts.
    TLedgerRow Last;
    for (const QString &sAttempt : lstHistory) {
        const QStringList lstParts = sAttempt.split(u' ');
        const TLedgerClaim Claim = Ledger.Claim(Key(lstParts[0], lstParts[1].toDouble()));
        // A history step that is held back would leave the case testing something else, so it
        // fails here and names the step.
        QVERIFY2(Claim.Kind == TLedgerClaim::lcSend, qPrintable(sAttempt + u' ' + KindText(Claim.Kind)));
        Ledger.Complete(Claim.Row.iId, States.value(lstParts[2]), QStringLiteral("0"), QString());
        // After the loop this is the latest attempt. In the case of the same refund again that is
        // the accepted 7.95, whose time the prompt must show.
        Last = Claim.Row;
    }
    const TLedgerClaim Claim = Ledger.Claim(Key(QStringLiteral("refund"), dRefund));
    QCOMPARE(KindText(Claim.Kind), sExpected);
    // The history leaves one row for each attempt; the last claim adds another only when it may be
    // sent.
    QCOMPARE(Database.Count(), int(lstHistory.size()) + (sExpected == QLatin1String("send") ? 1 : 0));
    if (!sPrompt.isEmpty())
        QCOMPARE(PaymentRepeatedRefundPrompt(1, Claim), sPrompt.arg(LedgerLocalTimeText(Last.Time), QStringLiteral("till-a")));
}

void TestLedgerRules::continuedRefundCounts()
{
    // A new return made by hand after the prompt is recorded (not sent, continued) and counts: a
    // third refund that would pass the captures asks again.
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    // The capture is exactly twice the refund, 2 * 7.95 = 15.90, so two refunds use it up to the
    // cent.
    Ledger.Complete(Ledger.Claim(Key(QStringLiteral("capture"), 15.90)).Row.iId, lsAccepted, QStringLiteral("0"), QString());
    Ledger.Complete(Ledger.Claim(Key(QStringLiteral("refund"), -7.95)).Row.iId, lsAccepted, QStringLiteral("0"), QString());
    // The repeated claim adds no row. The second return exists in the ledger only through the call
    // that follows.
    QCOMPARE(KindText(Ledger.Claim(Key(QStringLiteral("refund"), -7.95)).Kind), QStringLiteral("repeated refund"));
    // Writes a row without a claim before it, for a refund that the cashier made in the web store
    // and not through the till.
    const qint64 iId = Ledger.RecordContinuedUnsent(Key(QStringLiteral("refund"), -7.95), QStringLiteral("a new return"));
    const TLedgerRow Row = Ledger.Row(iId);
    // The state says that the till sent nothing that was accepted, while the resolution says the
    // refund took place. IsSettled() goes by the resolution here, and so the row counts.
    QCOMPARE(LedgerStateText(Row.State), QStringLiteral("refused"));
    QCOMPARE(Row.Resolution, lrContinued);
    QCOMPARE(Row.sReplyMessage, QStringLiteral("not sent: a new return"));
    // The key asked for -7.95; the row keeps the cents without the sign.
    QCOMPARE(Row.iAmountCents, 795);
    QVERIFY(Row.IsSettled());
    // The smallest possible refund is already too much: 15.90 + 0.01 = 15.91 against 15.90
    // captured.
    const TLedgerClaim Third = Ledger.Claim(Key(QStringLiteral("refund"), -0.01));
    QCOMPARE(KindText(Third.Kind), QStringLiteral("repeated refund"));
    // 795 sent by the till plus 795 made by hand. With only the first counted, the claim would
    // have been let through.
    QCOMPARE(Third.iRefundedCents, 1590);
    // The capture, the refund and the continued return. The two claims answered "repeated refund"
    // left nothing.
    QCOMPARE(Database.Count(), 3);
}

// Follows a tax settlement from a claim without an amount, through the answer that supplies it, to
// later claims with and without one.
void TestLedgerRules::taxWithoutAmount()
{
    // The tax, not the tender: none known yet is NULL, the store's answer fills it in.
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    TLedgerKey Tax = Key(QStringLiteral("tax authorizeandcapture"), 0, QString());
    // The flag is what separates "not known" from a tax of zero; the 0 in the key is then ignored.
    Tax.bAmountKnown = false;
    const TLedgerClaim Claim = Ledger.Claim(Tax);
    QCOMPARE(KindText(Claim.Kind), QStringLiteral("send"));
    QCOMPARE(Database.Count(QStringLiteral("amount_cents IS NULL")), 1);
    QVERIFY(!Ledger.Row(Claim.Row.iId).bHasAmount);
    // Comparing the first 74 characters is enough to show that the words "of" and an amount are
    // left out after "settlement" when the row has none.
    QCOMPARE(TaxOpenAttemptPrompt(Ledger.Row(Claim.Row.iId)).left(74),
             QStringLiteral("ERROR While Processing Tax: the tax settlement was sent on %1").arg(LedgerLocalTimeText(Claim.Row.Time)).left(74));
    // The last argument is the tax in cents from the store's answer, 2.30, and it replaces the
    // NULL.
    Ledger.Complete(Claim.Row.iId, lsAccepted, QStringLiteral("0"), QStringLiteral("Tax captured"), 230);
    const TLedgerRow Row = Ledger.Row(Claim.Row.iId);
    QVERIFY(Row.bHasAmount);
    QCOMPARE(Row.iAmountCents, 230);
    // Per order: settled whatever the staging's tax was, when it is not known.
    QCOMPARE(KindText(Ledger.Claim(Tax).Kind), QStringLiteral("settled"));
    // With a known amount the comparison is made again: 2.31 is 231 cents, against the 230
    // recorded.
    TLedgerKey Other = Tax;
    Other.bAmountKnown = true;
    Other.dAmount = 2.31;
    QCOMPARE(KindText(Ledger.Claim(Other).Kind), QStringLiteral("other amount"));
}

// The reason must name the value that is too long, so each row expects a different beginning.
void TestLedgerRules::limitsBeforeAnythingIsWritten_data()
{
    QTest::addColumn<QString>("sField");
    QTest::addColumn<QString>("sReason");
    QTest::newRow("reference") << "reference" << "the reference \"";
    QTest::newRow("till") << "till" << "the till name \"";
    QTest::newRow("last digits") << "last4" << "the card's last digits \"";
}

void TestLedgerRules::limitsBeforeAnythingIsWritten()
{
    // SQLite would keep what SQL Server refuses: both refuse it, before the request could leave.
    QFETCH(QString, sField);
    QFETCH(QString, sReason);
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    // The key is valid at first and one value is made too long in each case, so the refusal can
    // come from that value alone.
    TLedgerKey Long = Key(QStringLiteral("capture"), 27.90);
    // The lengths tried are 256 characters for the reference, 65 for the till and 5 for the card's
    // last digits. The till belongs to the ledger and not to the key, which is why it is set
    // there.
    if (sField == QLatin1String("reference"))
        Long.sReference = QString(256, u'R');
    else if (sField == QLatin1String("till"))
        Ledger.SetTill(QString(65, u't'));
    else
        Long.sLast4 = QStringLiteral("11111");
    const TLedgerClaim Claim = Ledger.Claim(Long);
    // A value that does not fit gets the same kind as a database that cannot be written, so a
    // caller handles both alike and sends nothing.
    QCOMPARE(KindText(Claim.Kind), QStringLiteral("unwritable"));
    QVERIFY2(Claim.sReason.startsWith(sReason) && Claim.sReason.contains(QLatin1String("characters the settlement ledger keeps")),
             qPrintable(Claim.sReason));
    // The value is refused whole, not shortened: a cut reference could match another order.
    QCOMPARE(Database.Count(), 0);
}

void TestLedgerRules::oldTableTakesTaxWithoutAmount()
{
    // A table made when every row needed an amount is rebuilt with its rows at first use.
    {
        TDatabase Database(fFile);
        QSqlQuery Query(Database.Get());
        // The old table is derived from today's first schema statement. The replaced text must
        // match that statement exactly, since replace() changes nothing when it finds no match.
        QString sOld = LedgerSqliteSchema().first();
        sOld.replace(QLatin1String("amount_cents BIGINT NULL"), QLatin1String("amount_cents BIGINT NOT NULL"));
        QVERIFY(Query.exec(sOld));
        // The remaining statements are run as they are, so the old table differs from the new one
        // in that single column.
        for (const QString &sStatement : LedgerSqliteSchema().mid(1))
            QVERIFY(Query.exec(sStatement));
        // The row goes in as plain SQL, because a claim through the ledger would already rebuild
        // the table.
        QVERIFY(Query.exec(QStringLiteral("INSERT INTO trevalise_settlements (time_utc, till, os_user, reference, operation, "
                                          "amount_cents, last4, settlement_sha256, items_sha256, state) VALUES "
                                          "('2026-12-15T09:00:00.000Z', 'till-a', 'alice', 'Order #1001', 'capture', 2790, "
                                          "'1111', '%1', '%2', 'accepted')")
                               .arg(kCardHash, kItemsHash)));
    }
    // The first connection is closed by now, so this one meets the old table as a till does after
    // an update.
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    TLedgerKey Tax = Key(QStringLiteral("tax authorizeandcapture"), 0, QString());
    Tax.bAmountKnown = false;
    const TLedgerClaim Claim = Ledger.Claim(Tax);
    // The old column refuses NULL, so a claim that may be sent shows that the rebuild came before
    // the insert.
    QVERIFY2(Claim.Kind == TLedgerClaim::lcSend, qPrintable(Claim.sReason));
    // The old capture and the new tax row. A rebuild that lost its rows would leave one.
    QCOMPARE(Database.Count(), 2);
    // Counting is not enough: the digests and the amount must have been copied too, or this
    // capture would be sent a second time.
    QCOMPARE(KindText(Ledger.Claim(Key(QStringLiteral("capture"), 27.90)).Kind), QStringLiteral("settled"));
    // Still never deleted.
    QSqlQuery Query(Database.Get());
    // The refusal to delete has to be set up again for the rebuilt table, since SQLite drops a
    // table's triggers along with the table.
    QVERIFY(!Query.exec(QStringLiteral("DELETE FROM trevalise_settlements")));
    QCOMPARE(Database.Count(), 2);
}

void TestLedgerRules::answerAfterResolutionIsKept()
{
    // The back office resolved an attempt still waiting; the store's answer that comes after is
    // recorded in the same row, beside the resolution.
    TDatabase Database(fFile);
    TSettlementLedger Ledger(Database.Get());
    const TLedgerClaim Claim = Ledger.Claim(Key(QStringLiteral("capture"), 27.90));
    // Empty last digits and an empty operation do not narrow the search, so the order's one open
    // attempt is resolved.
    QCOMPARE(Ledger.Resolve(QStringLiteral("Order #1001"), lrNotTaken, QString(), QString(), QStringLiteral("checked")), 1);
    // Complete looks at the state, which is still 'sent' after a resolution, and so the late
    // answer is accepted.
    Ledger.Complete(Claim.Row.iId, lsAccepted, QStringLiteral("0"), QStringLiteral("Payment captured"));
    const TLedgerRow Row = Ledger.Row(Claim.Row.iId);
    QCOMPARE(Row.State, lsAccepted);
    QCOMPARE(Row.Resolution, lrNotTaken);
    // The store's acceptance outweighs the earlier finding of "not taken". Otherwise the next
    // claim would capture the card again.
    QVERIFY(Row.IsSettled());
}

// Compares statement texts, so a deliberate change of wording in TLedgerSql has to be repeated
// here.
void TestLedgerRules::sqlServerStatements()
{
    // The argument selects the dialect: true for SQL Server, false for SQLite.
    const TLedgerSql Sql(true);
    const QString sInsert = Sql.Insert(true);
    // Schema-qualified, the server's clock, parameters typed as their columns, and a batch that
    // stops at an error instead of selecting a NULL id.
    QVERIFY2(sInsert.startsWith(QLatin1String("SET NOCOUNT ON; SET XACT_ABORT ON; INSERT INTO dbo.trevalise_settlements (")),
             qPrintable(sInsert));
    QVERIFY(sInsert.contains(QLatin1String("VALUES (REPLACE(CONVERT(VARCHAR(23), CAST(SYSUTCDATETIME() AS DATETIME2(3)), 121), ' ', 'T') + 'Z', ?, ?, ?, "
                                           "CAST(? AS VARCHAR(32)), ?, ?, CAST(? AS VARCHAR(64)), CAST(? AS VARCHAR(64)), "
                                           "CAST(? AS VARCHAR(10)), ?, ?, '', '', '', '')")));
    // The id and the time are read back in the same batch, because the server sets both.
    // SCOPE_IDENTITY() returns a decimal type, hence the cast to the id's BIGINT.
    QVERIFY(sInsert.endsWith(QLatin1String("SELECT id, time_utc FROM dbo.trevalise_settlements WHERE id = CAST(SCOPE_IDENTITY() AS BIGINT)")));
    QCOMPARE(Sql.Insert(false).count(QLatin1String("SYSUTCDATETIME")), 0); // an import keeps the journal's time
    // UPDLOCK and HOLDLOCK keep the range that was read locked until the transaction ends. Without
    // them two tills could both find no earlier attempt and both send.
    QCOMPARE(Sql.Select(Sql.Equals(QStringLiteral("reference")) + QStringLiteral(" AND ") + Sql.Equals(QStringLiteral("settlement_sha256")), true),
             QStringLiteral("SELECT id, time_utc, till, os_user, reference, operation, amount_cents, last4, settlement_sha256, "
                            "items_sha256, state, reply_code, reply_message, resolution, resolved_at, resolved_by, resolution_note "
                            "FROM dbo.trevalise_settlements WITH (UPDLOCK, HOLDLOCK) WHERE reference = ? AND settlement_sha256 = "
                            "CAST(? AS VARCHAR(64)) ORDER BY id"));
    // The condition state = 'sent' is what makes an outcome final: a second one changes no row.
    // The argument adds the amount to the update.
    QCOMPARE(Sql.Complete(true), QStringLiteral("UPDATE dbo.trevalise_settlements SET state = CAST(? AS VARCHAR(10)), reply_code = ?, "
                                                "reply_message = ?, amount_cents = ? WHERE id = ? AND state = 'sent'"));
    QVERIFY(Sql.Continued().contains(QLatin1String("resolved_at = REPLACE(CONVERT(")));
    // The two flags add the filters for the last digits and the operation. Only the last 120
    // characters are compared, which leaves the SET part out. The test for an empty resolution
    // keeps a second one from overwriting the first.
    QCOMPARE(Sql.Resolve(true, true).right(120),
             QStringLiteral("WHERE reference = ? AND state IN ('sent', 'unanswered') AND resolution = '' AND last4 = ? AND operation = CAST(? AS VARCHAR(32))")
                 .right(120));
    QCOMPARE(Sql.SerializableIsolation(), QStringLiteral("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"));
    // Every statement names the table with its schema.
    for (const QString &sStatement : {sInsert, Sql.Complete(false), Sql.Continued(), Sql.Resolve(false, false), Sql.Select("id = ?", false)}) {
        // Finds the table name where "dbo." does not stand before it. The word boundaries leave
        // longer names that merely contain it alone.
        static const QRegularExpression Unqualified(QStringLiteral("(?<!dbo\\.)\\btrevalise_settlements\\b"));
        QVERIFY2(!Unqualified.match(sStatement).hasMatch(), qPrintable(sStatement));
    }
    // SQLite: plain placeholders, the till's clock.
    const TLedgerSql Lite(false);
    QVERIFY(Lite.Insert(true).startsWith(QLatin1String("INSERT INTO trevalise_settlements (time_utc")));
    // SQLite does not bind a column to a declared width, so the typed parameters are left out
    // there.
    QVERIFY(!Lite.Insert(true).contains(QLatin1String("CAST(")));
}

// Checks the schema, the column widths, the rights of the tills and the script against each other.
void TestLedgerRules::sqlServerSchema()
{
    const QStringList lstSchema = LedgerSqlServerSchema();
    // An empty list would let the loop below pass without checking anything.
    QVERIFY(!lstSchema.isEmpty());
    for (const QString &sStatement : lstSchema) {
        // The till that comes second finds the table (2714) or an index (1913) and goes on.
        QVERIFY2(sStatement.startsWith(QLatin1String("BEGIN TRY ")), qPrintable(sStatement));
        // THROW passes on errors other than the two expected ones, so a real failure to create the
        // table is not swallowed.
        QVERIFY2(sStatement.endsWith(QLatin1String(" END TRY BEGIN CATCH IF ERROR_NUMBER() NOT IN (2714, 1913) THROW; END CATCH")),
                 qPrintable(sStatement));
    }
    // The amount must allow NULL for a tax settlement whose amount is not known yet.
    QVERIFY(lstSchema.first().contains(QLatin1String("amount_cents BIGINT NULL, ")));
    // The widths SQL Server keeps are the limits the ledger enforces on both.
    for (const auto &Width : {QStringLiteral("till NVARCHAR(%1)").arg(TLedgerLimits::iTill),
                              QStringLiteral("os_user NVARCHAR(%1)").arg(TLedgerLimits::iUser),
                              QStringLiteral("reference NVARCHAR(%1)").arg(TLedgerLimits::iReference),
                              QStringLiteral("last4 NVARCHAR(%1)").arg(TLedgerLimits::iLast4)})
        QVERIFY2(lstSchema.first().contains(Width), qPrintable(Width));
    const QStringList lstGrants = LedgerSqlServerGrants(QStringLiteral("trevalise_tills"));
    // Tills may add rows and change the columns that record an outcome or a resolution. The
    // columns that describe the request, such as the reference and the card digest, are left out,
    // and so is DELETE.
    QCOMPARE(lstGrants, (QStringList{QStringLiteral("GRANT SELECT, INSERT ON dbo.trevalise_settlements TO trevalise_tills"),
                                     QStringLiteral("GRANT UPDATE (state, reply_code, reply_message, amount_cents, resolution, "
                                                    "resolved_at, resolved_by, resolution_note) ON dbo.trevalise_settlements TO "
                                                    "trevalise_tills")}));
    QFile Script(QStringLiteral(TREVALISE_LEDGER_SCRIPT));
    QVERIFY(Script.open(QIODevice::ReadOnly));
    const QString sScript = QString::fromUtf8(Script.readAll());
    // The upgrade and the grants must stand in the script word for word, each followed by GO. The
    // grants are compared for the role name trevalise_tills.
    for (const QString &sStatement : LedgerSqlServerUpgrade() + lstGrants)
        QVERIFY2(sScript.contains(sStatement + QStringLiteral("\nGO\n")), qPrintable(sStatement));
    // The search covers the whole script, so these words must not appear even in a remark there.
    for (const char *pNever : {"ALTER ON", "DELETE ON", "GRANT ALTER", "GRANT DELETE", "CONTROL"})
        QVERIFY2(!sScript.contains(QLatin1String(pNever)), pNever);
}

// Creates a QCoreApplication without a GUI, which is enough for the SQL driver plugins and lets
// the test run without a display.
QTEST_GUILESS_MAIN(TestLedgerRules)
#include "tst_ledgerrules.moc"

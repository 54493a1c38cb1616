/*
 * Records settlement attempts in a database table, so that a repeated request for the same card of
 * an order is noticed before it is sent. Claim reads the earlier rows and, if sending is allowed,
 * inserts a 'sent' row in one transaction; the id in that row is what Complete later needs to
 * write the outcome. RecordContinued and Resolve close attempts by a person's decision, and Rows
 * and Row read them back. The methods share one connection and the flag that the table is ready.
 * Claim reports a ledger failure as a kind of claim, while the other operations throw.
 */
#include "unit_settlementledger.h"

#include "ledger_schema.h"
#include "ledger_sql.h"
#include "ledger_time.h"

#include "common/unit_logmask.h"
#include "platform/core/account.h"
#include "platform/core/errors.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace {

// Gives 24 characters, such as 2024-05-01T09:30:00.000Z, the width of the time columns. With the
// fixed width, comparing two texts also compares their times, which Resolve and Rows rely on in
// SQL.
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ");

} // namespace

// The Z in the format is plain text, so the time must be converted to UTC first or a local time
// would be labelled as UTC.
QString LedgerTimeText(const QDateTime &Time)
{
    return Time.toUTC().toString(kTimeFormat);
}

// The empty text of an unresolved row's resolved_at comes back as an invalid time, not as an
// error.
QDateTime LedgerTimeFromText(const QString &sText)
{
    QDateTime Time = QDateTime::fromString(sText, Qt::ISODateWithMs);
    return Time.isValid() ? Time.toUTC() : QDateTime();
}

namespace {

QString TimeText(const QDateTime &Time)
{
    return LedgerTimeText(Time);
}

QDateTime TimeFromText(const QString &sText)
{
    return LedgerTimeFromText(sText);
}

} // namespace

// Rounds to the nearest cent, because 19.99 * 100 is slightly below 1999 in binary and cutting it
// off would give 1998. The sign is dropped: a refund is told from a capture by its operation, and
// CheckLimits refuses negative cents.
qint64 LedgerAmountCents(double dAmount)
{
    return std::llround(std::fabs(dAmount) * 100.0);
}

namespace {

qint64 AmountCents(double dAmount)
{
    return LedgerAmountCents(dAmount);
}

// Inverts LedgerStateText by trying the four states. An unknown word throws instead of being
// guessed, so a claim that meets such a row ends as unwritable and inserts nothing.
TLedgerState StateFromText(const QString &sText)
{
    for (const TLedgerState State : {lsSent, lsAccepted, lsRefused, lsUnanswered})
        if (LedgerStateText(State) == sText)
            return State;
    throw Exception(QStringLiteral("The settlement ledger holds an unknown state \"%1\"").arg(sText));
}

// The empty text matches lrNone, since an empty and a null QString compare equal.
TLedgerResolution ResolutionFromText(const QString &sText)
{
    for (const TLedgerResolution Resolution : {lrNone, lrContinued, lrTaken, lrNotTaken})
        if (LedgerResolutionText(Resolution) == sText)
            return Resolution;
    throw Exception(QStringLiteral("The settlement ledger holds an unknown resolution \"%1\"").arg(sText));
}

// Reads by position, so the indexes must follow the column list in ledger_sql.cpp; a column added
// in the middle there shifts those after it here.
TLedgerRow RowFromQuery(const QSqlQuery &Query)
{
    TLedgerRow Row;
    Row.iId = Query.value(0).toLongLong();
    Row.Time = TimeFromText(Query.value(1).toString());
    Row.sTill = Query.value(2).toString();
    Row.sUser = Query.value(3).toString();
    Row.sReference = Query.value(4).toString();
    Row.sOperation = Query.value(5).toString();
    // No amount: a tax settlement whose tax nobody stated.
    Row.bHasAmount = !Query.value(6).isNull();
    // NULL turns into 0 here, so bHasAmount alone tells an unstated tax from one of 0 cents.
    Row.iAmountCents = Query.value(6).toLongLong();
    Row.sLast4 = Query.value(7).toString();
    Row.sSettlementHash = Query.value(8).toString().trimmed();
    Row.sItemsHash = Query.value(9).toString().trimmed();
    Row.State = StateFromText(Query.value(10).toString().trimmed());
    Row.sReplyCode = Query.value(11).toString();
    Row.sReplyMessage = Query.value(12).toString();
    Row.Resolution = ResolutionFromText(Query.value(13).toString().trimmed());
    Row.ResolvedAt = TimeFromText(Query.value(14).toString());
    Row.sResolvedBy = Query.value(15).toString();
    Row.sNote = Query.value(16).toString();
    return Row;
}

// Binds the values in order. A null QString would bind as NULL: "none" is the empty text here.
void BindAll(QSqlQuery &Query, const QVariantList &Values)
{
    for (const QVariant &Value : Values) {
        // Other types pass unchanged, which lets the typed null amount from Insert reach the
        // database as NULL.
        if (Value.typeId() == QMetaType::QString && Value.toString().isNull())
            Query.addBindValue(QStringLiteral(""));
        else
            Query.addBindValue(Value);
    }
}

TLedgerClaim Unwritable(const QString &sReason)
{
    TLedgerClaim Claim;
    Claim.Kind = TLedgerClaim::lcUnwritable;
    Claim.sReason = sReason;
    return Claim;
}

} // namespace

// The driver name alone picks the dialect: QODBC means SQL Server, and another driver gets the
// SQLite statements. The copied QSqlDatabase still refers to the caller's connection, so a
// transaction begun here also covers what the caller runs on it.
TSettlementLedger::TSettlementLedger(const QSqlDatabase &Database)
    : fDatabase(Database), fSql(Database.driverName() == QLatin1String("QODBC")), fTill(ShortHostName()),
      fUser(OperatingSystemAccount())
{
}

bool TSettlementLedger::IsSqlServer() const
{
    return fSql.IsSqlServer();
}

// A clock that has been set replaces the system's; its result is converted, so it may return local
// time.
QDateTime TSettlementLedger::Now() const
{
    return (fClock ? fClock() : QDateTime::currentDateTimeUtc()).toUTC();
}

void TSettlementLedger::Exec(const QString &sStatement, const QVariantList &Values) const
{
    ExecCount(sStatement, Values);
}

// The values must be in the order of the statement's placeholders. Complete and Resolve depend on
// the returned count, which is why the SQL Server insert turns NOCOUNT off again.
int TSettlementLedger::ExecCount(const QString &sStatement, const QVariantList &Values) const
{
    QSqlQuery Query(fDatabase);
    if (!Query.prepare(sStatement))
        throw Exception(Query.lastError().text());
    BindAll(Query, Values);
    if (!Query.exec())
        throw Exception(Query.lastError().text());
    return Query.numRowsAffected();
}

// For statements without values that must not be prepared: a prepared SET would lose its effect on
// SQL Server as soon as it had run.
void TSettlementLedger::ExecDirect(const QString &sStatement) const
{
    QSqlQuery Query(fDatabase);
    if (!Query.exec(sStatement))
        throw Exception(Query.lastError().text());
}

// Both dialects answer with one row holding 0 or 1. A failed query throws, so that an unreadable
// database is not taken for one without the table.
bool TSettlementLedger::HasTable() const
{
    QSqlQuery Query(fDatabase);
    if (!Query.exec(fSql.HasTable()) || !Query.next())
        throw Exception(QStringLiteral("The settlement ledger cannot be read: %1").arg(Query.lastError().text()));
    return Query.value(0).toInt() > 0;
}

// Does its work once per object; after a failure the flag stays false and the next call tries
// again. It must run outside a transaction, because the SQLite upgrade opens its own and SQLite
// does not nest them.
void TSettlementLedger::EnsureTable()
{
    if (fTableReady)
        return;
    try {
        // A database the tills may only read can still hold the table: then nothing is created. Two
        // tills may both find it missing; the statements tolerate the other's creation.
        if (!HasTable())
            for (const QString &sStatement : IsSqlServer() ? LedgerSqlServerSchema() : LedgerSqliteSchema())
                ExecDirect(sStatement);
        else if (!IsSqlServer())
            UpgradeSqliteTable();
        else
            UpgradeSqlServerTable();
        fTableReady = true;
    } catch (const Exception &e) {
        const QString sHint = IsSqlServer() ? QStringLiteral(" (a database administrator can create it with "
                                                             "docs/sql/trevalise_settlements.sql)")
                                            : QString();
        throw Exception(QStringLiteral("the table %1 cannot be created: %2%3").arg(kLedgerTable, e.Message(), sHint));
    }
}

void TSettlementLedger::UpgradeSqliteTable()
{
    // A table made before a tax settlement could have no amount requires one: it is rebuilt with the
    // same rows, in one transaction, so that it never stops a tax settlement.
    QSqlQuery Info(fDatabase);
    if (!Info.exec(QStringLiteral("PRAGMA table_info(trevalise_settlements)")))
        throw Exception(Info.lastError().text());
    bool bAmountRequired = false;
    // In the rows of table_info, column 1 is the name and column 3 is the NOT NULL flag.
    while (Info.next())
        if (Info.value(1).toString() == QLatin1String("amount_cents"))
            bAmountRequired = Info.value(3).toInt() != 0;
    // Ends the read before the table is changed, as SQLite refuses to drop a table while a
    // statement is still reading.
    Info.finish();
    if (!bAmountRequired)
        return;
    ExecDirect(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        ExecDirect(QStringLiteral("ALTER TABLE trevalise_settlements RENAME TO trevalise_settlements_before"));
        // On a rename SQLite keeps the trigger and indexes with the old table under their own
        // names, so they are dropped before the schema creates them again.
        ExecDirect(QStringLiteral("DROP TRIGGER IF EXISTS trevalise_settlements_keep"));
        ExecDirect(QStringLiteral("DROP INDEX IF EXISTS trevalise_settlements_request"));
        ExecDirect(QStringLiteral("DROP INDEX IF EXISTS trevalise_settlements_time"));
        for (const QString &sStatement : LedgerSqliteSchema())
            ExecDirect(sStatement);
        // SELECT * copies by position, so both tables need the same columns in the same order. The
        // ids are copied too, and an id already handed out still finds its row.
        ExecDirect(QStringLiteral("INSERT INTO trevalise_settlements SELECT * FROM trevalise_settlements_before"));
        ExecDirect(QStringLiteral("DROP TABLE trevalise_settlements_before"));
        ExecDirect(QStringLiteral("COMMIT"));
    } catch (const Exception &) {
        // SQLite undoes table changes as well, so this brings back the old table under its own
        // name with its rows.
        ExecDirect(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void TSettlementLedger::UpgradeSqlServerTable() const
{
    // The tills' login may not alter the table: then the script's upgrade is the administrator's, and
    // until it runs a tax settlement with no stated tax cannot be claimed (and is not sent).
    for (const QString &sStatement : LedgerSqlServerUpgrade()) {
        // Each statement has its own try, so a refused one does not keep the next from running,
        // and EnsureTable still counts the table as ready.
        try {
            ExecDirect(sStatement);
        } catch (const Exception &) {
        }
    }
}

void TSettlementLedger::Begin()
{
    if (IsSqlServer()) {
        // Serializable, and the claim's select takes update and range locks: a second till claiming
        // the same request waits until the first has committed its row, then sees it.
        ExecDirect(fSql.SerializableIsolation());
        if (!fDatabase.transaction())
            throw Exception(fDatabase.lastError().text());
        return;
    }
    // IMMEDIATE takes the write lock at once: two processes cannot both read "nothing sent yet".
    ExecDirect(QStringLiteral("BEGIN IMMEDIATE"));
}

void TSettlementLedger::Commit()
{
    if (IsSqlServer()) {
        if (!fDatabase.commit())
            throw Exception(fDatabase.lastError().text());
        // The isolation level belongs to the connection and outlives the transaction; without
        // this, later statements on it would go on running as serializable.
        ExecDirect(fSql.ReadCommittedIsolation());
        return;
    }
    ExecDirect(QStringLiteral("COMMIT"));
}

// Throws no ledger exception, so that a caller's catch block can still report the first error.
// Claim also calls it when EnsureTable failed and no transaction was begun.
void TSettlementLedger::Rollback()
{
    try {
        if (IsSqlServer()) {
            fDatabase.rollback();
            ExecDirect(fSql.ReadCommittedIsolation());
        } else {
            ExecDirect(QStringLiteral("ROLLBACK"));
        }
    } catch (const Exception &) {
        // No transaction was open (BEGIN itself failed): nothing to undo.
    }
}

// sWhere becomes part of the statement's text, so outside values belong in Values and their
// placeholders. The rows are copied into a list, oldest id first, and the query is closed on
// return, before Decide inserts.
QList<TLedgerRow> TSettlementLedger::Select(const QString &sWhere, const QVariantList &Values, bool bLockForClaim) const
{
    QSqlQuery Query(fDatabase);
    Query.setForwardOnly(true);
    if (!Query.prepare(fSql.Select(sWhere, bLockForClaim)))
        throw Exception(Query.lastError().text());
    BindAll(Query, Values);
    if (!Query.exec())
        throw Exception(Query.lastError().text());
    QList<TLedgerRow> Rows;
    while (Query.next())
        Rows.append(RowFromQuery(Query));
    return Rows;
}

// Throws rather than cuts: a shortened reference could name another order, and a later claim would
// not find the row under the full one. Text exactly at its limit passes, as do 0 and
// kMaxAmountCents.
void TSettlementLedger::CheckLimits(const TLedgerRow &Row) const
{
    // The same limits on both databases, checked before anything is written or sent: what one would
    // keep, the other would refuse.
    const struct {
        const QString &sText;
        int iLimit;
        const char *pName;
    } Checks[] = {{Row.sTill, TLedgerLimits::iTill, "till name"},
                  {Row.sUser, TLedgerLimits::iUser, "user name"},
                  {Row.sReference, TLedgerLimits::iReference, "reference"},
                  {Row.sLast4, TLedgerLimits::iLast4, "card's last digits"}};
    for (const auto &Check : Checks)
        if (Check.sText.size() > Check.iLimit)
            throw Exception(QStringLiteral("the %1 \"%2\" is longer than the %3 characters the settlement ledger keeps")
                                .arg(QLatin1String(Check.pName), Check.sText.left(Check.iLimit) + QStringLiteral("..."))
                                .arg(Check.iLimit));
    if (Row.bHasAmount && (Row.iAmountCents < 0 || Row.iAmountCents > kMaxAmountCents))
        throw Exception(QStringLiteral("the amount of %1 cents is beyond what the settlement ledger keeps").arg(Row.iAmountCents));
}

// Returns the new id but does not store it in Row; the caller does. Row.Time is used as it stands
// on SQLite or when bTimeGiven is set; otherwise the server's time is read back into it, so that
// the caller holds what the table holds.
qint64 TSettlementLedger::Insert(TLedgerRow &Row, bool bTimeGiven)
{
    const bool bServerTime = IsSqlServer() && !bTimeGiven;
    CheckLimits(Row);
    // A null of type qint64 is bound as NULL, which keeps "no amount stated" apart from 0 cents.
    const QVariant Amount = Row.bHasAmount ? QVariant(Row.iAmountCents) : QVariant(QMetaType::fromType<qint64>());
    QVariantList Values{Row.sTill, Row.sUser, Row.sReference, Row.sOperation, Amount, Row.sLast4, Row.sSettlementHash,
                        Row.sItemsHash, LedgerStateText(Row.State), Row.sReplyCode, Row.sReplyMessage};
    // time_utc is the statement's first placeholder when it has one, so the value goes in front.
    if (!bServerTime)
        Values.prepend(TimeText(Row.Time));
    QSqlQuery Query(fDatabase);
    if (!Query.prepare(fSql.Insert(bServerTime)))
        throw Exception(Query.lastError().text());
    BindAll(Query, Values);
    if (!Query.exec())
        throw Exception(Query.lastError().text());
    qint64 iId = 0;
    if (IsSqlServer()) {
        // The server's own time is the row's; a batch that yields no id has recorded nothing.
        if (Query.next() && !Query.value(0).isNull()) {
            iId = Query.value(0).toLongLong();
            if (bServerTime)
                Row.Time = TimeFromText(Query.value(1).toString());
        }
    } else {
        iId = Query.lastInsertId().toLongLong();
    }
    // Without an id the outcome could not be recorded later. Inside Claim this exception rolls the
    // insert back, and the request is reported as unwritable.
    if (iId <= 0)
        throw Exception(QStringLiteral("the new row's id did not come back"));
    return iId;
}

// The time is the till's clock for now; Insert replaces it where the server supplies its own. An
// unknown amount leaves 0 cents with bHasAmount false.
TLedgerRow TSettlementLedger::NewRow(const TLedgerKey &Key, TLedgerState State) const
{
    TLedgerRow Row;
    Row.Time = Now();
    Row.sTill = fTill;
    Row.sUser = fUser;
    Row.sReference = Key.sReference;
    Row.sOperation = Key.sOperation;
    Row.bHasAmount = Key.bAmountKnown;
    Row.iAmountCents = Key.bAmountKnown ? AmountCents(Key.dAmount) : 0;
    Row.sLast4 = Key.sLast4;
    Row.sSettlementHash = Key.sSettlementHash;
    Row.sItemsHash = Key.sItemsHash;
    Row.State = State;
    return Row;
}

// Needs the transaction Claim has opened, since the read and the insert must happen under the same
// lock. A second request for 25.00 after one for 19.99 on the same card and order finds the first
// row, because the amount is not part of the search.
TLedgerClaim TSettlementLedger::Decide(const TLedgerKey &Key)
{
    // One card (its settlement data) of one order; for the tax, the order. Amount and items are
    // recorded but do not make another request: a changed basket is the same card's money.
    const QList<TLedgerRow> Rows =
        Select(fSql.Equals(QStringLiteral("reference")) + QStringLiteral(" AND ")
                   + fSql.Equals(QStringLiteral("settlement_sha256")),
               {Key.sReference, Key.sSettlementHash}, true);
    TLedgerClaim Claim = DecideAttempt(Rows, Key);
    // For another kind no row is added, and the claim goes back as DecideAttempt made it.
    if (Claim.Kind != TLedgerClaim::lcSend)
        return Claim;
    Claim.Row = NewRow(Key, lsSent);
    Claim.Row.iId = Insert(Claim.Row);
    return Claim;
}

// The 'sent' row is committed before the caller gets the claim. If the program stops after
// sending, the row remains and the next claim for that card finds it.
TLedgerClaim TSettlementLedger::Claim(const TLedgerKey &Key)
{
    try {
        EnsureTable();
        Begin();
    } catch (const Exception &e) {
        Rollback();
        return Unwritable(e.Message());
    }
    try {
        TLedgerClaim Claim = Decide(Key);
        Commit();
        return Claim;
    } catch (const Exception &e) {
        Rollback();
        return Unwritable(e.Message());
    }
}

// The update matches a row that is still 'sent', so an attempt takes one outcome and a second call
// throws. Without AmountCents the recorded amount stays. The message is masked before it is cut to
// its limit, since a card number split there might no longer be recognised.
void TSettlementLedger::Complete(qint64 iRowId, TLedgerState State, const QString &sReplyCode, const QString &sReplyMessage,
                                 std::optional<qint64> AmountCents)
{
    // The store's message may quote what it was sent: it is masked like a log line.
    const QString sMasked = MaskCardDataForLog(sReplyMessage).left(TLedgerLimits::iMessage);
    // A reply code belongs to an answer: an unanswered attempt has none, whatever the caller had.
    const bool bAnswered = State == lsAccepted || State == lsRefused;
    QVariantList Values{LedgerStateText(State), bAnswered ? sReplyCode.left(TLedgerLimits::iReplyCode) : QString(), sMasked};
    if (AmountCents)
        Values.append(*AmountCents);
    Values.append(iRowId);
    int iRows = 0;
    try {
        iRows = ExecCount(fSql.Complete(AmountCents.has_value()), Values);
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("The settlement ledger cannot record the outcome of attempt %1: %2").arg(iRowId).arg(e.Message()));
    }
    // A count of 0 means that the id is unknown or that the attempt already has an outcome.
    if (iRows != 1)
        throw Exception(QStringLiteral("The settlement ledger holds no sent attempt %1").arg(iRowId));
}

// Recorded as refused, so the attempt does not stay 'sent' as if an answer were still due; Resolve
// passes it over for the same reason.
void TSettlementLedger::RecordNotSent(qint64 iRowId, const QString &sReason)
{
    Complete(iRowId, lsRefused, QString(), QStringLiteral("not sent: ") + sReason);
}

// The statement matches rows without a resolution, so an earlier decision is kept; a call that
// changes nothing raises no error, as the count is dropped.
void TSettlementLedger::RecordContinued(qint64 iRowId)
{
    QVariantList Values{fUser.left(TLedgerLimits::iUser), iRowId};
    if (!IsSqlServer())
        Values.prepend(TimeText(Now()));
    try {
        Exec(fSql.Continued(), Values);
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("The settlement ledger cannot record that attempt %1 was continued: %2").arg(iRowId).arg(e.Message()));
    }
}

// For a request the cashier goes on with although it is not sent: the row starts as refused, so
// Complete cannot match it, and is then marked as continued under the id Insert returned.
qint64 TSettlementLedger::RecordContinuedUnsent(const TLedgerKey &Key, const QString &sReason)
{
    try {
        EnsureTable();
        TLedgerRow Row = NewRow(Key, lsRefused);
        Row.sReplyMessage = QStringLiteral("not sent: ") + sReason;
        Row.iId = Insert(Row);
        RecordContinued(Row.iId);
        return Row.iId;
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("The settlement ledger cannot record the %1 the cashier continued with: %2")
                            .arg(Key.sOperation, e.Message()));
    }
}

// Returns how many attempts were closed, 0 if none was open. An empty sLast4 or sOperation does
// not narrow the search. With SentBefore at 10:00, a row still 'sent' from 10:05 stays open, while
// an 'unanswered' one from 10:05 is closed.
int TSettlementLedger::Resolve(const QString &sReference, TLedgerResolution Resolution, const QString &sLast4,
                               const QString &sOperation, const QString &sNote, const QDateTime &SentBefore)
{
    EnsureTable();
    QVariantList Values{LedgerResolutionText(Resolution), fUser.left(TLedgerLimits::iUser),
                        sNote.left(TLedgerLimits::iMessage), sReference};
    // resolved_at is the second placeholder, between the resolution and the user.
    if (!IsSqlServer())
        Values.insert(1, TimeText(Now()));
    if (!sLast4.isEmpty())
        Values.append(sLast4);
    if (!sOperation.isEmpty())
        Values.append(sOperation);
    if (SentBefore.isValid())
        Values.append(TimeText(SentBefore));
    // The flags repeat the tests that appended the values above; if the two differed, values and
    // placeholders would no longer line up.
    return ExecCount(fSql.Resolve(!sLast4.isEmpty(), !sOperation.isEmpty(), SentBefore.isValid()), Values);
}

QList<TLedgerRow> TSettlementLedger::Rows(const QDateTime &FromUtc, const QDateTime &ToUtc, const QString &sTill) const
{
    // The range includes FromUtc and excludes ToUtc, so adjoining periods share no row. Both %1
    // places take the same placeholder text, and the two values fill them in order.
    QString sWhere = QStringLiteral("time_utc >= %1 AND time_utc < %1").arg(fSql.Param(QStringLiteral("time_utc")));
    QVariantList Values{TimeText(FromUtc), TimeText(ToUtc)};
    if (!sTill.isEmpty()) {
        sWhere += QStringLiteral(" AND ") + fSql.Equals(QStringLiteral("till"));
        Values.append(sTill);
    }
    return Select(sWhere, Values, false);
}

TLedgerRow TSettlementLedger::Row(qint64 iRowId) const
{
    const QList<TLedgerRow> Found = Select(QStringLiteral("id = ?"), {iRowId}, false);
    if (Found.isEmpty())
        throw Exception(QStringLiteral("The settlement ledger holds no attempt %1").arg(iRowId));
    return Found.first();
}

#include "unit_settlementledger.h"

#include "ledger_schema.h"

#include "common/unit_logmask.h"
#include "platform/core/account.h"
#include "platform/core/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ");
constexpr qsizetype kMaxReplyMessage = 1000;
constexpr qint64 kMaxJournalLine = qint64{64} * 1024;

const QString kColumns = QStringLiteral(
    "id, time_utc, till, os_user, reference, operation, amount_cents, last4, settlement_sha256, items_sha256, state, "
    "reply_code, reply_message, resolution, resolved_at, resolved_by, resolution_note");

QString TimeText(const QDateTime &Time)
{
    return Time.toUTC().toString(kTimeFormat);
}

QDateTime TimeFromText(const QString &sText)
{
    QDateTime Time = QDateTime::fromString(sText, Qt::ISODateWithMs);
    return Time.isValid() ? Time.toUTC() : QDateTime();
}

qint64 AmountCents(double dAmount)
{
    return std::llround(std::fabs(dAmount) * 100.0);
}

TLedgerState StateFromText(const QString &sText)
{
    for (const TLedgerState State : {lsSent, lsAccepted, lsRefused, lsUnanswered})
        if (LedgerStateText(State) == sText)
            return State;
    throw Exception(QStringLiteral("The settlement ledger holds an unknown state \"%1\"").arg(sText));
}

TLedgerResolution ResolutionFromText(const QString &sText)
{
    for (const TLedgerResolution Resolution : {lrNone, lrContinued, lrTaken, lrNotTaken})
        if (LedgerResolutionText(Resolution) == sText)
            return Resolution;
    throw Exception(QStringLiteral("The settlement ledger holds an unknown resolution \"%1\"").arg(sText));
}

TLedgerRow RowFromQuery(const QSqlQuery &Query)
{
    TLedgerRow Row;
    Row.iId = Query.value(0).toLongLong();
    Row.Time = TimeFromText(Query.value(1).toString());
    Row.sTill = Query.value(2).toString();
    Row.sUser = Query.value(3).toString();
    Row.sReference = Query.value(4).toString();
    Row.sOperation = Query.value(5).toString();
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

const QStringList &JournalOperations()
{
    static const QStringList lstOperations = {QStringLiteral("capture"), QStringLiteral("refund"),
                                              QStringLiteral("tax authorizeandcapture"), QStringLiteral("tax refund")};
    return lstOperations;
}

bool IsSha256Hex(const QString &sText)
{
    static const QRegularExpression Hex(QStringLiteral("^[0-9a-f]{64}$"));
    return Hex.match(sText).hasMatch();
}

// A journal record as a ledger row, or the reason it is not one.
QString RowFromJournalRecord(const QJsonObject &Record, TLedgerRow &Row)
{
    Row.Time = TimeFromText(Record.value(QStringLiteral("time")).toString());
    if (!Row.Time.isValid())
        return QStringLiteral("\"time\" is not an ISO 8601 time");
    Row.sReference = Record.value(QStringLiteral("reference")).toString();
    if (Row.sReference.isEmpty())
        return QStringLiteral("\"reference\" is missing");
    Row.sOperation = Record.value(QStringLiteral("operation")).toString();
    if (!JournalOperations().contains(Row.sOperation))
        return QStringLiteral("\"operation\" is not one of capture, refund, tax authorizeandcapture, tax refund");
    const QJsonValue Amount = Record.value(QStringLiteral("amount"));
    if (!Amount.isDouble() || !std::isfinite(Amount.toDouble()) || std::fabs(Amount.toDouble()) > 1e12)
        return QStringLiteral("\"amount\" is not a number");
    Row.iAmountCents = AmountCents(Amount.toDouble());
    Row.sLast4 = Record.value(QStringLiteral("last4")).toString();
    if (Row.sLast4.size() > 4)
        return QStringLiteral("\"last4\" is longer than four characters");
    Row.sSettlementHash = Record.value(QStringLiteral("settlement_sha256")).toString();
    if (!Row.sSettlementHash.isEmpty() && !IsSha256Hex(Row.sSettlementHash))
        return QStringLiteral("\"settlement_sha256\" is not a SHA-256 digest");
    Row.sItemsHash = Record.value(QStringLiteral("items_sha256")).toString();
    if (!IsSha256Hex(Row.sItemsHash))
        return QStringLiteral("\"items_sha256\" is not a SHA-256 digest");
    Row.sReplyCode = Record.value(QStringLiteral("reply_code")).toString().left(32);
    Row.State = lsAccepted; // the journal recorded only what the store accepted
    return {};
}

// The JSON objects of one journal line. A record torn by a full disk has the next one glued to
// it: the readable objects are kept, each damaged fragment is counted.
QList<QJsonObject> ObjectsOfLine(const QByteArray &Line, int &iDamaged)
{
    QList<QJsonObject> Objects;
    qsizetype iFrom = 0;
    for (;;) {
        while (iFrom < Line.size() && std::isspace(static_cast<unsigned char>(Line.at(iFrom))))
            ++iFrom;
        if (iFrom >= Line.size())
            break;
        const QByteArray Rest = Line.mid(iFrom).trimmed();
        QJsonParseError Error;
        QJsonDocument Document = QJsonDocument::fromJson(Rest, &Error);
        qsizetype iUsed = Rest.size();
        if (Error.error == QJsonParseError::GarbageAtEnd) {
            iUsed = Error.offset;
            Document = QJsonDocument::fromJson(Rest.left(iUsed), &Error);
        }
        if (Error.error == QJsonParseError::NoError && Document.isObject()) {
            Objects.append(Document.object());
        } else {
            ++iDamaged;
            // Go on from the next record's opening, if one follows the fragment.
            const qsizetype iNext = Rest.indexOf("{\"", 1);
            if (iNext < 0)
                break;
            iUsed = iNext;
        }
        iFrom += iUsed;
    }
    return Objects;
}

} // namespace

QString LedgerStateText(TLedgerState State)
{
    switch (State) {
    case lsSent:
        return QStringLiteral("sent");
    case lsAccepted:
        return QStringLiteral("accepted");
    case lsRefused:
        return QStringLiteral("refused");
    case lsUnanswered:
        return QStringLiteral("unanswered");
    }
    return {};
}

QString LedgerResolutionText(TLedgerResolution Resolution)
{
    switch (Resolution) {
    case lrNone:
        return {};
    case lrContinued:
        return QStringLiteral("continued");
    case lrTaken:
        return QStringLiteral("taken");
    case lrNotTaken:
        return QStringLiteral("not-taken");
    }
    return {};
}

QString LedgerSha256Hex(const QString &sText)
{
    return QString::fromLatin1(QCryptographicHash::hash(sText.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString LedgerItemsHash(const QList<TLedgerItem> &Items)
{
    // One line per item, sorted, so that the same items staged in another order give the same digest.
    QStringList lstLines;
    lstLines.reserve(Items.size());
    for (const TLedgerItem &Item : Items)
        lstLines.append(Item.sLookupCode + u'\t' + QString::number(Item.dQuantity, 'g', 15) + u'\t'
                        + QString::number(Item.dPrice, 'g', 15) + u'\n');
    std::sort(lstLines.begin(), lstLines.end());
    return LedgerSha256Hex(lstLines.join(QString()));
}

QString LedgerLocalTimeText(const QDateTime &Time)
{
    return Time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString LedgerAmountText(qint64 iAmountCents)
{
    const QString sSign = iAmountCents < 0 ? QStringLiteral("-") : QString();
    const qint64 iCents = iAmountCents < 0 ? -iAmountCents : iAmountCents;
    return sSign + QString::number(iCents / 100) + u'.' + QStringLiteral("%1").arg(iCents % 100, 2, 10, QLatin1Char('0'));
}

QString PaymentOpenAttemptPrompt(int iCard, const TLedgerRow &Row)
{
    return QStringLiteral("ERROR While Processing Payment: card %1 (ending %2), %3 of %4 was sent on %5 from %6 and no "
                          "answer came. Check the order in the web store before settling it again.")
        .arg(QString::number(iCard), Row.sLast4, Row.sOperation, LedgerAmountText(Row.iAmountCents),
             LedgerLocalTimeText(Row.Time), Row.sTill);
}

QString TaxOpenAttemptPrompt(const TLedgerRow &Row)
{
    return QStringLiteral("ERROR While Processing Tax: the tax settlement of %1 was sent on %2 from %3 and no answer "
                          "came. Check the order in the web store before settling it again.")
        .arg(LedgerAmountText(Row.iAmountCents), LedgerLocalTimeText(Row.Time), Row.sTill);
}

QString PaymentLedgerUnwritablePrompt(const QString &sReason)
{
    return QStringLiteral("ERROR While Processing Payment: the settlement ledger cannot be written: ") + sReason;
}

QString TaxLedgerUnwritablePrompt(const QString &sReason)
{
    return QStringLiteral("ERROR While Processing Tax: the settlement ledger cannot be written: ") + sReason;
}

TSettlementLedger::TSettlementLedger(const QSqlDatabase &Database)
    : fDatabase(Database), fTill(ShortHostName()), fUser(OperatingSystemAccount())
{
}

bool TSettlementLedger::IsSqlServer() const
{
    return fDatabase.driverName() == QLatin1String("QODBC");
}

QDateTime TSettlementLedger::Now() const
{
    return (fClock ? fClock() : QDateTime::currentDateTimeUtc()).toUTC();
}

void TSettlementLedger::Exec(const QString &sStatement, const QVariantList &Values) const
{
    ExecCount(sStatement, Values);
}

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

bool TSettlementLedger::HasTable() const
{
    QSqlQuery Query(fDatabase);
    const bool bRan = IsSqlServer()
                          ? Query.exec(QStringLiteral("SELECT CASE WHEN OBJECT_ID(N'dbo.trevalise_settlements', N'U') IS "
                                                      "NULL THEN 0 ELSE 1 END"))
                          : Query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                                      "'trevalise_settlements'"));
    if (!bRan || !Query.next())
        throw Exception(QStringLiteral("The settlement ledger cannot be read: %1").arg(Query.lastError().text()));
    return Query.value(0).toInt() > 0;
}

void TSettlementLedger::EnsureTable()
{
    if (fTableReady)
        return;
    try {
        // A database the tills may only read can still hold the table: then nothing is created.
        if (!HasTable())
            for (const QString &sStatement : IsSqlServer() ? LedgerSqlServerSchema() : LedgerSqliteSchema())
                Exec(sStatement, {});
        fTableReady = true;
    } catch (const Exception &e) {
        const QString sHint = IsSqlServer() ? QStringLiteral(" (a database administrator can create it with "
                                                             "docs/sql/trevalise_settlements.sql)")
                                            : QString();
        throw Exception(QStringLiteral("the table %1 cannot be created: %2%3").arg(kLedgerTable, e.Message(), sHint));
    }
}

void TSettlementLedger::Begin()
{
    if (IsSqlServer()) {
        // Serializable, and the claim's select takes update and range locks: a second till claiming
        // the same request waits until the first has committed its row, then sees it.
        Exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"), {});
        if (!fDatabase.transaction())
            throw Exception(fDatabase.lastError().text());
        return;
    }
    // IMMEDIATE takes the write lock at once: two processes cannot both read "nothing sent yet".
    Exec(QStringLiteral("BEGIN IMMEDIATE"), {});
}

void TSettlementLedger::Commit()
{
    if (IsSqlServer()) {
        if (!fDatabase.commit())
            throw Exception(fDatabase.lastError().text());
        Exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED"), {});
        return;
    }
    Exec(QStringLiteral("COMMIT"), {});
}

void TSettlementLedger::Rollback()
{
    try {
        if (IsSqlServer()) {
            fDatabase.rollback();
            Exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED"), {});
        } else {
            Exec(QStringLiteral("ROLLBACK"), {});
        }
    } catch (const Exception &) {
        // No transaction was open (BEGIN itself failed): nothing to undo.
    }
}

QList<TLedgerRow> TSettlementLedger::Select(const QString &sWhere, const QVariantList &Values, bool bLockForClaim) const
{
    const QString sLock = bLockForClaim && IsSqlServer() ? QStringLiteral(" WITH (UPDLOCK, HOLDLOCK)") : QString();
    QSqlQuery Query(fDatabase);
    Query.setForwardOnly(true);
    if (!Query.prepare(QStringLiteral("SELECT %1 FROM %2%3 WHERE %4 ORDER BY id").arg(kColumns, kLedgerTable, sLock, sWhere)))
        throw Exception(Query.lastError().text());
    BindAll(Query, Values);
    if (!Query.exec())
        throw Exception(Query.lastError().text());
    QList<TLedgerRow> Rows;
    while (Query.next())
        Rows.append(RowFromQuery(Query));
    return Rows;
}

qint64 TSettlementLedger::Insert(const TLedgerRow &Row)
{
    const QString sInsert = QStringLiteral("INSERT INTO %1 (time_utc, till, os_user, reference, operation, amount_cents, "
                                           "last4, settlement_sha256, items_sha256, state, reply_code, reply_message, "
                                           "resolution, resolved_at, resolved_by, resolution_note) VALUES (?, ?, ?, ?, ?, ?, "
                                           "?, ?, ?, ?, ?, ?, '', '', '', '')")
                                .arg(kLedgerTable);
    // QODBC knows no last insert id. OUTPUT INSERTED.id is not allowed on a table with a trigger, so
    // the id comes from SCOPE_IDENTITY() in the same batch. NOCOUNT around the insert makes the select
    // the batch's first result; it is set back at once, as the updates rely on their row counts.
    const QString sStatement = IsSqlServer() ? QStringLiteral("SET NOCOUNT ON; ") + sInsert
                                                   + QStringLiteral("; SET NOCOUNT OFF; SELECT CAST(SCOPE_IDENTITY() AS BIGINT)")
                                             : sInsert;
    QSqlQuery Query(fDatabase);
    if (!Query.prepare(sStatement))
        throw Exception(Query.lastError().text());
    BindAll(Query, {TimeText(Row.Time), Row.sTill, Row.sUser, Row.sReference, Row.sOperation, Row.iAmountCents,
                    Row.sLast4, Row.sSettlementHash, Row.sItemsHash, LedgerStateText(Row.State), Row.sReplyCode,
                    Row.sReplyMessage});
    if (!Query.exec())
        throw Exception(Query.lastError().text());
    if (IsSqlServer()) {
        if (!Query.next())
            throw Exception(QStringLiteral("the new row's id did not come back"));
        return Query.value(0).toLongLong();
    }
    return Query.lastInsertId().toLongLong();
}

TLedgerClaim TSettlementLedger::Decide(const TLedgerKey &Key)
{
    const QList<TLedgerRow> Attempts =
        Select(QStringLiteral("reference = ? AND operation = ? AND amount_cents = ? AND settlement_sha256 = ? AND "
                              "items_sha256 = ?"),
               {Key.sReference, Key.sOperation, AmountCents(Key.dAmount), Key.sSettlementHash, Key.sItemsHash}, true);
    TLedgerClaim Claim;
    const auto Settled = std::find_if(Attempts.crbegin(), Attempts.crend(), [](const TLedgerRow &Row) { return Row.IsSettled(); });
    if (Settled != Attempts.crend()) {
        Claim.Kind = TLedgerClaim::lcAlreadySettled;
        Claim.Row = *Settled;
        return Claim;
    }
    const auto Open = std::find_if(Attempts.crbegin(), Attempts.crend(), [](const TLedgerRow &Row) { return Row.IsOpen(); });
    if (Open != Attempts.crend()) {
        Claim.Kind = TLedgerClaim::lcOpenAttempt;
        Claim.Row = *Open;
        return Claim;
    }
    TLedgerRow Row;
    Row.Time = Now();
    Row.sTill = fTill;
    Row.sUser = fUser;
    Row.sReference = Key.sReference;
    Row.sOperation = Key.sOperation;
    Row.iAmountCents = AmountCents(Key.dAmount);
    Row.sLast4 = Key.sLast4;
    Row.sSettlementHash = Key.sSettlementHash;
    Row.sItemsHash = Key.sItemsHash;
    Row.State = lsSent;
    Row.iId = Insert(Row);
    Claim.Kind = TLedgerClaim::lcSend;
    Claim.Row = Row;
    return Claim;
}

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

void TSettlementLedger::Complete(qint64 iRowId, TLedgerState State, const QString &sReplyCode, const QString &sReplyMessage)
{
    // The store's message may quote what it was sent: it is masked like a log line.
    const QString sMasked = MaskCardDataForLog(sReplyMessage).left(kMaxReplyMessage);
    // A reply code belongs to an answer: an unanswered attempt has none, whatever the caller had.
    const bool bAnswered = State == lsAccepted || State == lsRefused;
    int iRows = 0;
    try {
        iRows = ExecCount(QStringLiteral("UPDATE %1 SET state = ?, reply_code = ?, reply_message = ? WHERE id = ? AND "
                                         "state = 'sent'")
                              .arg(kLedgerTable),
                          {LedgerStateText(State), bAnswered ? sReplyCode.left(32) : QString(), sMasked, iRowId});
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("The settlement ledger cannot record the outcome of attempt %1: %2").arg(iRowId).arg(e.Message()));
    }
    if (iRows != 1)
        throw Exception(QStringLiteral("The settlement ledger holds no sent attempt %1").arg(iRowId));
}

void TSettlementLedger::RecordNotSent(qint64 iRowId, const QString &sReason)
{
    Complete(iRowId, lsRefused, QString(), QStringLiteral("not sent: ") + sReason);
}

void TSettlementLedger::RecordContinued(qint64 iRowId)
{
    try {
        Exec(QStringLiteral("UPDATE %1 SET resolution = 'continued', resolved_at = ?, resolved_by = ? WHERE id = ? AND "
                            "resolution = ''")
                 .arg(kLedgerTable),
             {TimeText(Now()), fUser, iRowId});
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("The settlement ledger cannot record that attempt %1 was continued: %2").arg(iRowId).arg(e.Message()));
    }
}

int TSettlementLedger::Resolve(const QString &sReference, TLedgerResolution Resolution, const QString &sLast4,
                               const QString &sOperation, const QString &sNote, const QDateTime &SentBefore)
{
    EnsureTable();
    QString sWhere = QStringLiteral("reference = ? AND state IN ('sent', 'unanswered') AND resolution = ''");
    QVariantList Values{LedgerResolutionText(Resolution), TimeText(Now()), fUser, sNote.left(kMaxReplyMessage), sReference};
    if (!sLast4.isEmpty()) {
        sWhere += QStringLiteral(" AND last4 = ?");
        Values.append(sLast4);
    }
    if (!sOperation.isEmpty()) {
        sWhere += QStringLiteral(" AND operation = ?");
        Values.append(sOperation);
    }
    if (SentBefore.isValid()) {
        sWhere += QStringLiteral(" AND (state <> 'sent' OR time_utc < ?)");
        Values.append(TimeText(SentBefore));
    }
    return ExecCount(QStringLiteral("UPDATE %1 SET resolution = ?, resolved_at = ?, resolved_by = ?, resolution_note = ? WHERE %2")
                         .arg(kLedgerTable, sWhere),
                     Values);
}

QList<TLedgerRow> TSettlementLedger::Rows(const QDateTime &FromUtc, const QDateTime &ToUtc, const QString &sTill) const
{
    QString sWhere = QStringLiteral("time_utc >= ? AND time_utc < ?");
    QVariantList Values{TimeText(FromUtc), TimeText(ToUtc)};
    if (!sTill.isEmpty()) {
        sWhere += QStringLiteral(" AND till = ?");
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

TLedgerImport TSettlementLedger::ImportJournal(const QString &sPath)
{
    QFile File(sPath);
    if (!File.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("The settlement journal %1 cannot be read: %2").arg(sPath, File.errorString()));
    EnsureTable();
    TLedgerImport Result;
    Begin();
    try {
        int iLine = 0;
        while (!File.atEnd()) {
            ++iLine;
            QByteArray Line = File.readLine(kMaxJournalLine);
            if (!Line.endsWith('\n') && !File.atEnd()) {
                // Longer than any record: the rest of the line is skipped as one damaged fragment.
                while (!File.atEnd() && !File.readLine(kMaxJournalLine).endsWith('\n')) {
                }
                Result.lstDamagedLines.append(iLine);
                continue;
            }
            int iDamaged = 0;
            for (const QJsonObject &Record : ObjectsOfLine(Line, iDamaged))
                ImportRecord(Record, sPath, iLine, Result);
            if (iDamaged > 0)
                Result.lstDamagedLines.append(iLine);
        }
        if (File.error() != QFileDevice::NoError)
            throw Exception(QStringLiteral("The settlement journal %1 cannot be read: %2").arg(sPath, File.errorString()));
        Commit();
    } catch (const Exception &) {
        Rollback();
        throw;
    }
    return Result;
}

void TSettlementLedger::ImportRecord(const QJsonObject &Record, const QString &sPath, int iLine, TLedgerImport &Result)
{
    TLedgerRow Row;
    const QString sProblem = RowFromJournalRecord(Record, Row);
    if (!sProblem.isEmpty())
        throw Exception(QStringLiteral("%1:%2: %3; nothing was imported").arg(sPath).arg(iLine).arg(sProblem));
    const QList<TLedgerRow> Existing =
        Select(QStringLiteral("time_utc = ? AND reference = ? AND operation = ? AND amount_cents = ? AND settlement_sha256 = ? "
                              "AND items_sha256 = ? AND state = 'accepted'"),
               {TimeText(Row.Time), Row.sReference, Row.sOperation, Row.iAmountCents, Row.sSettlementHash, Row.sItemsHash},
               false);
    if (!Existing.isEmpty()) {
        ++Result.iAlreadyThere;
        return;
    }
    Row.sTill = fTill;
    Row.sUser = fUser;
    Insert(Row);
    ++Result.iAdded;
}

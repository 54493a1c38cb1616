#include "ledger_sql.h"

#include <QHash>

namespace {

const QString kColumns = QStringLiteral(
    "id, time_utc, till, os_user, reference, operation, amount_cents, last4, settlement_sha256, items_sha256, state, "
    "reply_code, reply_message, resolution, resolved_at, resolved_by, resolution_note");

// The VARCHAR columns of the table and their widths; every other text column is NVARCHAR.
int VarcharWidth(const QString &sColumn)
{
    static const QHash<QString, int> Widths{{QStringLiteral("time_utc"), 24},          {QStringLiteral("operation"), 32},
                                            {QStringLiteral("settlement_sha256"), 64}, {QStringLiteral("items_sha256"), 64},
                                            {QStringLiteral("state"), 10},             {QStringLiteral("resolution"), 10},
                                            {QStringLiteral("resolved_at"), 24}};
    return Widths.value(sColumn, 0);
}

} // namespace

QString TLedgerSql::Table() const
{
    return fSqlServer ? QStringLiteral("dbo.trevalise_settlements") : QStringLiteral("trevalise_settlements");
}

QString TLedgerSql::Param(const QString &sColumn) const
{
    const int iWidth = fSqlServer ? VarcharWidth(sColumn) : 0;
    return iWidth > 0 ? QStringLiteral("CAST(? AS VARCHAR(%1))").arg(iWidth) : QStringLiteral("?");
}

QString TLedgerSql::Equals(const QString &sColumn) const
{
    return sColumn + QStringLiteral(" = ") + Param(sColumn);
}

QString TLedgerSql::Now() const
{
    // Style 121 keeps the milliseconds even when they are 0; the table's text is ISO 8601 with a Z.
    return QStringLiteral("REPLACE(CONVERT(VARCHAR(23), CAST(SYSUTCDATETIME() AS DATETIME2(3)), 121), ' ', 'T') + 'Z'");
}

QString TLedgerSql::HasTable() const
{
    return fSqlServer ? QStringLiteral("SELECT CASE WHEN OBJECT_ID(N'dbo.trevalise_settlements', N'U') IS NULL THEN 0 ELSE 1 END")
                      : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = "
                                       "'trevalise_settlements'");
}

QString TLedgerSql::SerializableIsolation() const
{
    return QStringLiteral("SET TRANSACTION ISOLATION LEVEL SERIALIZABLE");
}

QString TLedgerSql::ReadCommittedIsolation() const
{
    return QStringLiteral("SET TRANSACTION ISOLATION LEVEL READ COMMITTED");
}

QString TLedgerSql::Select(const QString &sWhere, bool bLockForClaim) const
{
    const QString sLock = bLockForClaim && fSqlServer ? QStringLiteral(" WITH (UPDLOCK, HOLDLOCK)") : QString();
    return QStringLiteral("SELECT %1 FROM %2%3 WHERE %4 ORDER BY id").arg(kColumns, Table(), sLock, sWhere);
}

QString TLedgerSql::Insert(bool bServerTime) const
{
    const QString sValues = QStringList{Param(QStringLiteral("till")), Param(QStringLiteral("os_user")),
                                        Param(QStringLiteral("reference")), Param(QStringLiteral("operation")),
                                        Param(QStringLiteral("amount_cents")), Param(QStringLiteral("last4")),
                                        Param(QStringLiteral("settlement_sha256")), Param(QStringLiteral("items_sha256")),
                                        Param(QStringLiteral("state")), Param(QStringLiteral("reply_code")),
                                        Param(QStringLiteral("reply_message"))}
                                .join(QStringLiteral(", "));
    QString sInsert = QStringLiteral("INSERT INTO %1 (time_utc, till, os_user, reference, operation, amount_cents, "
                                           "last4, settlement_sha256, items_sha256, state, reply_code, reply_message, "
                                           "resolution, resolved_at, resolved_by, resolution_note) VALUES (%2, %3, '', '', "
                                           "'', '')")
                                .arg(Table(), bServerTime && fSqlServer ? Now() : Param(QStringLiteral("time_utc")), sValues);
    if (!fSqlServer)
        return sInsert;
    // QODBC knows no last insert id, and OUTPUT INSERTED is not allowed on a table with a trigger: the
    // id comes from SCOPE_IDENTITY() in the same batch. XACT_ABORT ends the batch at an error, so that
    // no select can follow a failed insert with a NULL id. NOCOUNT makes the select the batch's first
    // result; it is set back at once, as the updates rely on their row counts.
    return QStringLiteral("SET NOCOUNT ON; SET XACT_ABORT ON; ") + sInsert
           + QStringLiteral("; SET XACT_ABORT OFF; SET NOCOUNT OFF; SELECT id, time_utc FROM %1 WHERE id = "
                            "CAST(SCOPE_IDENTITY() AS BIGINT)")
                 .arg(Table());
}

QString TLedgerSql::Complete(bool bAmount) const
{
    const QString sAmount = bAmount ? QStringLiteral(", amount_cents = ?") : QString();
    return QStringLiteral("UPDATE %1 SET %2, %3, %4%5 WHERE id = ? AND state = 'sent'")
        .arg(Table(), Equals(QStringLiteral("state")), Equals(QStringLiteral("reply_code")),
             Equals(QStringLiteral("reply_message")), sAmount);
}

QString TLedgerSql::Continued() const
{
    const QString sAt = fSqlServer ? Now() : Param(QStringLiteral("resolved_at"));
    return QStringLiteral("UPDATE %1 SET resolution = 'continued', resolved_at = %2, %3 WHERE id = ? AND resolution = ''")
        .arg(Table(), sAt, Equals(QStringLiteral("resolved_by")));
}

QString TLedgerSql::Resolve(bool bLast4, bool bOperation, bool bSentBefore) const
{
    const QString sAt = fSqlServer ? Now() : Param(QStringLiteral("resolved_at"));
    QString sWhere = Equals(QStringLiteral("reference")) + QStringLiteral(" AND state IN ('sent', 'unanswered') AND resolution = ''");
    if (bLast4)
        sWhere += QStringLiteral(" AND ") + Equals(QStringLiteral("last4"));
    if (bOperation)
        sWhere += QStringLiteral(" AND ") + Equals(QStringLiteral("operation"));
    // An attempt still waiting for its answer stays open: only those sent before the limit.
    if (bSentBefore)
        sWhere += QStringLiteral(" AND (state <> 'sent' OR time_utc < %1)").arg(Param(QStringLiteral("time_utc")));
    return QStringLiteral("UPDATE %1 SET %2, resolved_at = %3, %4, %5 WHERE %6")
        .arg(Table(), Equals(QStringLiteral("resolution")), sAt, Equals(QStringLiteral("resolved_by")),
             Equals(QStringLiteral("resolution_note")), sWhere);
}

/*
 * Builds the SQL text that creates, upgrades and grants access to the settlements table; running
 * it is left to the caller. The SQLite and SQL Server lists describe the same columns, indexes and
 * delete guard, so a change to one belongs in the other. Both skip objects that already exist,
 * which makes them repeatable but also means that an edited CREATE TABLE does not reach an
 * existing table. Such a change needs its own step, as the SQL Server upgrade does for
 * amount_cents.
 */
#include "ledger_schema.h"

// Times are UTC ISO 8601 text with milliseconds (fixed width, so text order is time order); amounts
// are whole cents without sign, NULL for a tax settlement whose tax nobody stated; empty text stands
// for "none", so that every text column compares with =.

QStringList LedgerSqliteSchema()
{
    // The table comes first because the indexes and the trigger refer to it. AUTOINCREMENT keeps
    // an id from being used again. SQLite does not enforce the VARCHAR widths, so text that fits
    // here may still be too long for SQL Server. A new state or resolution has to be added to the
    // CHECK lists as well, or the write fails.
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS trevalise_settlements ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "time_utc VARCHAR(24) NOT NULL, "
                       "till VARCHAR(64) NOT NULL, "
                       "os_user VARCHAR(128) NOT NULL, "
                       "reference VARCHAR(255) NOT NULL, "
                       "operation VARCHAR(32) NOT NULL, "
                       "amount_cents BIGINT NULL, "
                       "last4 VARCHAR(4) NOT NULL, "
                       "settlement_sha256 VARCHAR(64) NOT NULL, "
                       "items_sha256 VARCHAR(64) NOT NULL, "
                       "state VARCHAR(10) NOT NULL CHECK (state IN ('sent', 'accepted', 'refused', 'unanswered')), "
                       "reply_code VARCHAR(32) NOT NULL DEFAULT '', "
                       "reply_message VARCHAR(1000) NOT NULL DEFAULT '', "
                       "resolution VARCHAR(10) NOT NULL DEFAULT '' CHECK (resolution IN ('', 'continued', 'taken', 'not-taken')), "
                       "resolved_at VARCHAR(24) NOT NULL DEFAULT '', "
                       "resolved_by VARCHAR(128) NOT NULL DEFAULT '', "
                       "resolution_note VARCHAR(1000) NOT NULL DEFAULT '')"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS trevalise_settlements_request ON trevalise_settlements (reference, operation)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS trevalise_settlements_time ON trevalise_settlements (time_utc)"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trevalise_settlements_keep BEFORE DELETE ON trevalise_settlements "
                       "BEGIN SELECT RAISE(ABORT, 'rows of trevalise_settlements are never deleted'); END"),
    };
}

namespace {

// Two tills may find the table missing at once: the one that comes second finds the object there
// (error 2714, or 1913 for an index) and goes on.
QString ToleratingTheOtherTill(const QString &sStatement)
{
    // The existence test and the CREATE are separate steps, so another till can get in between
    // them and the test alone is not enough. Any other error, such as a missing permission, is
    // raised again by THROW.
    return QStringLiteral("BEGIN TRY ") + sStatement
           + QStringLiteral(" END TRY BEGIN CATCH IF ERROR_NUMBER() NOT IN (2714, 1913) THROW; END CATCH");
}

} // namespace

QStringList LedgerSqlServerSchema()
{
    // NVARCHAR holds text that may go beyond ASCII, VARCHAR the codes, digests and times. The
    // request index key takes at most 510 + 32 = 542 bytes, within SQL Server's limit of 900.
    // CREATE TRIGGER must be the first statement of its batch, hence the EXEC with doubled quotes.
    // The trigger runs instead of the delete, so the rows stay and the caller gets the error.
    QStringList lstStatements = {
        QStringLiteral("IF OBJECT_ID(N'dbo.trevalise_settlements', N'U') IS NULL CREATE TABLE dbo.trevalise_settlements ("
                       "id BIGINT IDENTITY(1,1) NOT NULL PRIMARY KEY, "
                       "time_utc VARCHAR(24) NOT NULL, "
                       "till NVARCHAR(64) NOT NULL, "
                       "os_user NVARCHAR(128) NOT NULL, "
                       "reference NVARCHAR(255) NOT NULL, "
                       "operation VARCHAR(32) NOT NULL, "
                       "amount_cents BIGINT NULL, "
                       "last4 NVARCHAR(4) NOT NULL, "
                       "settlement_sha256 VARCHAR(64) NOT NULL, "
                       "items_sha256 VARCHAR(64) NOT NULL, "
                       "state VARCHAR(10) NOT NULL CHECK (state IN ('sent', 'accepted', 'refused', 'unanswered')), "
                       "reply_code NVARCHAR(32) NOT NULL DEFAULT '', "
                       "reply_message NVARCHAR(1000) NOT NULL DEFAULT '', "
                       "resolution VARCHAR(10) NOT NULL DEFAULT '' CHECK (resolution IN ('', 'continued', 'taken', 'not-taken')), "
                       "resolved_at VARCHAR(24) NOT NULL DEFAULT '', "
                       "resolved_by NVARCHAR(128) NOT NULL DEFAULT '', "
                       "resolution_note NVARCHAR(1000) NOT NULL DEFAULT '')"),
        QStringLiteral("IF NOT EXISTS (SELECT * FROM sys.indexes WHERE name = N'trevalise_settlements_request' AND object_id = "
                       "OBJECT_ID(N'dbo.trevalise_settlements')) CREATE INDEX trevalise_settlements_request ON "
                       "dbo.trevalise_settlements (reference, operation)"),
        QStringLiteral("IF NOT EXISTS (SELECT * FROM sys.indexes WHERE name = N'trevalise_settlements_time' AND object_id = "
                       "OBJECT_ID(N'dbo.trevalise_settlements')) CREATE INDEX trevalise_settlements_time ON "
                       "dbo.trevalise_settlements (time_utc)"),
        QStringLiteral("IF OBJECT_ID(N'dbo.trevalise_settlements_keep', N'TR') IS NULL EXEC(N'CREATE TRIGGER "
                       "dbo.trevalise_settlements_keep ON dbo.trevalise_settlements INSTEAD OF DELETE AS BEGIN "
                       "RAISERROR(N''rows of trevalise_settlements are never deleted'', 16, 1); END')"),
    };
    // Wrapped one by one, so losing the race for the table does not keep this till from creating
    // the indexes and the trigger.
    for (QString &sStatement : lstStatements)
        sStatement = ToleratingTheOtherTill(sStatement);
    return lstStatements;
}

QStringList LedgerSqlServerUpgrade()
{
    // COLUMNPROPERTY gives 0 only for a column that refuses NULL; for a missing table it gives
    // NULL, the comparison is not true and nothing happens. Running it again is harmless for the
    // same reason. It needs the ALTER right, which the grants below leave out.
    return {QStringLiteral("IF COLUMNPROPERTY(OBJECT_ID(N'dbo.trevalise_settlements'), N'amount_cents', 'AllowsNull') = 0 "
                           "ALTER TABLE dbo.trevalise_settlements ALTER COLUMN amount_cents BIGINT NULL")};
}

// The principal goes into the statements as given, so the caller passes it already quoted where
// T-SQL requires that. A column that tills are to update later must be added to the UPDATE list;
// time, reference, operation and digests are left out and so stay as inserted.
QStringList LedgerSqlServerGrants(const QString &sPrincipal)
{
    // The tills write new rows and the outcome and resolution of their attempts, nothing else: no
    // DELETE, and no ALTER, so no TRUNCATE TABLE either (it would pass the delete trigger).
    return {QStringLiteral("GRANT SELECT, INSERT ON dbo.trevalise_settlements TO %1").arg(sPrincipal),
            QStringLiteral("GRANT UPDATE (state, reply_code, reply_message, amount_cents, resolution, resolved_at, "
                           "resolved_by, resolution_note) ON dbo.trevalise_settlements TO %1")
                .arg(sPrincipal)};
}

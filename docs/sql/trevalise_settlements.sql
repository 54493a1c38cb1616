-- The settlement ledger of TrevaliseCommerce on SQL Server. The library creates this table at first
-- use when the tills' login may create tables; where it may not, a database administrator runs this
-- script once in the RMS database (sqlcmd -S SERVER -d DATABASE -i trevalise_settlements.sql) and
-- grants the tills' login SELECT, INSERT and UPDATE on it. Rows are never deleted.
-- Each statement is the library's own; running the script again changes nothing.

IF OBJECT_ID(N'dbo.trevalise_settlements', N'U') IS NULL CREATE TABLE dbo.trevalise_settlements (id BIGINT IDENTITY(1,1) NOT NULL PRIMARY KEY, time_utc VARCHAR(24) NOT NULL, till NVARCHAR(64) NOT NULL, os_user NVARCHAR(128) NOT NULL, reference NVARCHAR(255) NOT NULL, operation VARCHAR(32) NOT NULL, amount_cents BIGINT NOT NULL, last4 NVARCHAR(4) NOT NULL, settlement_sha256 VARCHAR(64) NOT NULL, items_sha256 VARCHAR(64) NOT NULL, state VARCHAR(10) NOT NULL CHECK (state IN ('sent', 'accepted', 'refused', 'unanswered')), reply_code NVARCHAR(32) NOT NULL DEFAULT '', reply_message NVARCHAR(1000) NOT NULL DEFAULT '', resolution VARCHAR(10) NOT NULL DEFAULT '' CHECK (resolution IN ('', 'continued', 'taken', 'not-taken')), resolved_at VARCHAR(24) NOT NULL DEFAULT '', resolved_by NVARCHAR(128) NOT NULL DEFAULT '', resolution_note NVARCHAR(1000) NOT NULL DEFAULT '')
GO
IF NOT EXISTS (SELECT * FROM sys.indexes WHERE name = N'trevalise_settlements_request' AND object_id = OBJECT_ID(N'dbo.trevalise_settlements')) CREATE INDEX trevalise_settlements_request ON dbo.trevalise_settlements (reference, operation)
GO
IF NOT EXISTS (SELECT * FROM sys.indexes WHERE name = N'trevalise_settlements_time' AND object_id = OBJECT_ID(N'dbo.trevalise_settlements')) CREATE INDEX trevalise_settlements_time ON dbo.trevalise_settlements (time_utc)
GO
IF OBJECT_ID(N'dbo.trevalise_settlements_keep', N'TR') IS NULL EXEC(N'CREATE TRIGGER dbo.trevalise_settlements_keep ON dbo.trevalise_settlements INSTEAD OF DELETE AS BEGIN RAISERROR(N''rows of trevalise_settlements are never deleted'', 16, 1); END')
GO

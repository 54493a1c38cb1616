-- The settlement ledger of TrevaliseCommerce on SQL Server. The library creates this table at first
-- use when the tills' login may create tables; where it may not, a database administrator runs this
-- script once in the RMS database (sqlcmd -S SERVER -d DATABASE -i trevalise_settlements.sql) and
-- makes the tills' database user a member of the role trevalise_tills it creates. Rows are never
-- deleted. Each statement is the library's own; running the script again changes nothing.

BEGIN TRY IF OBJECT_ID(N'dbo.trevalise_settlements', N'U') IS NULL CREATE TABLE dbo.trevalise_settlements (id BIGINT IDENTITY(1,1) NOT NULL PRIMARY KEY, time_utc VARCHAR(24) NOT NULL, till NVARCHAR(64) NOT NULL, os_user NVARCHAR(128) NOT NULL, reference NVARCHAR(255) NOT NULL, operation VARCHAR(32) NOT NULL, amount_cents BIGINT NULL, last4 NVARCHAR(4) NOT NULL, settlement_sha256 VARCHAR(64) NOT NULL, items_sha256 VARCHAR(64) NOT NULL, state VARCHAR(10) NOT NULL CHECK (state IN ('sent', 'accepted', 'refused', 'unanswered')), reply_code NVARCHAR(32) NOT NULL DEFAULT '', reply_message NVARCHAR(1000) NOT NULL DEFAULT '', resolution VARCHAR(10) NOT NULL DEFAULT '' CHECK (resolution IN ('', 'continued', 'taken', 'not-taken')), resolved_at VARCHAR(24) NOT NULL DEFAULT '', resolved_by NVARCHAR(128) NOT NULL DEFAULT '', resolution_note NVARCHAR(1000) NOT NULL DEFAULT '') END TRY BEGIN CATCH IF ERROR_NUMBER() NOT IN (2714, 1913) THROW; END CATCH
GO
BEGIN TRY IF NOT EXISTS (SELECT * FROM sys.indexes WHERE name = N'trevalise_settlements_request' AND object_id = OBJECT_ID(N'dbo.trevalise_settlements')) CREATE INDEX trevalise_settlements_request ON dbo.trevalise_settlements (reference, operation) END TRY BEGIN CATCH IF ERROR_NUMBER() NOT IN (2714, 1913) THROW; END CATCH
GO
BEGIN TRY IF NOT EXISTS (SELECT * FROM sys.indexes WHERE name = N'trevalise_settlements_time' AND object_id = OBJECT_ID(N'dbo.trevalise_settlements')) CREATE INDEX trevalise_settlements_time ON dbo.trevalise_settlements (time_utc) END TRY BEGIN CATCH IF ERROR_NUMBER() NOT IN (2714, 1913) THROW; END CATCH
GO
BEGIN TRY IF OBJECT_ID(N'dbo.trevalise_settlements_keep', N'TR') IS NULL EXEC(N'CREATE TRIGGER dbo.trevalise_settlements_keep ON dbo.trevalise_settlements INSTEAD OF DELETE AS BEGIN RAISERROR(N''rows of trevalise_settlements are never deleted'', 16, 1); END') END TRY BEGIN CATCH IF ERROR_NUMBER() NOT IN (2714, 1913) THROW; END CATCH
GO
-- A table made by an earlier version requires an amount in every row; a tax settlement may now have none.
IF COLUMNPROPERTY(OBJECT_ID(N'dbo.trevalise_settlements'), N'amount_cents', 'AllowsNull') = 0 ALTER TABLE dbo.trevalise_settlements ALTER COLUMN amount_cents BIGINT NULL
GO
-- The tills' role: make the tills' database user a member of it (ALTER ROLE trevalise_tills ADD MEMBER
-- [the tills' user]). It may read and add rows and set their outcome and resolution; it may not
-- delete, alter or truncate.
IF DATABASE_PRINCIPAL_ID(N'trevalise_tills') IS NULL CREATE ROLE trevalise_tills
GO
GRANT SELECT, INSERT ON dbo.trevalise_settlements TO trevalise_tills
GO
GRANT UPDATE (state, reply_code, reply_message, amount_cents, resolution, resolved_at, resolved_by, resolution_note) ON dbo.trevalise_settlements TO trevalise_tills
GO

-- The ledger of printed packing lists (Slipwise marks a list printed again as a reprint).
-- Slipwise creates the table itself when its login may; where the back-office logins may not
-- create tables, a database owner runs this once on the RMS database.
IF OBJECT_ID(N'dbo.trevalise_packinglistprints', N'U') IS NULL
BEGIN
    CREATE TABLE dbo.trevalise_packinglistprints (
        ID INT IDENTITY(1,1) PRIMARY KEY,
        ExchangeID INT NOT NULL,            -- the order (Exchange.ID)
        PrintedAt DATETIME NOT NULL,        -- local time of the machine that printed
        Machine NVARCHAR(64) NOT NULL,
        UserName NVARCHAR(128) NOT NULL,
        OutputKind NVARCHAR(10) NOT NULL,   -- 'Printer' or 'PDF'
        Target NVARCHAR(260) NOT NULL,      -- the printer's name or the PDF file's path
        Pages NVARCHAR(200) NULL            -- the pages of the list in the output: '2-3 of 3'
    );
    CREATE INDEX IX_trevalise_packinglistprints_ExchangeID ON dbo.trevalise_packinglistprints (ExchangeID, PrintedAt);
END
GO
-- A table made before the pages were recorded gets the column (Slipwise adds it where it may).
IF COL_LENGTH(N'dbo.trevalise_packinglistprints', N'Pages') IS NULL
    ALTER TABLE dbo.trevalise_packinglistprints ADD Pages NVARCHAR(200) NULL;
GO
-- The logins Slipwise runs under read and add records; grant to the role they belong to, e.g.:
-- GRANT SELECT, INSERT ON dbo.trevalise_packinglistprints TO [RMSBackOffice];

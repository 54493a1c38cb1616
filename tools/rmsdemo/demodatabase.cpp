/*
 * Builds a demo shop database in SQLite from the sample items and orders. WriteDemoDatabase checks
 * the target, then fills a temporary file inside one transaction: tables first, then the flavour's
 * extra table, the store, the items and the orders. The connection must be closed before the
 * finished file is moved into place. A failure at any step comes out as an exception, which
 * removes the temporary file and passes on to the caller.
 */
#include "tools/rmsdemo/demodatabase.h"

#include "platform/core/errors.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// Holds the tables that every flavour gets; WriteFlavourTable adds the rest. Each entry is one
// statement, because Qt's SQLite driver runs only one per query. No foreign keys are declared, so
// an order line may name an item that has no Item row.
const QStringList Schema{
    QStringLiteral("CREATE TABLE Exchange (ID INTEGER PRIMARY KEY, StoreID INTEGER NOT NULL DEFAULT 1, Type INTEGER NOT NULL DEFAULT 0, "
                   "Status INTEGER NOT NULL DEFAULT 0, DateCreated DATETIME, DateProcessed DATETIME, Data TEXT, Comment TEXT)"),
    QStringLiteral("CREATE INDEX Exchange_Comment ON Exchange (Comment)"),
    QStringLiteral("CREATE TABLE Trevalise_WebOrder (WebOrderID INTEGER PRIMARY KEY, WebOrderFullName TEXT, MarketPlaceOrderNumber TEXT, "
                   "OrderDate DATETIME, Email TEXT, ShipToName TEXT, ShipAddress1 TEXT, ShipCity TEXT, ShipZip TEXT, ShipCountry TEXT, "
                   "OrderTotal REAL, Shipping REAL, Status INTEGER NOT NULL DEFAULT 0)"),
    QStringLiteral("CREATE TABLE Trevalise_WebOrderDetail (DetailID INTEGER PRIMARY KEY, WebOrderID INTEGER NOT NULL, LineNumber INTEGER, "
                   "ItemID INTEGER, Description TEXT, Quantity REAL, Price REAL, Taxable INTEGER)"),
    QStringLiteral("CREATE TABLE Item (ID INTEGER PRIMARY KEY, ItemLookupCode TEXT NOT NULL, Description TEXT, ExtendedDescription TEXT, "
                   "BinLocation TEXT, HQID INTEGER, Price REAL, Cost REAL, Quantity REAL, Taxable INTEGER, DepartmentID INTEGER, "
                   "CategoryID INTEGER, ItemType INTEGER NOT NULL DEFAULT 0, Inactive INTEGER NOT NULL DEFAULT 0, LastUpdated DATETIME)"),
    QStringLiteral("CREATE TABLE Store (ID INTEGER PRIMARY KEY, StoreCode TEXT, Name TEXT, Address1 TEXT, Address2 TEXT, City TEXT, "
                   "State TEXT, Zip TEXT, Country TEXT, Phone TEXT, FaxNumber TEXT)"),
    QStringLiteral("CREATE TABLE Configuration (ID INTEGER PRIMARY KEY, StoreID INTEGER, StoreName TEXT, StoreAddress1 TEXT, "
                   "StoreAddress2 TEXT, StoreCity TEXT, StoreState TEXT, StoreZip TEXT, StoreCountry TEXT, StorePhone TEXT, "
                   "StoreFax TEXT, StoreEmail TEXT, TaxSystem INTEGER)"),
    QStringLiteral("CREATE TABLE marlowen_pamtable (ItemID INTEGER PRIMARY KEY, ConsignmentItem INTEGER, DropShip INTEGER, "
                   "Hazardous INTEGER)"),
    QStringLiteral("CREATE TABLE trevalise_vynsettings (\"key\" TEXT PRIMARY KEY, \"value\" TEXT)"),
};

// These values fill both Store and Configuration, so the two tables agree on the shop's name and
// address.
const QString StoreName = QStringLiteral("Trevalise Demo Tea Rooms");
const QString Address1 = QStringLiteral("1 High St");
const QString City = QStringLiteral("Leeds");
const QString State = QStringLiteral("WY");
const QString Zip = QStringLiteral("LS1 1AA");
const QString Country = QStringLiteral("UK");
const QString Phone = QStringLiteral("555 0100");

// Owns one named SQLite connection and runs statements on it. Qt keeps connections in a global
// registry, so the object holds just the name and looks the connection up when needed. Copying is
// barred because two owners would remove the same name.
class TDemoWriter {
public:
    // The random name keeps this connection apart from any other in the process. Opening creates
    // the file if it is not there yet.
    explicit TDemoWriter(const QString &sFile) : fName(QStringLiteral("rmsdemo-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fName);
        db.setDatabaseName(sFile);
        if (!db.open())
            throw Exception(QStringLiteral("Cannot create \"%1\": %2").arg(sFile, db.lastError().text()));
    }
    ~TDemoWriter()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(fName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(fName);
    }
    TDemoWriter(const TDemoWriter &) = delete;
    TDemoWriter &operator=(const TDemoWriter &) = delete;

    // Values are bound by position, so their order must match the question marks. An invalid
    // QVariant is stored as NULL. The exception text holds the statement and the driver's reason
    // but not the bound values.
    void Exec(const QString &sStatement, const QVariantList &values = {})
    {
        QSqlQuery query(QSqlDatabase::database(fName, false));
        if (!query.prepare(sStatement))
            throw Exception(QStringLiteral("%1: %2").arg(sStatement, query.lastError().text()));
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec())
            throw Exception(QStringLiteral("%1: %2").arg(sStatement, query.lastError().text()));
    }

private:
    QString fName;
};

// Writes the single store, ID 1, which the orders' Exchange rows also name as their StoreID. The
// fax columns are not listed and so stay NULL.
void WriteStore(TDemoWriter &writer)
{
    writer.Exec(QStringLiteral("INSERT INTO Store (ID, StoreCode, Name, Address1, Address2, City, State, Zip, Country, Phone) "
                               "VALUES (1, 'S001', ?, ?, '', ?, ?, ?, ?, ?)"),
                {StoreName, Address1, City, State, Zip, Country, Phone});
    writer.Exec(QStringLiteral("INSERT INTO Configuration (ID, StoreID, StoreName, StoreAddress1, StoreAddress2, StoreCity, StoreState, "
                               "StoreZip, StoreCountry, StorePhone, TaxSystem) VALUES (1, 1, ?, ?, '', ?, ?, ?, ?, ?, 0)"),
                {StoreName, Address1, City, State, Zip, Country, Phone});
    writer.Exec(QStringLiteral("INSERT INTO trevalise_vynsettings (\"key\", \"value\") VALUES ('packinglisttemplate', 'a4-picklist.rav')"));
    writer.Exec(QStringLiteral("INSERT INTO trevalise_vynsettings (\"key\", \"value\") VALUES ('PackingListDisplayStorePhone', '1')"));
}

// Gives each sample item two rows under the same ID. The stock is a fixed 24 and the cost half the
// price, so tea at 4.50 costs 2.25. An empty bin location is stored as NULL, as for the gift card.
void WriteItems(TDemoWriter &writer)
{
    for (const TDemoItem &item : DemoItems()) {
        writer.Exec(QStringLiteral("INSERT INTO Item (ID, ItemLookupCode, Description, BinLocation, HQID, Price, Cost, Quantity, Taxable, "
                                   "DepartmentID, CategoryID) VALUES (?, ?, ?, ?, ?, ?, ?, 24, ?, 1, 1)"),
                    {item.ID, item.ItemLookupCode, item.Description, item.BinLocation.isEmpty() ? QVariant() : QVariant(item.BinLocation),
                     item.HQID, item.Price, item.Price / 2, item.Taxable ? 1 : 0});
        writer.Exec(QStringLiteral("INSERT INTO marlowen_pamtable (ItemID, ConsignmentItem, DropShip, Hazardous) VALUES (?, ?, 0, 0)"),
                    {item.ID, item.ConsignmentItem});
    }
}

// Writes one order in two forms that share its ID: the whole XML document in Exchange.Data, and
// plain rows in Trevalise_WebOrder and its detail table. The order's reference goes into
// Exchange.Comment, the indexed column. A change to an order's data must reach both forms.
void WriteOrder(TDemoWriter &writer, const TDemoOrder &order, const TWebOrderSettings &settings, const QString &sCreated)
{
    writer.Exec(QStringLiteral("INSERT INTO Exchange (ID, StoreID, Type, Status, DateCreated, Data, Comment) VALUES (?, 1, 0, 0, ?, ?, ?)"),
                {order.ID, sCreated, WebOrderDocument(order, settings), order.Reference});
    writer.Exec(QStringLiteral("INSERT INTO Trevalise_WebOrder (WebOrderID, WebOrderFullName, MarketPlaceOrderNumber, OrderDate, Email, "
                               "ShipToName, ShipAddress1, ShipCity, ShipZip, ShipCountry, OrderTotal, Shipping) "
                               "VALUES (?, ?, ?, ?, ?, ?, '2 Low Rd', 'York', 'YO1 7HH', 'UK', ?, ?)"),
                {order.ID, order.CustomerName, order.MarketPlaceOrderNumber.isEmpty() ? QVariant() : QVariant(order.MarketPlaceOrderNumber),
                 sCreated, QStringLiteral("customer%1@example.test").arg(order.ID), order.CustomerName, OrderTotal(order), order.Shipping});
    // Line numbers start at 1 within each order. DetailID is not given, so SQLite assigns it.
    int iLine = 0;
    for (const TDemoLine &line : order.Lines) {
        writer.Exec(QStringLiteral("INSERT INTO Trevalise_WebOrderDetail (WebOrderID, LineNumber, ItemID, Description, Quantity, Price, Taxable) "
                                   "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    {order.ID, ++iLine, line.ItemID, line.Description, line.Quantity, line.Price, line.Taxable ? 1 : 0});
    }
}

// RMSSO passes without an extra table. The comparison is case-sensitive and any other name throws,
// by which time the temporary file exists; WriteDemoDatabase then removes it.
void WriteFlavourTable(TDemoWriter &writer, const QString &sFlavour)
{
    if (sFlavour == u"POSV3")
        writer.Exec(QStringLiteral("CREATE TABLE FileStorage (ID INTEGER PRIMARY KEY, FileName TEXT, Data BLOB)"));
    else if (sFlavour == u"WEJRMH")
        writer.Exec(QStringLiteral("CREATE TABLE AR_ReasonCode (ID INTEGER PRIMARY KEY, Code TEXT, Description TEXT)"));
    else if (sFlavour != u"RMSSO")
        throw Exception(QStringLiteral("Unknown POS flavour \"%1\" (use RMSSO, POSV3 or WEJRMH).").arg(sFlavour));
}

// Checks the target again, since a file may have appeared there while the database was being
// built. QFile::rename does not overwrite, so an old file has to be removed first, and that
// happens only once its replacement is complete.
void PlaceFile(const QString &sTemp, const QString &sTarget, bool bOverwrite)
{
    if (QFileInfo::exists(sTarget)) {
        if (!bOverwrite)
            throw Exception(QStringLiteral("\"%1\" already exists (use --force to replace it).").arg(sTarget));
        if (!QFile::remove(sTarget))
            throw Exception(QStringLiteral("Cannot replace \"%1\".").arg(sTarget));
    }
    if (!QFile::rename(sTemp, sTarget))
        throw Exception(QStringLiteral("Cannot move the new database to \"%1\".").arg(sTarget));
}

} // namespace

// Without an IV the encrypted sample can't be written, so it is dropped and five of the six orders
// remain.
QList<TDemoOrder> SelectedOrders(const TWebOrderSettings &settings)
{
    QList<TDemoOrder> orders = DemoOrders();
    if (settings.IV.isEmpty())
        orders.removeIf([](const TDemoOrder &order) { return order.Encrypted; });
    return orders;
}

void WriteDemoDatabase(const TDemoDatabaseOptions &options)
{
    const QFileInfo target(options.OutFile);
    // Refuses before any work is done. PlaceFile repeats the test at the end.
    if (target.exists() && !options.Overwrite)
        throw Exception(QStringLiteral("\"%1\" already exists (use --force to replace it).").arg(options.OutFile));
    if (!target.absoluteDir().exists())
        throw Exception(QStringLiteral("The folder of \"%1\" does not exist.").arg(options.OutFile));

    // Lying in the target's own folder, the temporary file can be renamed without a copy across
    // file systems. Eight random hex digits keep two runs from using the same name.
    const QString sTemp = target.absoluteFilePath() + QStringLiteral(".tmp-") + QUuid::createUuid().toString(QUuid::Id128).left(8);
    try {
        {
            TDemoWriter writer(sTemp);
            // With one transaction around everything, SQLite does not commit after each statement,
            // which would be far slower.
            writer.Exec(QStringLiteral("BEGIN"));
            for (const QString &sStatement : Schema)
                writer.Exec(sStatement);
            WriteFlavourTable(writer, options.PosFlavour);
            WriteStore(writer);
            WriteItems(writer);
            // Taken once, so all orders carry the same local creation time.
            const QString sCreated = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            for (const TDemoOrder &order : SelectedOrders(options.Orders))
                WriteOrder(writer, order, options.Orders, sCreated);
            writer.Exec(QStringLiteral("COMMIT"));
        }
        PlaceFile(sTemp, target.absoluteFilePath(), options.Overwrite);
    } catch (...) {
        QFile::remove(sTemp);
        throw;
    }
}

/*
 * Keeps a database table of the packing lists that went out and answers when and on which machine
 * an order was first printed. Open must succeed first: it finds or creates the table and settles
 * whether page ranges can be stored. After that FirstPrint reads the earliest record of an order
 * and Record adds one row per order. Both do nothing while fOpen is false; a database error in
 * Open or Record clears it and is logged rather than passed to the caller.
 */
#include "picklist/reprintledger.h"

#include "platform/core/account.h"
#include "platform/core/errors.h"
#include "platform/db/adodb.h"
#include "platform/db/sqldialect.h"

#include <QLocale>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>
#include <QSysInfo>
#include <QVariant>
#include <memory>

namespace {

// An empty text would be bound as NULL; a record always names someone.
QString KnownOr(const QString &sValue)
{
    return sValue.isEmpty() ? QStringLiteral("(unknown)") : sValue;
}

QString CurrentUserName()
{
    return KnownOr(OperatingSystemAccount());
}

} // namespace

QString ReprintMarkText(const TFirstPrint &first)
{
    // Both values go into one arg call, so a percent sign in the machine name is not taken for a
    // placeholder.
    return QStringLiteral("REPRINT \u2014 first printed %1 on %2")
        .arg(QLocale().toString(first.PrintedAt, QLocale::ShortFormat), first.Machine);
}

QString PagesText(const TOrderOutput &output)
{
    QStringList ranges;
    for (qsizetype i = 0; i < output.Pages.size();) {
        // iEnd runs to the last page of a consecutive stretch: pages 1, 2, 3 and 5 of 6 give "1-3,
        // 5 of 6".
        qsizetype iEnd = i;
        while (iEnd + 1 < output.Pages.size() && output.Pages.at(iEnd + 1) == output.Pages.at(iEnd) + 1)
            ++iEnd;
        ranges << (iEnd == i ? QString::number(output.Pages.at(i))
                             : QStringLiteral("%1-%2").arg(output.Pages.at(i)).arg(output.Pages.at(iEnd)));
        i = iEnd + 1;
    }
    return QStringLiteral("%1 of %2").arg(ranges.join(QStringLiteral(", "))).arg(output.PageCount);
}

TReprintLedger::TReprintLedger(TADOConnection *connection, std::function<void(const QString &)> log)
    : fConnection(connection), fLog(std::move(log))
{
}

QString TReprintLedger::CreateStatement() const
{
    // Both versions must keep the same column names, since the insert and select statements below
    // serve either database.
    if (fConnection->IsSqlServer())
        return QStringLiteral("CREATE TABLE trevalise_packinglistprints (ID INT IDENTITY(1,1) PRIMARY KEY, "
                              "ExchangeID INT NOT NULL, PrintedAt DATETIME NOT NULL, Machine NVARCHAR(64) NOT NULL, "
                              "UserName NVARCHAR(128) NOT NULL, OutputKind NVARCHAR(10) NOT NULL, Target NVARCHAR(260) NOT NULL, "
                              "Pages NVARCHAR(200) NULL)");
    return QStringLiteral("CREATE TABLE trevalise_packinglistprints (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                          "ExchangeID INTEGER NOT NULL, PrintedAt DATETIME NOT NULL, Machine TEXT NOT NULL, "
                          "UserName TEXT NOT NULL, OutputKind TEXT NOT NULL, Target TEXT NOT NULL, Pages TEXT)");
}

bool TReprintLedger::HasPagesColumn() const
{
    try {
        const auto probe = std::make_unique<TADODataSet>();
        probe->SetConnection(fConnection);
        // The condition matches no row, so there is nothing to read, but the query still fails
        // when the column does not exist.
        probe->SetCommandText(QStringLiteral("SELECT Pages FROM trevalise_packinglistprints WHERE 1=0"));
        probe->Open();
        return true;
    } catch (const Exception &) {
        return false;
    }
}

// A table of an older Slipwise gets the column; where the login may not alter it, prints are
// still recorded, without their pages.
void TReprintLedger::AddPagesColumn()
{
    // A table that Open has just created already has the column, so the work ends with this probe.
    fPagesColumn = HasPagesColumn();
    if (fPagesColumn)
        return;
    try {
        const auto alter = std::make_unique<TADODataSet>();
        alter->SetConnection(fConnection);
        alter->SetCommandText(fConnection->IsSqlServer()
                                  ? QStringLiteral("ALTER TABLE trevalise_packinglistprints ADD Pages NVARCHAR(200) NULL")
                                  : QStringLiteral("ALTER TABLE trevalise_packinglistprints ADD COLUMN Pages TEXT"));
        alter->Open();
        fPagesColumn = true;
        if (fLog)
            fLog(QStringLiteral("Added column Pages to table trevalise_packinglistprints"));
    } catch (const Exception &error) {
        if (fLog)
            fLog(QStringLiteral("Prints are recorded without their pages: the database refused column Pages: ") + error.Message());
    }
}

void TReprintLedger::Off(const QString &sReason)
{
    // FirstPrint and Record return at once from here on, until a later Open succeeds.
    fOpen = false;
    if (fLog)
        fLog(QStringLiteral("Reprints are not marked: ") + sReason);
}

bool TReprintLedger::Open()
{
    fOpen = false;
    try {
        const QString sTable = QString::fromLatin1(kTable);
        if (!DialectOf(*fConnection).UserTableExists(*fConnection, sTable)) {
            const auto create = std::make_unique<TADODataSet>();
            create->SetConnection(fConnection);
            create->SetCommandText(CreateStatement());
            create->Open();
            // Looked up by order for every list printed, for years of prints.
            create->SetCommandText(QStringLiteral("CREATE INDEX IX_trevalise_packinglistprints_ExchangeID ON "
                                                  "trevalise_packinglistprints (ExchangeID, PrintedAt)"));
            create->Open();
            if (fLog)
                fLog(QStringLiteral("Created table ") + sTable);
        }
        // Set before the column step, because that step handles its own refusal: a ledger without
        // page ranges is still open.
        fOpen = true;
        AddPagesColumn();
    } catch (const Exception &error) {
        Off(QStringLiteral("the database refused table %1: %2").arg(QString::fromLatin1(kTable), error.Message()));
    }
    return fOpen;
}

std::optional<TFirstPrint> TReprintLedger::FirstPrint(int iExchangeID) const
{
    if (!fOpen)
        return std::nullopt;
    try {
        const auto query = std::make_unique<TADODataSet>();
        query->SetConnection(fConnection);
        // PrintedAt is written to the second, so ID decides between two prints of an order within
        // the same second.
        query->SetCommandText(QStringLiteral("SELECT PrintedAt, Machine FROM trevalise_packinglistprints WHERE ExchangeID=? "
                                             "ORDER BY PrintedAt, ID"),
                              {iExchangeID});
        query->Open();
        // No record means a first print; the caller gets the same empty result when the ledger is
        // off or the read fails.
        if (query->RecordCount() == 0)
            return std::nullopt;
        TFirstPrint first;
        first.PrintedAt = query->FieldByName(QStringLiteral("PrintedAt")).Value().toDateTime();
        first.Machine = query->FieldByName(QStringLiteral("Machine")).AsString();
        return first;
    } catch (const Exception &error) {
        // Unlike a failed write, a failed read leaves the ledger open, so the next order is still
        // looked up.
        if (fLog)
            fLog(QStringLiteral("Reading the first print of order %1 failed: %2").arg(iExchangeID).arg(error.Message()));
        return std::nullopt;
    }
}

// A commit per record would cost a disk flush per order: hundreds of orders are one transaction.
void TReprintLedger::Record(const QList<TOrderOutput> &orders, const QString &sOutput, const QString &sTarget)
{
    if (!fOpen || orders.isEmpty())
        return;
    // Declared outside the try so that the handler can reach it. If Database() throws, this is
    // still a default object, isOpen() is false and no rollback is attempted.
    QSqlDatabase db;
    int iCurrent = 0;
    try {
        db = fConnection->Database();
        // Where no transaction could be started, the inserts stand on their own and the commit is
        // skipped.
        const bool bTransaction = db.transaction();
        // Read once, so the orders of one call carry the same time.
        const QString sNow = QDateTime::currentDateTime().toString(Qt::ISODate);
        const auto insert = std::make_unique<TADODataSet>();
        insert->SetConnection(fConnection);
        for (const TOrderOutput &order : orders) {
            iCurrent = order.ExchangeID;
            QList<QVariant> values{order.ExchangeID, sNow, KnownOr(QSysInfo::machineHostName()), CurrentUserName(), sOutput, sTarget};
            // The list and the statement must agree: seven values with the page text, six without.
            if (fPagesColumn)
                values << PagesText(order);
            insert->SetCommandText(fPagesColumn ? QStringLiteral("INSERT INTO trevalise_packinglistprints (ExchangeID, PrintedAt, Machine, "
                                                                 "UserName, OutputKind, Target, Pages) VALUES (?, ?, ?, ?, ?, ?, ?)")
                                                : QStringLiteral("INSERT INTO trevalise_packinglistprints (ExchangeID, PrintedAt, Machine, "
                                                                 "UserName, OutputKind, Target) VALUES (?, ?, ?, ?, ?, ?)"),
                                   values);
            insert->Open();
        }
        if (bTransaction && !db.commit())
            throw EDatabaseError(db.lastError().text());
    } catch (const Exception &error) {
        // Within a transaction this withdraws the rows already inserted, so a failure at the third
        // order also removes the first two.
        if (db.isOpen())
            db.rollback();
        Off(QStringLiteral("recording order %1 failed: %2").arg(iCurrent).arg(error.Message()));
    }
}

// Slipwise printing the packing lists of many orders (10 lines each) into one PDF, as
// "Slipwise -picklist -pdf=FILE 1 2 3 ..." does, against an SQLite RMS database made here: the
// pick list first, then every packing list in bin order with its order barcode (the shipped
// template). "nopicklist" leaves the pick list out. --pdfmake-input=FILE also writes the run's
// orders, lines in bin order and barcode bars as JSON for bench/pdfmake/bulk.js, which makes the
// same document with pdfmake.
//   bench_bulk [orders (default 500)] [lines per order (default 10)] [nopicklist] [--pdfmake-input=FILE]

#include "picklist/binorder.h"
#include "picklist/form_a4picklist.h"
#include "report/rvbarcode.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include "bench/peakmemory.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <utility>

namespace {

// Reports a failed statement on stderr with its first 80 characters and the driver's error, and
// returns false, so that callers can chain statements with && and stop at the first failure.
bool Exec(QSqlDatabase &db, const QString &sSql)
{
    QSqlQuery query(db);
    if (query.exec(sSql))
        return true;
    std::fprintf(stderr, "bench_bulk: %s: %s\n", qPrintable(sSql.left(80)), qPrintable(query.lastError().text()));
    return false;
}

// Expects a path with no database yet, since the CREATE TABLE statements fail on existing tables.
// bOk guards each statement and loop, so nothing more is executed after a failure.
bool CreateDatabase(const QString &sPath, int iOrders, int iLines)
{
    bool bOk = true;
    {
        // The handle lives in an inner block because removeDatabase below needs every QSqlDatabase
        // and QSqlQuery of the connection to be gone first.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(sPath);
        if (!db.open())
            return false;
        // BEGIN comes last, so all rows inserted below share one transaction. Without it SQLite
        // would commit each INSERT separately, which is far slower for thousands of rows.
        for (const char *pszSql :
             {"CREATE TABLE Exchange (ID INTEGER PRIMARY KEY, Comment TEXT, Data TEXT)",
              "CREATE TABLE Trevalise_WebOrder (WebOrderID INTEGER, WebOrderFullName TEXT, MarketPlaceOrderNumber TEXT)",
              "CREATE TABLE Trevalise_WebOrderDetail (ID INTEGER PRIMARY KEY, WebOrderID INTEGER, ItemID INTEGER, Description TEXT, Quantity REAL)",
              "CREATE INDEX DetailOrder ON Trevalise_WebOrderDetail (WebOrderID)",
              "CREATE TABLE Item (ID INTEGER PRIMARY KEY, ItemLookupCode TEXT, Description TEXT)",
              "CREATE TABLE marlowen_pamtable (ItemID INTEGER, BinLocation TEXT)",
              "CREATE TABLE Configuration (StoreName TEXT, StoreAddress1 TEXT, StoreAddress2 TEXT, StoreCity TEXT, StoreState TEXT, "
              "StoreZip TEXT, StoreCountry TEXT, StorePhone TEXT)",
              "INSERT INTO Configuration VALUES ('Leeds Store', '1 High St', '', 'Leeds', 'WY', 'LS1 1AA', 'UK', '555 0100')",
              "CREATE TABLE trevalise_vynsettings ([key] TEXT, [value] TEXT)", "BEGIN"})
            bOk = bOk && Exec(db, QString::fromLatin1(pszSql));
        // Items whose ID is a multiple of 7 get no bin row, so the data also covers lines without
        // a bin. Item 8 becomes ITEM-0008 in bin R4-S8 (8 % 5 + 1 = 4).
        for (int i = 1; i <= 50 && bOk; ++i)
            bOk = Exec(db, QStringLiteral("INSERT INTO Item VALUES (%1, 'ITEM-%2', 'Item %1')").arg(i).arg(i, 4, 10, QLatin1Char('0'))) && (i % 7 == 0 || Exec(db, QStringLiteral("INSERT INTO marlowen_pamtable VALUES (%1, 'R%2-S%3')").arg(i).arg(i % 5 + 1).arg(i)));
        for (int iOrder = 1; iOrder <= iOrders && bOk; ++iOrder) {
            // Exchange.ID and WebOrderID get the same number, which the export query joins on.
            // Order 1 carries the comment "Order #100001".
            bOk = Exec(db, QStringLiteral("INSERT INTO Exchange VALUES (%1, 'Order #%2', '<Order/>')").arg(iOrder).arg(100000 + iOrder)) &&
                  Exec(db, QStringLiteral("INSERT INTO Trevalise_WebOrder VALUES (%1, 'Customer %1', 'MP-%1')").arg(iOrder));
            for (int iLine = 1; iLine <= iLines && bOk; ++iLine)
                bOk = Exec(db, QStringLiteral("INSERT INTO Trevalise_WebOrderDetail (WebOrderID, ItemID, Description, Quantity) "
                                              "VALUES (%1, %2, 'Line %3 of order %1', %3.5)")
                                   .arg(iOrder)
                                   .arg(1 + (iOrder + iLine) % 50)
                                   .arg(iLine));
        }
        // Reached with bOk false, this skips the COMMIT, and closing the connection rolls the rows
        // back.
        bOk = bOk && Exec(db, QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return bOk;
}

// Replaces any existing file; true only when the whole text was accepted.
bool WriteFile(const QString &sPath, const QByteArray &text)
{
    QFile file(sPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// The orders as the packing lists print them, for the pdfmake side of the comparison.
QJsonObject OrderJson(int iOrder, const QString &sNumber, const QString &sCustomer, const QString &sReference,
                      QList<TOrderLine> lines)
{
    // The list is a by-value parameter, so sorting changes this copy only.
    SortByBin(lines);
    QJsonArray jsonLines;
    for (const TOrderLine &line : lines)
        jsonLines.append(QJsonArray{line.Bin, line.LookupCode, line.Description, QString::number(line.Quantity, 'g', 15)});
    // The barcode holds the plain order ID, "1" for the first order, not the number shown in
    // sNumber.
    const TRvBarcodeSymbol symbol = EncodeCode128(QString::number(iOrder));
    QJsonArray bars;
    // Only the horizontal position and width of each bar are exported; the vertical extent is
    // dropped.
    for (const QRectF &bar : symbol.Bars)
        bars.append(QJsonArray{bar.x(), bar.width()});
    return QJsonObject{{"id", iOrder}, {"number", sNumber}, {"customer", sCustomer}, {"reference", sReference}, {"lines", jsonLines}, {"bars", bars}, {"modules", symbol.Modules}};
}

// Reads one row per order line and groups them in a single pass: a row with a new order ID
// completes the order before it.
bool WritePdfmakeInput(const QString &sDatabase, const QString &sOut)
{
    QJsonArray orders;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("export"));
        db.setDatabaseName(sDatabase);
        QSqlQuery query(db);
        // The LEFT JOINs keep lines whose item has no bin, with "" as the bin. Sorting by e.ID
        // first is what keeps an order's rows adjacent, as the grouping needs.
        if (!db.open() || !query.exec(QStringLiteral("SELECT e.ID, e.Comment, w.WebOrderFullName, w.MarketPlaceOrderNumber, COALESCE(i.ItemLookupCode, '?'), "
                                                     "d.Description, COALESCE(p.BinLocation, ''), d.Quantity FROM Exchange e JOIN Trevalise_WebOrder w ON "
                                                     "w.WebOrderID=e.ID JOIN Trevalise_WebOrderDetail d ON d.WebOrderID=e.ID LEFT JOIN Item i ON "
                                                     "i.ID=d.ItemID LEFT JOIN marlowen_pamtable p ON p.ItemID=d.ItemID ORDER BY e.ID, d.ID")))
            return false;
        // -1 means no order has been read yet; real IDs start at 1.
        int iOrder = -1;
        QStringList header;
        QList<TOrderLine> lines;
        while (query.next()) {
            // Must run before iOrder and header are overwritten, as both still describe the
            // finished order. std::exchange hands its lines over and leaves the list empty for the
            // next one.
            if (query.value(0).toInt() != iOrder && iOrder >= 0)
                orders.append(OrderJson(iOrder, header[0], header[1], header[2], std::exchange(lines, {})));
            iOrder = query.value(0).toInt();
            header = QStringList{query.value(1).toString(), query.value(2).toString(), query.value(3).toString()};
            lines.append({query.value(4).toString(), query.value(5).toString(), query.value(6).toString(), query.value(7).toDouble()});
        }
        // No later row completes the last order, so it is added here; an empty result adds
        // nothing.
        if (iOrder >= 0)
            orders.append(OrderJson(iOrder, header[0], header[1], header[2], lines));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("export"));
    // Store name and address repeat the Configuration row written by CreateDatabase, less its
    // empty second address line; change both together.
    return WriteFile(sOut, QJsonDocument(QJsonObject{{"store", "Leeds Store"}, {"storeAddress", "1 High St\nLeeds\nWY LS1 1AA\nUK"}, {"orders", orders}})
                               .toJson(QJsonDocument::Compact));
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin when QApplication is constructed, so this has to come first. A
    // value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The counts are read by position, so they must precede any option. Text that is not a number
    // converts to 0 and is raised to 1.
    const int iOrders = argc > 1 ? qMax(1, QByteArray(argv[1]).toInt()) : 500;
    const int iLines = argc > 2 ? qMax(1, QByteArray(argv[2]).toInt()) : 10;
    const bool bPickList = !(argc > 3 && QByteArray(argv[3]) == "nopicklist");
    QString sPdfmakeInput;
    // Everything after the first "=" is the path, so a name may itself contain "=".
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]).startsWith("--pdfmake-input="))
            sPdfmakeInput = QString::fromLocal8Bit(argv[i]).section(u'=', 1);

    // Removes the directory and its contents, the PDF included, when main returns.
    QTemporaryDir dir;
    const QString sDatabase = dir.filePath(QStringLiteral("rms.db"));
    const QString sTemplates = dir.filePath(QStringLiteral("templates"));
    QDir().mkpath(dir.filePath(QStringLiteral("registry")));
    QDir().mkpath(sTemplates);
    // QFile::copy does not create directories, so the mkpath calls above must come first.
    if (!dir.isValid() || !CreateDatabase(sDatabase, iOrders, iLines) ||
        !QFile::copy(QStringLiteral(TREVALISE_PICKLIST_TEMPLATE), sTemplates + QStringLiteral("/a4-picklist.rav")))
        return 1;
    WriteFile(dir.filePath(QStringLiteral("registry/user.reg")),
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Trevalise Limited\\Qel Sync]\r\n"
              "\"Database\"=\"Provider=SQLite;Data Source=" + sDatabase.toUtf8() + "\"\r\n");
    WriteFile(dir.filePath(QStringLiteral("registry/machine.reg")),
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\AppDirs]\r\n"
              "\"VYNInstallDir\"=\"" + sTemplates.toUtf8() + "/\"\r\n");
    // Both variables have to be set before the form is created, so that the run uses the hives
    // written above and a home directory of its own.
    qputenv("TREVALISE_REGISTRY_DIR", dir.filePath(QStringLiteral("registry")).toUtf8());
    qputenv("HOME", dir.path().toUtf8());

    QStringList orders;
    for (int i = 1; i <= iOrders; ++i)
        orders << QString::number(i);
    const QString sOut = dir.filePath(QStringLiteral("bulk.pdf"));
    // The peak never falls, so this value shows how much of the final figure was already reached
    // while the database was being made.
    const qint64 iPeakBefore = PeakResidentKiB();
    QElapsedTimer timer;
    timer.start();
    // The machine may be shared: the processor time of the run tells its own cost apart from waiting.
    const std::clock_t cpuStart = std::clock();
    {
        // The block ends before the clocks are read, so destroying the form counts towards the
        // measured time.
        TfrmA4PickList form;
        form.SetPdfOutput(sOut);
        form.SetPickListFirst(bPickList);
        form.printA4Picklists(orders);
        if (!form.FailureMessages().isEmpty()) {
            std::fprintf(stderr, "bench_bulk: %s\n", qPrintable(form.FailureMessages().join(u'\n')));
            return 1;
        }
    }
    const qint64 iMs = timer.elapsed();
    // std::clock adds up the processor time of all threads, so this can exceed the wall time.
    const long long iCpuMs = static_cast<long long>((std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC);

    QProcess info;
    // Runs outside the timed span. When pdfinfo cannot be started its output is empty, and so is
    // the pages figure.
    info.start(QStringLiteral("pdfinfo"), {sOut});
    info.waitForFinished();
    const QString sPages = QString::fromUtf8(info.readAllStandardOutput()).section(QStringLiteral("Pages:"), 1).section(u'\n', 0, 0).trimmed();
    std::printf("orders=%d lines_per_order=%d pick_list=%s wall_ms=%lld cpu_ms=%lld pages=%s peak_rss_mib=%.1f (before the run %.1f) "
                "pdf_kib=%lld (targets: 500 x 10 with barcodes and pick list under 1500 ms and 60 MiB)\n",
                iOrders, iLines, bPickList ? "yes" : "no", static_cast<long long>(iMs), iCpuMs, qPrintable(sPages), PeakResidentKiB() / 1024.0,
                iPeakBefore / 1024.0, static_cast<long long>(QFile(sOut).size() / 1024));
    // Exported after the figures are printed, so its time and memory do not affect them.
    if (!sPdfmakeInput.isEmpty() && !WritePdfmakeInput(sDatabase, sPdfmakeInput)) {
        std::fprintf(stderr, "bench_bulk: could not write %s\n", qPrintable(sPdfmakeInput));
        return 1;
    }
    return 0;
}

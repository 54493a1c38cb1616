#include "picklistfixture.h"

#include "report/rvdialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QtTest>

// What a warehouse asks of the packing list: lines in bin order, the order number as a barcode on
// every page, one pick list for many orders and reprints marked. Slipwise runs as a process on a
// real SQLite database and the PDF it writes is read back (pdftotext; zbarimg over pdftoppm pages).
class TestWarehouse : public QObject {
    Q_OBJECT
private slots:
    void init();
    void binOrder_data();
    void binOrder();
    void barcodeOnEveryPage();
    void tooLongBarcodePrintsTextAlone();
    void pickListAddsUpOrders();
    void pickListLeavesRefundsOut();
    void pickListOfferedInOutputOptions();
    void reprintIsMarked();
    void readOnlyDatabaseStillPrints();

private:
    QString PdfPath() const { return fFixture->Path(QStringLiteral("out/list.pdf")); }
    void Prepare(const TFixtureOptions &options, int iDebugLevel = 0);
    QString Log() const;

    std::unique_ptr<TPicklistFixture> fFixture;
    QString fConnection;
};

namespace {

// An order of its own: Exchange, web order and one detail line per (item id, quantity).
QStringList OrderStatements(int iID, const QString &sComment, const QList<QPair<int, QString>> &lines)
{
    QStringList statements{
        QStringLiteral("INSERT INTO Exchange VALUES (%1, '%2', '<Order/>')").arg(iID).arg(sComment),
        QStringLiteral("INSERT INTO Trevalise_WebOrder VALUES (%1, 'Customer %1', 'MP-%1')").arg(iID)};
    for (qsizetype i = 0; i < lines.size(); ++i)
        statements << QStringLiteral("INSERT INTO Trevalise_WebOrderDetail (WebOrderID, ItemID, Description, Quantity) "
                                     "VALUES (%1, %2, 'Line %3 of %1', %4)")
                          .arg(iID)
                          .arg(lines[i].first)
                          .arg(i + 1)
                          .arg(lines[i].second);
    return statements;
}

// Where each text first appears in the page text, in page order.
QStringList InPageOrder(const QString &sText, const QStringList &texts)
{
    QList<QPair<qsizetype, QString>> found;
    for (const QString &sWanted : texts) {
        const qsizetype iAt = sText.indexOf(QRegularExpression(QStringLiteral("\\b%1\\b").arg(QRegularExpression::escape(sWanted))));
        if (iAt >= 0)
            found.append({iAt, sWanted});
    }
    std::sort(found.begin(), found.end());
    QStringList ordered;
    for (const auto &entry : found)
        ordered << entry.second;
    return ordered;
}

// The Code 128 symbols zbarimg reads on each page of the PDF rendered at 200 dpi, one text per
// page (empty when the page has none).
QStringList BarcodesPerPage(const QString &sPdf, const QString &sWorkDir)
{
    QDir(sWorkDir).removeRecursively();
    QDir().mkpath(sWorkDir);
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-gray"),
                                              QStringLiteral("-png"), sPdf, sWorkDir + QStringLiteral("/page")});
    if (!render.waitForFinished(120000) || render.exitCode() != 0)
        return {QStringLiteral("pdftoppm failed")};
    QStringList codes;
    const QStringList pages = QDir(sWorkDir).entryList({QStringLiteral("page-*.png")}, QDir::Files, QDir::Name);
    for (const QString &sPage : pages) {
        QProcess scan;
        scan.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                                               QStringLiteral("-Scode128.enable"), QDir(sWorkDir).filePath(sPage)});
        scan.waitForFinished(60000);
        codes << QString::fromUtf8(scan.readAllStandardOutput()).trimmed();
    }
    return codes;
}

} // namespace

void TestWarehouse::init()
{
    fFixture = std::make_unique<TPicklistFixture>();
    QVERIFY(fFixture->IsValid());
    QDir().mkpath(fFixture->Path(QStringLiteral("out")));
}

void TestWarehouse::Prepare(const TFixtureOptions &options, int iDebugLevel)
{
    fConnection = fFixture->CreateDatabase(options);
    fFixture->WriteUserHive(fConnection);
    fFixture->WriteMachineHive(iDebugLevel);
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav")));
}

QString TestWarehouse::Log() const
{
    QFile log(fFixture->LogPath());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

void TestWarehouse::binOrder_data()
{
    // Items P1..Pn get the bins in this order (NULL for none); the order has one line per item,
    // in item order. The expected list names the items as the packing list must print them.
    QTest::addColumn<QStringList>("bins");
    QTest::addColumn<QString>("sortSetting"); // empty: no row
    QTest::addColumn<bool>("binsOnItem");     // Item.BinLocation as well as the plug-in table's
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("natural numbers") << QStringList{"A10", "A2", "A1", "B1"} << QString() << false
                                     << QStringList{"P3", "P2", "P1", "P4"};
    QTest::newRow("case ignored, then code") << QStringList{"b2", "A2", "a2", "B1"} << QString() << false
                                             << QStringList{"P2", "P3", "P4", "P1"};
    QTest::newRow("blank, empty and null last as they came")
        << QStringList{"", "C3", "NULL", "  ", "A01"} << QString() << false << QStringList{"P5", "P2", "P1", "P3", "P4"};
    QTest::newRow("leading zeros and long numbers")
        << QStringList{"R2-S10", "R2-S9", "R10-S1", "R02-S9", "X99999999999999999999"} << QString() << false
        << QStringList{"P2", "P4", "P1", "P3", "P5"};
    QTest::newRow("setting off keeps the web store's order") << QStringList{"B1", "", "A1"} << QStringLiteral("0") << false
                                                             << QStringList{"P1", "P2", "P3"};
    QTest::newRow("setting on") << QStringList{"B1", "", "A1"} << QStringLiteral("1") << false << QStringList{"P3", "P1", "P2"};
    // Item's own bin wins where both tables have one; the plug-in's fills in a blank one.
    QTest::newRow("item table wins") << QStringList{"Z9", "B1", "C1"} << QString() << true << QStringList{"P2", "P3", "P1"};
}

void TestWarehouse::binOrder()
{
    QFETCH(QStringList, bins);
    QFETCH(QString, sortSetting);
    QFETCH(bool, binsOnItem);
    QFETCH(QStringList, expected);
    TFixtureOptions options;
    if (!sortSetting.isEmpty())
        options.Settings.append({QStringLiteral("PackingListSortByBin"), sortSetting});
    QList<QPair<int, QString>> lines;
    QStringList codes;
    if (binsOnItem)
        options.ExtraStatements << QStringLiteral("ALTER TABLE Item ADD COLUMN BinLocation TEXT");
    for (qsizetype i = 0; i < bins.size(); ++i) {
        const int iItem = 50 + int(i);
        const QString sBin = bins[i] == u"NULL" ? QStringLiteral("NULL") : u'\'' + bins[i] + u'\'';
        codes << QStringLiteral("P%1").arg(i + 1);
        if (binsOnItem) {
            // The item table holds the bins given, except the first item's, which is blank there
            // and given by the plug-in table only; the plug-in table's other bins lose ("A0").
            options.ExtraStatements << QStringLiteral("INSERT INTO Item VALUES (%1, 'P%2', 'Item %2', %3)")
                                           .arg(iItem)
                                           .arg(i + 1)
                                           .arg(i == 0 ? QStringLiteral("' '") : sBin)
                                    << QStringLiteral("INSERT INTO marlowen_pamtable VALUES (%1, %2)")
                                           .arg(iItem)
                                           .arg(i == 0 ? sBin : QStringLiteral("'A0'"));
        } else {
            options.ExtraStatements << QStringLiteral("INSERT INTO Item VALUES (%1, 'P%2', 'Item %2')").arg(iItem).arg(i + 1)
                                    << QStringLiteral("INSERT INTO marlowen_pamtable VALUES (%1, %2)").arg(iItem).arg(sBin);
        }
        lines.append({iItem, QStringLiteral("1")});
    }
    options.ExtraStatements << OrderStatements(201, QStringLiteral("Order #201"), lines);
    Prepare(options);
    const TSlipwiseRun run = RunSlipwise(*fFixture, {QStringLiteral("201"), QStringLiteral("-pdf=") + PdfPath()}, PdfPath());
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(InPageOrder(run.PdfText, codes), expected);
    // The bin column shows the bin beside its item.
    const QString sFirstBin = binsOnItem ? bins[0] : QString();
    if (!binsOnItem && !sortSetting.isEmpty())
        QVERIFY2(run.PdfText.contains(QRegularExpression(QStringLiteral("A1\\s+P3\\b"))), qPrintable(run.PdfText));
    if (binsOnItem)
        QVERIFY2(run.PdfText.contains(QRegularExpression(QStringLiteral("Z9\\s+P1\\b"))), qPrintable(run.PdfText));
}

// Every page carries its order's number as a Code 128 symbol that a scanner reads back from a
// 200 dpi rendering, the long order's later pages included.
void TestWarehouse::barcodeOnEveryPage()
{
    TFixtureOptions options;
    options.LongOrderLines = 30;
    options.ExtraStatements << OrderStatements(104, QStringLiteral("WEBSTORE2026121401001-Order #1001"), {{1, QStringLiteral("1")}});
    Prepare(options);
    const TSlipwiseRun run = RunSlipwise(*fFixture, {QStringLiteral("103"), QStringLiteral("104"), QStringLiteral("101"), QStringLiteral("-pdf=") + PdfPath()}, PdfPath());
    QCOMPARE(run.ExitCode, 0);
    const int iPages = PdfPageCount(PdfPath());
    QVERIFY2(iPages >= 4, qPrintable(QString::number(iPages)));
    // The symbol carries the Exchange ID; the full order number is printed under it.
    QStringList expected;
    for (int iPage = 1; iPage <= iPages - 2; ++iPage)
        expected << QStringLiteral("103");
    expected << QStringLiteral("104") << QStringLiteral("101");
    QCOMPARE(BarcodesPerPage(PdfPath(), fFixture->Path(QStringLiteral("pages"))), expected);
    QVERIFY2(run.PdfText.count(QStringLiteral("WEBSTORE2026121401001-Order #1001")) == 2, qPrintable(run.PdfText));
}

void TestWarehouse::tooLongBarcodePrintsTextAlone()
{
    const QString sLong = QStringLiteral("WEBSTORE2026121401001-") + QString(70, u'x') + QStringLiteral("-END");
    TFixtureOptions options;
    options.ExtraStatements << OrderStatements(105, sLong, {{1, QStringLiteral("1")}});
    Prepare(options, 5432);
    // A store's own template that puts the whole order number in the barcode, as templates did
    // before the Exchange ID was offered.
    QFile shipped(QStringLiteral(SLIPWISE_TEMPLATE));
    QVERIFY(shipped.open(QIODevice::ReadOnly));
    QByteArray own = shipped.readAll();
    QVERIFY(own.contains("{viewOrder.ExchangeID}</barcode>"));
    own.replace("{viewOrder.ExchangeID}</barcode>", "{viewOrder.OrderNumber}</barcode>");
    QFile store(fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav"));
    QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate) && store.write(own) == own.size());
    store.close();
    const TSlipwiseRun run = RunSlipwise(*fFixture, {QStringLiteral("105"), QStringLiteral("-pdf=") + PdfPath()}, PdfPath());
    QCOMPARE(run.ExitCode, 0);
    QCOMPARE(BarcodesPerPage(PdfPath(), fFixture->Path(QStringLiteral("pages"))), QStringList{QString()});
    QVERIFY2(run.PdfText.count(QStringLiteral("WEBSTORE2026121401001-xxxxxxxx")) == 3, qPrintable(run.PdfText));
    QVERIFY2(Log().contains(QStringLiteral("Barcode of \"%1\" left out, text printed alone:").arg(sLong)), qPrintable(Log()));
}

// One pick line per item across the orders, totals exact to three places and equal to what the
// database holds; unknown items stay one line per order line; then the packing lists follow.
void TestWarehouse::pickListAddsUpOrders()
{
    TFixtureOptions options;
    options.ExtraStatements << QStringLiteral("INSERT INTO Item VALUES (60, 'SHARED-1', 'Shared item')")
                            << QStringLiteral("INSERT INTO marlowen_pamtable VALUES (60, 'A10')")
                            << QStringLiteral("INSERT INTO marlowen_pamtable VALUES (2, 'A2')");
    options.ExtraStatements << OrderStatements(301, QStringLiteral("Order #301"),
                                               {{60, QStringLiteral("1.6")}, {2, QStringLiteral("2")}, {998, QStringLiteral("1")}});
    options.ExtraStatements << OrderStatements(302, QStringLiteral("Order #302"),
                                               {{60, QStringLiteral("3.2")}, {998, QStringLiteral("1")}, {60, QStringLiteral("0.125")}});
    options.ExtraStatements << OrderStatements(303, QStringLiteral("Order #303"), {{2, QStringLiteral("0.1")}});
    Prepare(options);
    const TSlipwiseRun run = RunSlipwise(*fFixture, {QStringLiteral("301"), QStringLiteral("302"), QStringLiteral("303"), QStringLiteral("-picklist"), QStringLiteral("-pdf=") + PdfPath()}, PdfPath());
    QCOMPARE(run.ExitCode, 0);
    const QString sPick = PdfToText(PdfPath(), 1);
    QVERIFY2(sPick.contains(QStringLiteral("Pick List")) && sPick.contains(QStringLiteral("Pick list page 1 of 1")), qPrintable(sPick));
    QVERIFY2(sPick.contains(QRegularExpression(QStringLiteral("Pick lines: 4\\s+Orders: 3"))), qPrintable(sPick));

    // The totals the database holds, item by item, against the printed lines.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QUuid::createUuid().toString());
    db.setDatabaseName(fFixture->Path(QStringLiteral("rms.db")));
    QVERIFY(db.open());
    QSqlQuery totals(db);
    QVERIFY(totals.exec(QStringLiteral("SELECT ItemLookupCode, SUM(Quantity) FROM Trevalise_WebOrderDetail JOIN Item ON "
                                       "Item.ID=ItemID WHERE WebOrderID IN (301, 302, 303) GROUP BY ItemLookupCode")));
    QMap<QString, double> fromDatabase;
    while (totals.next())
        fromDatabase.insert(totals.value(0).toString(), totals.value(1).toDouble());
    db.close();
    QCOMPARE(fromDatabase.size(), 2);
    QVERIFY(qAbs(fromDatabase[QStringLiteral("SHARED-1")] - 4.925) < 1e-9);
    QVERIFY(qAbs(fromDatabase[QStringLiteral("GADGET-02")] - 2.1) < 1e-9);
    // Bin order: A2 before A10; the exact sums, and the orders that need each item.
    QVERIFY2(sPick.contains(QRegularExpression(QStringLiteral("A2\\s+GADGET-02\\s+Line 2 of 301\\s+2\\.1\\s+301\u00d72, 303\u00d70\\.1"))), qPrintable(sPick));
    QVERIFY2(sPick.contains(QRegularExpression(QStringLiteral("A10\\s+SHARED-1\\s+Line 1 of 301\\s+4\\.925\\s+301\u00d71\\.6, 302\u00d73\\.325"))), qPrintable(sPick));
    QVERIFY(sPick.indexOf(QStringLiteral("GADGET-02")) < sPick.indexOf(QStringLiteral("SHARED-1")));
    // The unknown item of two orders: two lines, never merged.
    QCOMPARE(sPick.count(QRegularExpression(QStringLiteral("\\?\\s+Line \\d of 30\\d\\s+1\\s+30\\d\u00d71"))), 2);
    // The packing lists follow, each with its own page numbers.
    QCOMPARE(PdfPageCount(PdfPath()), 4);
    QVERIFY(PdfToText(PdfPath(), 2).contains(QStringLiteral("Order #301")));
    QVERIFY(PdfToText(PdfPath(), 4).contains(QStringLiteral("Page 1 of 1")));

    // Without the switch a batch run prints the packing lists alone.
    const TSlipwiseRun plain = RunSlipwise(*fFixture, {QStringLiteral("301"), QStringLiteral("302"), QStringLiteral("-pdf=") + PdfPath()}, PdfPath());
    QCOMPARE(plain.ExitCode, 0);
    QVERIFY(!plain.PdfText.contains(QStringLiteral("Pick List")));
    QCOMPARE(PdfPageCount(PdfPath()), 2);
}

// An order a till has begun to refund sends goods back: the pick list names it apart and picks
// nothing for it, while its packing list still prints. The header names the orders and the date.
void TestWarehouse::pickListLeavesRefundsOut()
{
    TFixtureOptions options;
    options.ExtraStatements << QStringLiteral("INSERT INTO marlowen_pamtable VALUES (2, 'A2')");
    for (int iID : {301, 302, 303, 305})
        options.ExtraStatements << OrderStatements(iID, QStringLiteral("Order #%1").arg(iID), {{2, QString::number(iID - 300)}});
    // The settlement ledger's table as the library writes it (the columns read here).
    options.ExtraStatements << QStringLiteral("CREATE TABLE trevalise_settlements (id INTEGER PRIMARY KEY, reference TEXT, "
                                              "operation TEXT, state TEXT)")
                            << QStringLiteral("INSERT INTO trevalise_settlements (reference, operation, state) VALUES "
                                              "('Order #301', 'capture', 'accepted'), ('Order #303', 'refund', 'accepted'), "
                                              "('Order #303', 'tax refund', 'accepted')");
    Prepare(options);
    const QString sToday = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
    const TSlipwiseRun run = RunSlipwise(*fFixture, {QStringLiteral("301"), QStringLiteral("302"), QStringLiteral("303"),
                                                     QStringLiteral("305"), QStringLiteral("-picklist"),
                                                     QStringLiteral("-pdf=") + PdfPath()},
                                         PdfPath());
    QCOMPARE(run.ExitCode, 0);
    const QString sPick = PdfToText(PdfPath(), 1);
    QVERIFY2(sPick.contains(QRegularExpression(QStringLiteral("Pick lines: 1\\s+Orders: 3\\s+Printed ") + QRegularExpression::escape(sToday))),
             qPrintable(sPick));
    QVERIFY2(sPick.contains(QStringLiteral("Orders 301, 302, 305")), qPrintable(sPick));
    QVERIFY2(sPick.contains(QStringLiteral("Not to pick, being refunded: 303")), qPrintable(sPick));
    // 1 + 2 + 5 to pick; nothing for 303.
    QVERIFY2(sPick.contains(QRegularExpression(QStringLiteral("A2\\s+GADGET-02\\s+Line 1 of 301\\s+8\\s+301\u00d71, 302\u00d72, 305\u00d75"))),
             qPrintable(sPick));
    QVERIFY(!sPick.contains(QStringLiteral("303\u00d7")));
    QCOMPARE(PdfPageCount(PdfPath()), 5); // the pick list, then every packing list, 303's included
}

void TestWarehouse::pickListOfferedInOutputOptions()
{
    TRvSystemSettings settings;
    TRvSetupDialog single(settings);
    QVERIFY(single.chkLeadingPart->isHidden());
    settings.LeadingPartCaption = QStringLiteral("Pick list first");
    TRvSetupDialog several(settings);
    QVERIFY(!several.chkLeadingPart->isHidden());
    QCOMPARE(several.chkLeadingPart->text(), QStringLiteral("Pick list first"));
    QVERIFY(!several.LeadingPart());
    QTest::mouseClick(several.chkLeadingPart, Qt::LeftButton, {}, QPoint(5, several.chkLeadingPart->height() / 2));
    QVERIFY(several.LeadingPart());
}

// The second print of a list says it is a reprint, with the first print's time and machine; the
// ledger records both prints with their output.
void TestWarehouse::reprintIsMarked()
{
    Prepare({}, 5432);
    const TSlipwiseRun first = RunSlipwise(*fFixture, {QStringLiteral("101"), QStringLiteral("-pdf=") + PdfPath()}, PdfPath());
    QCOMPARE(first.ExitCode, 0);
    QVERIFY(!first.PdfText.contains(QStringLiteral("REPRINT")));
    const TSlipwiseRun second = RunSlipwise(*fFixture, {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("-pdf=") + PdfPath()}, PdfPath());
    QCOMPARE(second.ExitCode, 0);
    const QString sFirstPage = PdfToText(PdfPath(), 1);
    // pdftotext writes "first" with its ligature.
    QVERIFY2(sFirstPage.contains(QRegularExpression(QStringLiteral("REPRINT \u2014 (fi|\ufb01)rst printed \\d"))) && sFirstPage.contains(QStringLiteral(" on ") + QHostInfo::localHostName()),
             qPrintable(sFirstPage + Log()));
    QVERIFY2(!PdfToText(PdfPath(), 2).contains(QStringLiteral("REPRINT")), "order 102 was printed once only");

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QUuid::createUuid().toString());
    db.setDatabaseName(fFixture->Path(QStringLiteral("rms.db")));
    QVERIFY(db.open());
    QSqlQuery prints(db);
    QVERIFY(prints.exec(QStringLiteral("SELECT ExchangeID, OutputKind, Target FROM trevalise_packinglistprints ORDER BY ID")));
    QStringList rows;
    while (prints.next())
        rows << QStringLiteral("%1 %2 %3").arg(prints.value(0).toString(), prints.value(1).toString(), prints.value(2).toString());
    db.close();
    QCOMPARE(rows, (QStringList{"101 PDF " + PdfPath(), "101 PDF " + PdfPath(), "102 PDF " + PdfPath()}));
}

void TestWarehouse::readOnlyDatabaseStillPrints()
{
    Prepare({}, 5432);
    fFixture->WriteUserHive(fConnection + QStringLiteral(";Mode=Read"));
    for (int iRun = 0; iRun < 2; ++iRun) {
        const TSlipwiseRun run = RunSlipwise(*fFixture, {QStringLiteral("101"), QStringLiteral("-pdf=") + PdfPath()}, PdfPath());
        QCOMPARE(run.ExitCode, 0);
        QVERIFY2(run.PdfText.contains(QStringLiteral("WIDGET-01")), qPrintable(run.StdErr));
        QVERIFY(!run.PdfText.contains(QStringLiteral("REPRINT")));
    }
    QVERIFY2(Log().contains(QStringLiteral("Reprints are not marked: the database refused table trevalise_packinglistprints")),
             qPrintable(Log()));
}

QTEST_MAIN(TestWarehouse)
#include "tst_warehouse.moc"

#include "picklistfixture.h"

#include "report/rvbarcode.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>

// The order barcode as a hand-held scanner meets it: a packing list from a poor printer or a
// fax-like copy (rendered at 100 dpi, or at 150 dpi into a grayscale JPEG of quality 40) still
// reads back as the order's Exchange ID, and the symbol with its quiet zones fits the ~80 mm window
// of such a scanner. Slipwise runs as a process on a real SQLite database; pdftoppm renders its
// PDF and zbarimg reads the pages.
class TestHandScan : public QObject {
    Q_OBJECT
private slots:
    void init();
    void decodesFromPoorCopies_data();
    void decodesFromPoorCopies();
    void fitsAHandScannerWindow();

private:
    QString PdfPath() const { return fFixture->Path(QStringLiteral("out/list.pdf")); }
    void PrintOrder(int iExchangeID, const QString &sComment);

    std::unique_ptr<TPicklistFixture> fFixture;
};

namespace {

constexpr double kScannerWindowMM = 80.0;

// The first page of the PDF as an image file; empty when pdftoppm failed.
QString RenderFirstPage(const QString &sPdf, const QString &sStem, int iDpi, bool bJpeg)
{
    QStringList arguments{QStringLiteral("-r"), QString::number(iDpi), QStringLiteral("-f"), QStringLiteral("1"),
                          QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-singlefile"), QStringLiteral("-gray")};
    if (bJpeg)
        arguments << QStringLiteral("-jpeg") << QStringLiteral("-jpegopt") << QStringLiteral("quality=40");
    else
        arguments << QStringLiteral("-png");
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), arguments << sPdf << sStem);
    if (!render.waitForFinished(60000) || render.exitCode() != 0)
        return {};
    return sStem + (bJpeg ? QStringLiteral(".jpg") : QStringLiteral(".png"));
}

// The Code 128 symbols zbarimg reads in the image, one per line.
QString ScanCode128(const QString &sImage)
{
    QProcess scan;
    scan.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                                           QStringLiteral("-Scode128.enable"), sImage});
    scan.waitForFinished(60000);
    return QString::fromUtf8(scan.readAllStandardOutput()).trimmed();
}

bool IsDark(const QImage &image, int iX, int iY)
{
    return qGray(image.pixel(iX, iY)) < 128;
}

} // namespace

void TestHandScan::init()
{
    fFixture = std::make_unique<TPicklistFixture>();
    QVERIFY(fFixture->IsValid());
    QDir().mkpath(fFixture->Path(QStringLiteral("out")));
}

void TestHandScan::PrintOrder(int iExchangeID, const QString &sComment)
{
    TFixtureOptions options;
    options.ExtraStatements << QStringLiteral("INSERT INTO Exchange VALUES (%1, '%2', '<Order/>')").arg(iExchangeID).arg(sComment)
                            << QStringLiteral("INSERT INTO Trevalise_WebOrder VALUES (%1, 'Customer', 'MP-%1')").arg(iExchangeID)
                            << QStringLiteral("INSERT INTO Trevalise_WebOrderDetail (WebOrderID, ItemID, Description, Quantity) "
                                              "VALUES (%1, 1, 'Only line', 1)")
                                   .arg(iExchangeID);
    fFixture->WriteUserHive(fFixture->CreateDatabase(options));
    fFixture->WriteMachineHive();
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav")));
    const TSlipwiseRun run = RunSlipwise(*fFixture, {QString::number(iExchangeID), QStringLiteral("-pdf=") + PdfPath()}, PdfPath());
    QCOMPARE(run.ExitCode, 0);
    // The whole order number is still printed, beside the label and under the symbol.
    QVERIFY2(run.PdfText.count(sComment) == 2, qPrintable(run.PdfText));
}

void TestHandScan::decodesFromPoorCopies_data()
{
    QTest::addColumn<int>("exchangeID");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("jpeg");
    QTest::newRow("100 dpi") << 104 << 100 << false;
    QTest::newRow("120 dpi") << 104 << 120 << false;
    QTest::newRow("150 dpi JPEG quality 40") << 104 << 150 << true;
    // The longest ID a 32-bit Exchange ID can be.
    QTest::newRow("ten digits at 100 dpi") << 2147483647 << 100 << false;
    QTest::newRow("ten digits, 150 dpi JPEG quality 40") << 2147483647 << 150 << true;
}

void TestHandScan::decodesFromPoorCopies()
{
    QFETCH(int, exchangeID);
    QFETCH(int, dpi);
    QFETCH(bool, jpeg);
    PrintOrder(exchangeID, QStringLiteral("WEBSTORE2026121401001-Order #1001"));
    const QString sImage = RenderFirstPage(PdfPath(), fFixture->Path(QStringLiteral("out/page")), dpi, jpeg);
    QVERIFY(!sImage.isEmpty());
    QCOMPARE(ScanCode128(sImage), QString::number(exchangeID));
}

// The bars and a quiet zone of ten modules on either side, measured on a 100 dpi rendering: at
// most 80 mm, bars no narrower than a 100 dpi scan resolves, and the quiet zones blank.
void TestHandScan::fitsAHandScannerWindow()
{
    const int iDpi = 100;
    const QString sID = QStringLiteral("2147483647");
    PrintOrder(sID.toInt(), QStringLiteral("WEBSTORE2026121401001-Order #1001"));
    const QString sImage = RenderFirstPage(PdfPath(), fFixture->Path(QStringLiteral("out/page")), iDpi, false);
    QCOMPARE(ScanCode128(sImage), sID);
    const QImage page(sImage);
    QVERIFY(!page.isNull());

    // The bars: the row of the page's top right with the most changes between dark and light
    // that repeats 5 mm lower (text does not; bars do), from its first dark pixel to its last.
    const int iTopRows = qRound(30 / 25.4 * iDpi);
    const int iBelow = qRound(5 / 25.4 * iDpi);
    int iRow = -1;
    int iMostChanges = 0;
    for (int iY = 0; iY + iBelow < qMin(iTopRows, page.height()); ++iY) {
        int iChanges = 0;
        bool bRepeats = true;
        for (int iX = page.width() / 2 + 1; iX < page.width() && bRepeats; ++iX) {
            iChanges += IsDark(page, iX, iY) != IsDark(page, iX - 1, iY);
            bRepeats = IsDark(page, iX, iY) == IsDark(page, iX, iY + iBelow);
        }
        if (bRepeats && iChanges > iMostChanges) {
            iMostChanges = iChanges;
            iRow = iY;
        }
    }
    QVERIFY2(iMostChanges > 20, qPrintable(QString::number(iMostChanges)));
    int iLeft = page.width() / 2;
    while (!IsDark(page, iLeft, iRow))
        ++iLeft;
    int iRight = page.width() - 1;
    while (!IsDark(page, iRight, iRow))
        --iRight;
    const double dBarsPx = iRight - iLeft + 1;
    const TRvBarcodeSymbol symbol = EncodeCode128(sID);
    QVERIFY(symbol.Error.isEmpty());
    const double dModulePx = dBarsPx / symbol.Modules;
    const int iQuietPx = qCeil(TRvBarcodePainter::kQuietModules * dModulePx);
    const double dTotalMM = (dBarsPx + 2 * iQuietPx) * 25.4 / iDpi;
    QVERIFY2(dTotalMM <= kScannerWindowMM, qPrintable(QStringLiteral("%1 mm: bars from %2 to %3 px on row %4, %5 modules").arg(dTotalMM).arg(iLeft).arg(iRight).arg(iRow).arg(symbol.Modules)));
    // Wide enough bars for a 100 dpi scan: a module of 1.5 pixels or more.
    QVERIFY2(dModulePx >= 1.5, qPrintable(QString::number(dModulePx)));
    for (int iX = qMax(0, iLeft - iQuietPx); iX < iLeft; ++iX)
        QVERIFY2(!IsDark(page, iX, iRow), qPrintable(QStringLiteral("left quiet zone dark at %1").arg(iX)));
    for (int iX = iRight + 1; iX <= qMin(page.width() - 1, iRight + iQuietPx); ++iX)
        QVERIFY2(!IsDark(page, iX, iRow), qPrintable(QStringLiteral("right quiet zone dark at %1").arg(iX)));
}

QTEST_MAIN(TestHandScan)
#include "tst_handscan.moc"

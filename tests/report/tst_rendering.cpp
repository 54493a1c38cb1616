/*
 * Runs small reports from template to finished output and judges them by the text and page count
 * of the resulting PDF. WriteProject puts a test's own bands into a fixed page frame, and RunToPdf
 * loads that template, refreshes both data views and executes the report into a temporary folder.
 * Tests of writing and printing skip project and engine setup, and bind a renderer to the
 * connections through MakeRenderer. A test must create its RvLines connection before either route;
 * RvOrder is made anew by init. The expected page breaks rest on the band heights in WriteProject.
 */
#include "report/rvbatch.h"
#include "report/rvproject.h"
#include "report/rvrenderer.h"
#include "report/rvsystem.h"
#include "reporttestutil.h"

#include <QPrinter>
#include <QTemporaryDir>
#include <QtTest>

// Pagination, page numbering and the PDF the engine writes, read back with pdftotext.
class TestRendering : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and again before each row of a data-driven one,
    // so connections and files from one row do not reach the next.
    void init();
    void paginatesWithHeaderOnEveryPage_data();
    void paginatesWithHeaderOnEveryPage();
    void growingMemoTakesMoreRoom();
    void nativeOnlyValuesShowOrBlank();
    void noRowsStillGivesOnePage();
    void orientationFollowsEngineUnlessReportSaysOtherwise();
    void invalidRowsAreSkipped();
    void unknownFieldIsReported();
    void missingConnectionIsReported();
    void unwritablePdfIsReported();
    void printsToPrinter();
    void unavailablePrinterIsReported();

private:
    // The three arguments are pasted in unescaped: items inside the detail band, whole bands after
    // it, and attributes on the report element. They must be valid XML for their place.
    QString WriteProject(const QByteArray &detailItems, const QByteArray &extraBands = {},
                         const QByteArray &reportAttributes = {});
    // Returns the path of the PDF, or an empty string if the report did not complete. Errors pass
    // through to the caller as exceptions.
    QString RunToPdf(const QString &sProject, TRvSystem *system = nullptr);
    std::unique_ptr<TRvReportRenderer> MakeRenderer(const TRvProjectDef &def);

    std::unique_ptr<QTemporaryDir> fDir;
    std::unique_ptr<QObject> fOwner;
    // Owned by fOwner; this pointer only spares a lookup. Code that replaces the connection has to
    // update it, because MakeRenderer uses it directly.
    TListConnection *fOrder = nullptr;
};

namespace {

// The order matters: the rows given to TListConnection are matched by position, so index 1 of a
// row is its Description.
const QStringList kItemColumns{QStringLiteral("Code"), QStringLiteral("Description"), QStringLiteral("Qty")};
const QByteArray kDefaultDetail = R"(<text x="0" y="0" width="50" height="6">{viewItems.Code}</text>
      <text x="60" y="0" width="100" height="6">{viewItems.Description}</text>)";

} // namespace

void TestRendering::init()
{
    fDir = std::make_unique<QTemporaryDir>();
    // Replacing the owner deletes the connections parented to the previous one, including the old
    // fOrder, which is set again right after.
    fOwner = std::make_unique<QObject>();
    fOrder = new TListConnection(QStringLiteral("RvOrder"), {QStringLiteral("OrderNumber"), QStringLiteral("Customer")},
                                 {{QStringLiteral("ORD-4711"), QString()}}, fOwner.get());
}

// A4 portrait, 10 mm margins: 277 mm of page, header 20 and footer 10 leave 247 mm; the detail
// header takes 8, so 29 rows of 8 mm fit on a page.
QString TestRendering::WriteProject(const QByteArray &detailItems, const QByteArray &extraBands,
                                    const QByteArray &reportAttributes)
{
    const QByteArray text = R"(<reportProject version="1">
  <dataView name="viewOrder" connection="RvOrder"/>
  <dataView name="viewItems" connection="RvLines"/>
  <report name="Report1" )" + reportAttributes + R"(>
    <pageHeader height="20">
      <text x="0" y="0" width="150" height="8" size="12">Packing list for order {viewOrder.OrderNumber}</text>
    </pageHeader>
    <detail dataView="viewItems" height="8">
      <header height="8"><text x="0" y="0" width="50" height="6" bold="true">Code</text><text x="60" y="0" width="60" height="6" bold="true">Description</text></header>
      )" + detailItems + R"(
    </detail>
    )" + extraBands + R"(
    <pageFooter height="10"><text x="0" y="2" width="190" height="6" align="right">Page {page} of {pages}</text></pageFooter>
  </report>
</reportProject>
)";
    const QString sPath = fDir->filePath(QStringLiteral("test.rav"));
    WriteTextFile(sPath, text);
    return sPath;
}

QString TestRendering::RunToPdf(const QString &sProject, TRvSystem *system)
{
    TRvSystem localSystem;
    // A caller passes its own engine to preset things such as the orientation. The settings below
    // overwrite destination and file name on it, and remove one flag from each option set while
    // leaving the others as they were.
    TRvSystem *engine = system ? system : &localSystem;
    engine->DefaultDest = rdFile;
    engine->SystemSetups &= ~TSystemSetups(ssAllowSetup);
    engine->SystemOptions &= ~TSystemOptions(soShowStatus);
    engine->OutputFileName = fDir->filePath(QStringLiteral("out.pdf"));
    auto *project = new TRvProject(fOwner.get());
    project->SetEngine(engine);
    project->SetProjectFile(sProject);
    project->Open();
    // The template declares its views without fields, so this is where they get their names from
    // the connections' columns. It also leaves an extra "open" and "getcols" in a connection's
    // event list before the report starts.
    project->FindDataView(QStringLiteral("viewOrder"))->RefreshFields();
    project->FindDataView(QStringLiteral("viewItems"))->RefreshFields();
    const bool bDone = project->ExecuteReport(QStringLiteral("Report1"));
    // Deleted here because a test may call this function several times. If a call above throws,
    // this line is skipped and fOwner frees the project later.
    delete project;
    return bDone ? engine->OutputFileName : QString();
}

// The renderer bound directly to the test's connections, without a project or an engine.
std::unique_ptr<TRvReportRenderer> TestRendering::MakeRenderer(const TRvProjectDef &def)
{
    // Found by object name, so the test must have created RvLines under fOwner first; otherwise
    // this is null. The callers keep the definition in a local declared before the renderer, so it
    // outlives the renderer.
    auto *items = fOwner->findChild<TRvCustomConnection *>(QStringLiteral("RvLines"));
    return std::make_unique<TRvReportRenderer>(
        def.Reports[0],
        QList<TRvBoundView>{TRvBoundView{QStringLiteral("viewOrder"), QStringLiteral("RvOrder"), fOrder, {QStringLiteral("OrderNumber")}},
                            TRvBoundView{QStringLiteral("viewItems"), QStringLiteral("RvLines"), items, kItemColumns}},
        QPageLayout::Portrait);
}

void TestRendering::paginatesWithHeaderOnEveryPage_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    // The rows sit on both sides of the page break: 29 fill a page and the 30th opens a second. 70
    // rows split into 29, 29 and 12.
    QTest::newRow("one row") << 1 << 1;
    QTest::newRow("exactly one page") << 29 << 1;
    QTest::newRow("one more") << 30 << 2;
    QTest::newRow("three pages") << 70 << 3;
}

void TestRendering::paginatesWithHeaderOnEveryPage()
{
    QFETCH(int, rows);
    QFETCH(int, pages);
    auto *items = new TListConnection(QStringLiteral("RvLines"), kItemColumns, NumberedRows(rows), fOwner.get());
    const QString sPdf = RunToPdf(WriteProject(kDefaultDetail));
    QVERIFY(!sPdf.isEmpty());
    QCOMPARE(PdfPageCount(sPdf), pages);
    for (int iPage = 1; iPage <= pages; ++iPage) {
        const QString sText = PdfText(sPdf, iPage);
        QVERIFY2(sText.contains(QStringLiteral("Packing list for order ORD-4711")), qPrintable(sText));
        QVERIFY(sText.contains(QStringLiteral("Code")));
        QVERIFY(sText.contains(QStringLiteral("Description")));
        // The total stands on page 1 already, so it has to be known before that page is written.
        QVERIFY2(sText.contains(QStringLiteral("Page %1 of %2").arg(iPage).arg(pages)), qPrintable(sText));
        // With 70 rows, page 3 runs from (3 - 1) * 29 + 1 = 59 to the smaller of 70 and 87, so 70.
        // Numbers are padded to five digits, as in Item-00059.
        const int iFirst = (iPage - 1) * 29 + 1;
        const int iLast = qMin(rows, iPage * 29);
        QVERIFY(sText.contains(QStringLiteral("Item-%1").arg(iFirst, 5, 10, QLatin1Char('0'))));
        QVERIFY(sText.contains(QStringLiteral("Item-%1").arg(iLast, 5, 10, QLatin1Char('0'))));
        // The next number must be missing, which catches a row drawn too early or printed on two
        // pages. On the last page it is a row that does not exist.
        QVERIFY(!sText.contains(QStringLiteral("Item-%1").arg(iLast + 1, 5, 10, QLatin1Char('0'))));
    }
    // The rows were read once, in order, after the connection was opened and asked for columns.
    QCOMPARE(items->Events.count(QStringLiteral("next")), rows);
    // Counts back from the end, because RefreshFields has already logged events of its own. For 30
    // rows the last 33 entries are open, getcols, first and 30 times next. Any further event
    // logged during the run would shift this window.
    QCOMPARE(items->Events.mid(items->Events.size() - rows - 3, 3),
             (QStringList{QStringLiteral("open"), QStringLiteral("getcols"), QStringLiteral("first")}));
}

void TestRendering::growingMemoTakesMoreRoom()
{
    // Ten rows at 8 mm need only 80 mm and would fit on one page, so a second page can come only
    // from the memos growing.
    QList<QStringList> rows = NumberedRows(10);
    for (QStringList &row : rows)
        row[1] = QStringLiteral("A long description that wraps over several lines in a narrow column of the list "
                                "so that each row needs far more than its band height ZZEND");
    new TListConnection(QStringLiteral("RvLines"), kItemColumns, rows, fOwner.get());
    const QByteArray detail = R"(<text x="0" y="0" width="50" height="6">{viewItems.Code}</text>
      <memo x="60" y="0" width="30" height="6" grow="true">{viewItems.Description}</memo>)";
    const QString sPdf = RunToPdf(WriteProject(detail));
    const QString sAll = PdfText(sPdf);
    QVERIFY(PdfPageCount(sPdf) >= 2);
    // The marker is the last word of the text. Fewer than ten would mean a memo was cut off, more
    // that one was printed twice.
    QCOMPARE(sAll.count(QStringLiteral("ZZEND")), 10); // every memo printed to its end
    QVERIFY(sAll.contains(QStringLiteral("Item-00010")));
}

void TestRendering::nativeOnlyValuesShowOrBlank()
{
    // Removed before the replacement is made, so that fOwner never holds two connections named
    // RvOrder. Deleting a child also takes it out of its parent's list.
    delete fOrder;
    fOrder = new TListConnection(QStringLiteral("RvOrder"), {QStringLiteral("OrderNumber"), QStringLiteral("Customer")},
                                 {{QString(), QString()}}, fOwner.get());
    // The description is empty, so the field has no formatted value and only its native text, here
    // the column name, is left to show.
    QList<QStringList> rows{{QStringLiteral("A1"), QString(), QStringLiteral("1")}};
    new TListConnection(QStringLiteral("RvLines"), kItemColumns, rows, fOwner.get());
    const QByteArray detail = R"(<text x="0" y="0" width="50" height="6">{viewItems.Code}</text>
      <text x="60" y="0" width="60" height="6">[{viewItems.Description}]</text>
      <text x="130" y="0" width="60" height="6" nativeOnly="blank">({viewItems.Description})</text>)";
    const QString sText = PdfText(RunToPdf(WriteProject(detail)));
    QVERIFY2(sText.contains(QStringLiteral("[Description]")), qPrintable(sText)); // the native text shows
    // Only the placeholder is blanked. The brackets typed around it in the template are still
    // printed, which is what makes the empty field visible to the test.
    QVERIFY2(sText.contains(QStringLiteral("()")), qPrintable(sText));            // ... or is blanked
    QVERIFY(sText.contains(QStringLiteral("Packing list for order OrderNumber")));
}

void TestRendering::noRowsStillGivesOnePage()
{
    // With no rows at all, the page header, the column titles, the summary and the footer must
    // still be printed, and the total must read 1 and not 0.
    new TListConnection(QStringLiteral("RvLines"), kItemColumns, {}, fOwner.get());
    const QByteArray summary = R"(<summary height="10"><text x="0" y="0" width="100" height="6">End of list</text></summary>)";
    const QString sPdf = RunToPdf(WriteProject(kDefaultDetail, summary));
    QCOMPARE(PdfPageCount(sPdf), 1);
    const QString sText = PdfText(sPdf);
    QVERIFY(sText.contains(QStringLiteral("Code")));
    QVERIFY(sText.contains(QStringLiteral("End of list")));
    QVERIFY(sText.contains(QStringLiteral("Page 1 of 1")));
}

void TestRendering::orientationFollowsEngineUnlessReportSaysOtherwise()
{
    new TListConnection(QStringLiteral("RvLines"), kItemColumns, NumberedRows(3), fOwner.get());
    // Despite its name this tells whether the page is wider than it is high. It reads the "Page
    // size" line of pdfinfo, which for A4 landscape gives about 842 x 595 points, so the answer is
    // true.
    auto pageWidth = [](const QString &sPdf) {
        QProcess process;
        process.start(QStringLiteral("pdfinfo"), {sPdf});
        process.waitForFinished();
        const QString sInfo = QString::fromUtf8(process.readAllStandardOutput());
        const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)")).match(sInfo);
        return qRound(match.captured(1).toDouble()) > qRound(match.captured(2).toDouble());
    };
    TRvSystem landscape;
    landscape.SystemPrinter.Orientation = poLandScape;
    // Each run writes the same out.pdf, so the size has to be read before the next report is
    // started, as the nesting of the calls ensures.
    QVERIFY(pageWidth(RunToPdf(WriteProject(kDefaultDetail), &landscape)));
    TRvSystem portrait;
    QVERIFY(!pageWidth(RunToPdf(WriteProject(kDefaultDetail), &portrait)));
    // The engine from the portrait check is used again, so the report's own attribute is the only
    // difference and must win over the engine's setting.
    QVERIFY(pageWidth(RunToPdf(WriteProject(kDefaultDetail, {}, "orientation=\"landscape\""), &portrait)));
}

void TestRendering::invalidRowsAreSkipped()
{
    auto *items = new TListConnection(QStringLiteral("RvLines"), kItemColumns, NumberedRows(4), fOwner.get());
    int iRow = 0;
    // Validation is told nothing about which row is current, so this hook notes the index first.
    // Indexes start at 0, so refusing 1 drops Item-00002. Both handlers hold iRow by reference,
    // and it has to live until the report is done.
    items->BeforeRow = [&iRow](int iIndex) { iRow = iIndex; };
    items->OnValidateRow = [&iRow](TRvCustomConnection *, bool &bValid) { bValid = iRow != 1; };
    const QString sText = PdfText(RunToPdf(WriteProject(kDefaultDetail)));
    QVERIFY(sText.contains(QStringLiteral("Item-00001")));
    QVERIFY(!sText.contains(QStringLiteral("Item-00002")));
    QVERIFY(sText.contains(QStringLiteral("Item-00004")));
}

void TestRendering::unknownFieldIsReported()
{
    new TListConnection(QStringLiteral("RvLines"), kItemColumns, NumberedRows(3), fOwner.get());
    const QString sProject = WriteProject(R"(<text x="0" y="0" width="50" height="6">{viewItems.Colour}</text>)");
    try {
        RunToPdf(sProject);
        QFAIL("a report with an unknown field ran");
    } catch (const ERvReportError &error) {
        QVERIFY2(error.Message().contains(QStringLiteral("Line 10, column 46")), qPrintable(error.Message()));
        QVERIFY(error.Message().contains(QStringLiteral("has no field \"Colour\"")));
    }
    // The field must be found missing before the output file is created, so that a refused report
    // leaves no partial PDF.
    QVERIFY(!QFile::exists(fDir->filePath(QStringLiteral("out.pdf"))));
}

void TestRendering::missingConnectionIsReported()
{
    const QString sProject = WriteProject(kDefaultDetail);
    TRvSystem system;
    system.DefaultDest = rdFile;
    system.OutputFileName = fDir->filePath(QStringLiteral("out.pdf"));
    // Set up by hand because RunToPdf refreshes the views first and would already fail there,
    // while this test wants the error from ExecuteReport. The engine is declared before the
    // project, so it is destroyed after it.
    TRvProject project(fOwner.get());
    project.SetEngine(&system);
    project.SetProjectFile(sProject);
    project.Open();
    try {
        project.ExecuteReport(QStringLiteral("Report1"));
        QFAIL("a report without its connection ran");
    } catch (const ERvReportError &error) {
        QVERIFY2(error.Message().contains(QStringLiteral("\"RvLines\", which does not exist")), qPrintable(error.Message()));
    }
    // A report name that the template does not define raises the same exception type, and the
    // project can still be called after the earlier failure.
    QVERIFY_THROWS_EXCEPTION(ERvReportError, project.ExecuteReport(QStringLiteral("Report2")));
}

void TestRendering::unwritablePdfIsReported()
{
    new TListConnection(QStringLiteral("RvLines"), kItemColumns, NumberedRows(3), fOwner.get());
    const TRvProjectDef def = LoadProjectFile(WriteProject(kDefaultDetail));
    const std::unique_ptr<TRvReportRenderer> renderer = MakeRenderer(def);
    // Laying out the pages is a step of its own and must succeed here, so that the error below can
    // come only from writing the file.
    QVERIFY(renderer->Prepare());
    const QString sTarget = fDir->filePath(QStringLiteral("no-such-folder/out.pdf"));
    try {
        WriteReportPdf(*renderer, sTarget);
        QFAIL("writing into a missing folder succeeded");
    } catch (const ERvReportError &error) {
        QVERIFY2(error.Message().contains(sTarget), qPrintable(error.Message()));
    }
}

void TestRendering::printsToPrinter()
{
    new TListConnection(QStringLiteral("RvLines"), kItemColumns, NumberedRows(40), fOwner.get());
    const TRvProjectDef def = LoadProjectFile(WriteProject(kDefaultDetail));
    const std::unique_ptr<TRvReportRenderer> renderer = MakeRenderer(def);
    // Prepare lays out the pages, and PageCount is asked for only afterwards. Forty rows give 29
    // on the first page and 11 on the second.
    QVERIFY(renderer->Prepare());
    QCOMPARE(renderer->PageCount(), 2);
    TRvSystem system;
    system.SystemOptions &= ~TSystemOptions(soShowStatus);
    system.SystemPrinter.Title = QStringLiteral("Packing List");
    // QPrinter can write a PDF itself, so the printing path is tested with no device attached. The
    // file can then be read back like the others.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fDir->filePath(QStringLiteral("printed.pdf")));
    printer.setCopyCount(2);
    QVERIFY(system.PrintTo(*renderer, printer));
    QCOMPARE(printer.docName(), QStringLiteral("Packing List"));
    QCOMPARE(PdfPageCount(printer.outputFileName()), 4); // two copies of two pages
    // Page 4 is the second page of the report once more, so it ends with the fortieth row. This
    // shows that the extra copy has its content and not just blank sheets.
    QVERIFY(PdfText(printer.outputFileName(), 4).contains(QStringLiteral("Item-00040")));
}

void TestRendering::unavailablePrinterIsReported()
{
    new TListConnection(QStringLiteral("RvLines"), kItemColumns, NumberedRows(3), fOwner.get());
    const TRvProjectDef def = LoadProjectFile(WriteProject(kDefaultDetail));
    const std::unique_ptr<TRvReportRenderer> renderer = MakeRenderer(def);
    TRvSystem system;
    system.DefaultDest = rdPrinter;
    // The test relies on no printer of this name being installed on the machine that runs it.
    system.SystemPrinter.PrinterName = QStringLiteral("No Such Printer 42");
    system.SystemOptions &= ~TSystemOptions(soShowStatus);
    try {
        // Prepare is not called here; the missing printer has to be reported all the same, with
        // its name in the message.
        system.Execute(*renderer);
        QFAIL("printing to a missing printer succeeded");
    } catch (const ERvReportError &error) {
        QCOMPARE(error.Message(), QStringLiteral("The printer \"No Such Printer 42\" is not available"));
    }
}

// Lets one test program run this class along with others. qExec returns 0 when everything passed.
int RunRenderingTests(int argc, char **argv)
{
    TestRendering test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_rendering.moc"

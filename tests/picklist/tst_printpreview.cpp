/*
 * Prints through the real preview and print dialog inside the test process, then checks the result
 * from outside: the file the queue wrote, the queue's job count and the rows in the SQLite ledger.
 * The cups server is started once and shared by the data rows, while each row gets a fresh fixture
 * with its own database. Dialog answers have to be scripted before the form is asked to print,
 * because that call blocks in modal dialogs. Two further tests cover the wording of page lists and
 * the upgrade of an older ledger table.
 */
#include "picklist/form_a4picklist.h"
#include "picklistfixture.h"
#include "printedjob.h"
#include "report/rvdialogs.h"
#include "report/rvpreview.h"
#include "tests/report/reporttestutil.h"
#include "tests/support/private_cups.h"

#include <QComboBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>
#include <QtTest>

// Print... in the preview of a three-order job (orders 101 and 102 of one page each, order 103 of
// several), to a private cupsd whose default queue is an ordinary driver set up for Letter, or to
// another queue chosen in the print dialog: the pages chosen go out on the paper of the queue
// they go to, and the reprint ledger records only the
// orders with a page in the job, with those pages; a print cancelled, or refused by the queue
// chosen, records nothing.
class TestPrintPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void printsOnlyThePagesChosen_data();
    void printsOnlyThePagesChosen();
    void pagesAreNamed_data();
    void pagesAreNamed();
    void olderLedgerTableGetsThePages();

private:
    TPrivateCups fCups;
    // Counts the rows whose job should reach a queue, across the whole run. Two of the five rows
    // send nothing, so a full run ends at 3, which cleanupTestCase compares with the server's own
    // list.
    int fJobsSent = 0;
};

namespace {

const QString kQueue = QStringLiteral("LetterPdf");
const QString kRefusingQueue = QStringLiteral("Refusing");
const QString kA4Queue = QStringLiteral("HpPdfA4");
const QString kHpPpd = QStringLiteral("/usr/share/ppd/cupsfilters/HP-Color_LaserJet_CM3530_MFP-PDF.ppd");
const QString kGenericPpd = QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd");

// Passed through the data table as int and cast back in the test. pcRefused selects the same pages
// as pcRange2To3; it differs in the queue and in the warning box that follows.
enum TPagesChosen { pcRange2To3,
                    pcCurrentPageLast,
                    pcCancelled,
                    pcRefused };

// The ledger's records: "<order> <pages> <output> <target>", in the order they were made.
QStringList LedgerRows(const TPicklistFixture &fixture)
{
    QStringList rows;
    {
        // A fresh connection name per call keeps this from replacing a connection that is already
        // open under the default name.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QUuid::createUuid().toString());
        db.setDatabaseName(fixture.Path(QStringLiteral("rms.db")));
        // The text comes back as a row, so a comparison with an empty ledger fails too and shows
        // the reason.
        if (!db.open())
            return {QStringLiteral("cannot open the database")};
        QSqlQuery prints(db);
        // A SELECT that fails, for instance because the table does not exist, leaves the list
        // empty just as an empty table does.
        if (prints.exec(QStringLiteral("SELECT ExchangeID, Pages, OutputKind, Target FROM trevalise_packinglistprints ORDER BY ID")))
            while (prints.next())
                rows << QStringList{prints.value(0).toString(), prints.value(1).toString(), prints.value(2).toString(),
                                    prints.value(3).toString()}
                            .join(u' ');
        db.close();
    }
    return rows;
}

// Output Options: the preview. The preview: Print... (on the last page for the current page).
// The print dialog: the pages, or Cancel. The preview again: closed.
void ScriptThePreview(TModalScript &Script, TPagesChosen chosen, const QString &sQueue, int &iPreviewPages, QString &sWarning)
{
    // Nothing is clicked here: the steps are queued and run later, while printA4Picklists shows
    // its dialogs. iPreviewPages and sWarning are filled at that point through references, so the
    // caller's variables must outlive the script.
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [](QWidget *window) {
        auto *setup = qobject_cast<TRvSetupDialog *>(window);
        setup->rbPreview->click();
        QTest::mouseClick(setup->btnOK, Qt::LeftButton);
    });
    Script.ThenNamed(QStringLiteral("RvPreviewDialog"), [chosen, &iPreviewPages](QWidget *window) {
        auto *preview = qobject_cast<TRvPreviewDialog *>(window);
        // Going to the last page is how the page count is learned: CurrentPage() counts from 0, so
        // index 4 means 5 pages.
        QTest::mouseClick(preview->btnLastPage, Qt::LeftButton);
        iPreviewPages = preview->CurrentPage() + 1;
        if (chosen != pcCurrentPageLast)
            QTest::mouseClick(preview->btnFirstPage, Qt::LeftButton);
        // The click opens a modal dialog and would not return until that closes. Posting it lets
        // this step finish first, so the script is free to answer the print dialog.
        QTimer::singleShot(0, preview, [preview]() { QTest::mouseClick(preview->btnPrint, Qt::LeftButton); });
    });
    Script.ThenNamed(QStringLiteral("dlgPrint"), [chosen, sQueue](QWidget *window) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (chosen == pcCancelled) {
            dialog->reject();
            return;
        }
        auto *printers = window->findChild<QComboBox *>(QStringLiteral("printers"));
        // The dialog must open on the default queue, whichever queue the row then picks.
        QVERIFY(printers && printers->currentText() == kQueue && printers->findText(sQueue) >= 0);
        printers->setCurrentIndex(printers->findText(sQueue));
        if (chosen == pcCurrentPageLast) {
            auto *current = window->findChild<QRadioButton *>(QStringLiteral("printCurrentPage"));
            QVERIFY(current && current->isEnabled());
            // Clicks near the left edge, on the indicator. The default click point is the widget's
            // centre, which can miss the active area when the layout stretches the button beyond
            // its text.
            QTest::mouseClick(current, Qt::LeftButton, {}, QPoint(5, current->height() / 2));
            QVERIFY(current->isChecked());
        } else {
            auto *range = window->findChild<QRadioButton *>(QStringLiteral("printRange"));
            QVERIFY(range && range->isEnabled());
            QTest::mouseClick(range, Qt::LeftButton, {}, QPoint(5, range->height() / 2));
            // Page 2 is the whole of order 102 and page 3 the first page of order 103, so the
            // range drops order 101 and cuts order 103 short.
            window->findChild<QSpinBox *>(QStringLiteral("from"))->setValue(2);
            window->findChild<QSpinBox *>(QStringLiteral("to"))->setValue(3);
        }
        dialog->accept();
    });
    // Queued between the print dialog and the preview's return, because that is where the warning
    // appears.
    if (chosen == pcRefused)
        Script.ThenMessageBox(QMessageBox::Ok, nullptr, &sWarning);
    // The preview stays open after printing, cancelling or a refusal; until it is closed,
    // printA4Picklists does not return.
    Script.ThenNamed(QStringLiteral("RvPreviewDialog"), [](QWidget *preview) { qobject_cast<QDialog *>(preview)->accept(); });
}

} // namespace

// A QSKIP here skips every test in the class, including those that need no printer.
void TestPrintPreview::initTestCase()
{
    const QString sMissing = TPrivateCups::Missing();
    if (!sMissing.isEmpty())
        QSKIP(qPrintable(sMissing));
    if (!QFile::exists(kGenericPpd) || !QFile::exists(kHpPpd))
        QSKIP("cups-filters is not installed (scripts/install-deps.sh installs it): no ordinary driver to test with");
    QString sError;
    if (!fCups.Start(sError))
        QSKIP(qPrintable(sError));
    // These calls return an error text, empty on success, so a failed comparison shows what went
    // wrong.
    QCOMPARE(fCups.AddQueue(kQueue, kGenericPpd), QString()); // Letter, the driver's default
    QCOMPARE(fCups.SetDefault(kQueue), QString());
    QCOMPARE(fCups.AddQueue(kA4Queue, kHpPpd, {QStringLiteral("PageSize=A4")}), QString());
    QCOMPARE(fCups.AddFileQueue(kRefusingQueue), QString());
    QCOMPARE(fCups.RejectJobs(kRefusingQueue), QString());
    // The form prints from this process rather than a child, so the process itself has to be
    // pointed at the private server before any form is created.
    fCups.ApplyToThisProcess();
}

void TestPrintPreview::cleanupTestCase()
{
    // Qt calls this even after initTestCase has skipped, so the checks for tools and drivers are
    // repeated.
    if (!TPrivateCups::Missing().isEmpty() || !QFile::exists(kGenericPpd) || !QFile::exists(kHpPpd))
        return;
    QVERIFY(fCups.WaitIdle());
    // The total also catches a job that arrived late from a row that should have sent none.
    QCOMPARE(int(fCups.Jobs().size()), fJobsSent);
}

void TestPrintPreview::printsOnlyThePagesChosen_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<QString>("queue"); // chosen in the print dialog
    QTest::newRow("pages 2-3") << int(pcRange2To3) << kQueue;
    QTest::newRow("pages 2-3 on the A4 queue") << int(pcRange2To3) << kA4Queue;
    QTest::newRow("current page, the last") << int(pcCurrentPageLast) << kQueue;
    QTest::newRow("cancelled") << int(pcCancelled) << kQueue;
    QTest::newRow("refused by the queue") << int(pcRefused) << kRefusingQueue;
}

void TestPrintPreview::printsOnlyThePagesChosen()
{
    QFETCH(int, chosen);
    QFETCH(QString, queue);
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    fixture.ApplyToThisProcess();
    TFixtureOptions options;
    // Enough lines to spread order 103 over several pages, which the page choices rely on.
    options.LongOrderLines = 40;
    fixture.WriteUserHive(fixture.CreateDatabase(options));
    fixture.WriteMachineHive();
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fixture.RmsFolder() + QStringLiteral("/a4-picklist.rav")));
    const QString sJob = fCups.OutputFile(queue);
    const TDriverPaper paper = queue == kA4Queue ? A4Paper() : LetterPaper();
    // Several rows print to the same queue; a file left by an earlier one would end the wait below
    // at once.
    QFile::remove(sJob);
    const int iJobsBefore = int(fCups.Jobs().size());
    int iPreviewPages = 0;
    QString sWarning;
    {
        TfrmA4PickList form;
        TModalScript Script;
        ScriptThePreview(Script, TPagesChosen(chosen), queue, iPreviewPages, sWarning);
        form.printA4Picklists({QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")});
        // Holds for every row: neither a cancelled nor a refused print counts as a failure of the
        // form.
        QVERIFY(form.FailureMessages().isEmpty());
    }
    // Orders 101 and 102 take one page each, so a preview of 5 pages leaves 3 for order 103.
    const int iLongOrderPages = iPreviewPages - 2;
    QVERIFY2(iLongOrderPages >= 2, qPrintable(QString::number(iPreviewPages)));
    if (chosen == pcCancelled || chosen == pcRefused) {
        // Checked both ways: the refused row must show this warning, and the cancelled row must
        // not.
        QCOMPARE(sWarning.startsWith(QStringLiteral("The printer \"Refusing\" did not take the job: ")), chosen == pcRefused);
        // Gives a job sent by mistake time to show up in the list.
        QTest::qWait(500);
        QCOMPARE(int(fCups.Jobs().size()), iJobsBefore);
        QCOMPARE(LedgerRows(fixture), QStringList());
        return;
    }
    ++fJobsSent;
    // A file with some content may still be growing, so the server must be idle as well.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sJob) && QFileInfo(sJob).size() > 0 && fCups.Idle(), 60000);
    const QString sText = PdfToText(sJob);
    QVERIFY2(!sText.contains(QStringLiteral("Order #100200")), qPrintable(sText));
    QStringList expectedRows;
    if (chosen == pcRange2To3) {
        QCOMPARE(PdfPageCount(sJob), 2);
        CheckDriverJob(sJob, paper,
                       {"Order #100201", "Joe Buyer", "Order #100202", "Long Order Ltd", "Page 1 of 1",
                        QStringLiteral("Page 1 of %1").arg(iLongOrderPages)});
        // The ledger counts pages within each order, not within the job: with 3 pages in order
        // 103, job pages 2-3 become "102 1 of 1" and "103 1 of 3".
        expectedRows << QStringLiteral("102 1 of 1 Printer ") + queue << QStringLiteral("103 1 of %1 Printer %2").arg(iLongOrderPages).arg(queue);
    } else {
        QCOMPARE(PdfPageCount(sJob), 1);
        CheckDriverJob(sJob, paper, {"Order #100202", QStringLiteral("Page %1 of %1").arg(iLongOrderPages)});
        QVERIFY(!sText.contains(QStringLiteral("Order #100201")));
        // One arg() fills both %1 markers, giving "103 3 of 3" for a three-page order.
        expectedRows << QStringLiteral("103 %1 of %1 Printer %2").arg(iLongOrderPages).arg(queue);
    }
    QCOMPARE(LedgerRows(fixture), expectedRows);

    // Printed again, only the orders that went out carry the mark; order 101 never did.
    const QString sPdf = fixture.Path(QStringLiteral("again.pdf"));
    const TSlipwiseRun again = RunSlipwise(fixture, {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("-pdf=") + sPdf}, sPdf);
    QCOMPARE(again.ExitCode, 0);
    QVERIFY2(!PdfToText(sPdf, 1).contains(QStringLiteral("REPRINT")), "order 101 was never printed");
    // Order 102 is on page 2 of this run. It went out only with the range, so after the
    // current-page row it must carry no mark.
    QCOMPARE(PdfToText(sPdf, 2).contains(QStringLiteral("REPRINT")), chosen == pcRange2To3);
}

void TestPrintPreview::pagesAreNamed_data()
{
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("pageCount");
    QTest::addColumn<QString>("text");
    QTest::newRow("all") << QList<int>{1, 2, 3} << 3 << "1-3 of 3";
    QTest::newRow("one") << QList<int>{2} << 3 << "2 of 3";
    // Neighbouring numbers join into a run, so 3 and 4 become "3-4" while 1 and 6 stand alone.
    QTest::newRow("gaps") << QList<int>{1, 3, 4, 6} << 6 << "1, 3-4, 6 of 6";
    QTest::newRow("single page") << QList<int>{1} << 1 << "1 of 1";
}

void TestPrintPreview::pagesAreNamed()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, pageCount);
    QFETCH(QString, text);
    QCOMPARE(PagesText(TOrderOutput{101, pages, pageCount}), text);
}

// A ledger table made before the pages were recorded keeps its records and gets the column.
void TestPrintPreview::olderLedgerTableGetsThePages()
{
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    TFixtureOptions options;
    // The table lacks the Pages column, and its one record is for order 102, which the run below
    // prints again.
    options.ExtraStatements << QStringLiteral("CREATE TABLE trevalise_packinglistprints (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                                              "ExchangeID INTEGER NOT NULL, PrintedAt DATETIME NOT NULL, Machine TEXT NOT NULL, "
                                              "UserName TEXT NOT NULL, OutputKind TEXT NOT NULL, Target TEXT NOT NULL)")
                            << QStringLiteral("INSERT INTO trevalise_packinglistprints (ExchangeID, PrintedAt, Machine, UserName, "
                                              "OutputKind, Target) VALUES (102, '2026-12-01T09:00:00', 'till-1', 'anna', 'Printer', 'Front')");
    fixture.WriteUserHive(fixture.CreateDatabase(options));
    fixture.WriteMachineHive();
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fixture.RmsFolder() + QStringLiteral("/a4-picklist.rav")));
    const QString sPdf = fixture.Path(QStringLiteral("lists.pdf"));
    const TSlipwiseRun run = RunSlipwise(fixture, {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("-pdf=") + sPdf}, sPdf);
    QVERIFY2(run.ExitCode == 0, qPrintable(run.StdErr));
    QVERIFY2(PdfToText(sPdf, 2).contains(QStringLiteral("till-1")), "order 102's earlier print is still known");
    // The old record has no pages, hence the two spaces in "102  Printer Front". LedgerRows
    // selects Pages by name, so without the added column it would return no rows at all.
    QCOMPARE(LedgerRows(fixture), (QStringList{QStringLiteral("102  Printer Front"), QStringLiteral("101 1 of 1 PDF ") + sPdf,
                                               QStringLiteral("102 1 of 1 PDF ") + sPdf}));
}

QTEST_MAIN(TestPrintPreview)
#include "tst_printpreview.moc"

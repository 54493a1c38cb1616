#include "picklist/form_a4picklist.h"
#include "picklistfixture.h"
#include "printedjob.h"
#include "report/rvdialogs.h"
#include "tests/report/reporttestutil.h"
#include "tests/support/private_cups.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>

Q_DECLARE_METATYPE(TDriverPaper)

// Slipwise printing to real print queues of a private cupsd (tests/support/private_cups.h). One
// queue's driver takes every job as it is and notes its copies (another one refuses every job);
// the others are ordinary drivers with margins (cups-filters' PDF printers), set up for Letter,
// A4 or Legal paper, whose job is the PJL header and the PDF their filters made. Every job a test sends is counted, and the
// service must have received exactly those.
class TestCups : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void printsTwoCopiesThroughOutputOptions();
    void paperFollowsThePrinter_data();
    void paperFollowsThePrinter();
    void outputOptionsNameThePaper();
    void batchPrintsToANamedQueue();
    void batchRefusesAnUnknownQueue();
    void refusedJobIsNoPrint();

private:
    QString WaitForJob(const QString &sQueue);
    int Copies(const QString &sQueue) const;

    TPrivateCups fCups;
    QMap<QString, int> fJobsSent; // per queue
};

namespace {

const QString kQueue = QStringLiteral("SlipwiseTest");
const QString kLetterQueue = QStringLiteral("GenericPdf");
const QString kA4Queue = QStringLiteral("HpPdfA4");
const QString kLegalQueue = QStringLiteral("GenericLegal");
const QString kRefusingQueue = QStringLiteral("Refusing");
const QString kGenericPpd = QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd");
const QString kHpPpd = QStringLiteral("/usr/share/ppd/cupsfilters/HP-Color_LaserJet_CM3530_MFP-PDF.ppd");

// The fixture's database (order 101), both hives and the shipped template where the settings name it.
bool WriteDatabaseSettingsAndTemplate(TPicklistFixture &fixture)
{
    // CreateDatabase has to come first because the user hive stores the connection it returns.
    fixture.WriteUserHive(fixture.CreateDatabase({}));
    fixture.WriteMachineHive();
    // QFile::copy does not overwrite, so the result is false when the template is already there as
    // well as when it cannot be read.
    return QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fixture.RmsFolder() + QStringLiteral("/a4-picklist.rav"));
}

void ChoosePrinter(TRvSetupDialog *setup, const QString &sQueue)
{
    setup->rbPrinter->click();
    setup->cboPrinter->setCurrentIndex(setup->cboPrinter->findText(sQueue));
}

} // namespace

void TestCups::initTestCase()
{
    const QString sMissing = TPrivateCups::Missing();
    if (!sMissing.isEmpty())
        QSKIP(qPrintable(sMissing));
    QString sError;
    if (!fCups.Start(sError))
        QSKIP(qPrintable(sError));
    QCOMPARE(fCups.AddFileQueue(kQueue), QString());
    QCOMPARE(fCups.AddFileQueue(kRefusingQueue), QString());
    QCOMPARE(fCups.RejectJobs(kRefusingQueue), QString());
    if (QFile::exists(kGenericPpd) && QFile::exists(kHpPpd)) {
        QCOMPARE(fCups.AddQueue(kLetterQueue, kGenericPpd), QString()); // the driver's default: Letter
        QCOMPARE(fCups.AddQueue(kA4Queue, kHpPpd, {QStringLiteral("PageSize=A4")}), QString());
        QCOMPARE(fCups.AddQueue(kLegalQueue, kGenericPpd, {QStringLiteral("PageSize=Legal")}), QString());
        // The preview's Print... starts on the default queue.
        QCOMPARE(fCups.SetDefault(kLetterQueue), QString());
    }
    // Qt's print support asks the print service named here, and only this one.
    fCups.ApplyToThisProcess();
}

void TestCups::cleanupTestCase()
{
    if (!TPrivateCups::Missing().isEmpty())
        return;
    QVERIFY(fCups.WaitIdle());
    for (const QString &sQueue : {kQueue, kLetterQueue, kA4Queue, kLegalQueue})
        QVERIFY2(fCups.Jobs(sQueue).size() == fJobsSent.value(sQueue),
                 qPrintable(QStringLiteral("%1 received %2, sent %3").arg(sQueue, fCups.Jobs(sQueue).join(u' ')).arg(fJobsSent.value(sQueue))));
    int iJobsSent = 0;
    for (int iSent : std::as_const(fJobsSent))
        iJobsSent += iSent;
    QCOMPARE(int(fCups.Jobs().size()), iJobsSent);
}

QString TestCups::WaitForJob(const QString &sQueue)
{
    ++fJobsSent[sQueue];
    const QString sOutput = fCups.OutputFile(sQueue);
    [&]() { QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sOutput) && QFileInfo(sOutput).size() > 0 && fCups.Idle(sQueue), 60000); }();
    return sOutput;
}

// The copies the file printer's driver was asked for in the last job: "<id> <copies> <title>".
int TestCups::Copies(const QString &sQueue) const
{
    QFile journal(fCups.JournalFile(sQueue));
    if (!journal.open(QIODevice::ReadOnly))
        return -1;
    const QStringList jobs = QString::fromUtf8(journal.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return jobs.isEmpty() ? -1 : jobs.constLast().section(u' ', 1, 1).toInt();
}

void TestCups::printsTwoCopiesThroughOutputOptions()
{
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    fixture.ApplyToThisProcess();
    QVERIFY(WriteDatabaseSettingsAndTemplate(fixture));
    QFile::remove(fCups.OutputFile(kQueue));
    TfrmA4PickList form;
    QString sChosen;
    TModalScript Script;
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [&sChosen](QWidget *window) {
        auto *setup = qobject_cast<TRvSetupDialog *>(window);
        QVERIFY(setup->rbPrinter->isEnabled());
        ChoosePrinter(setup, kQueue);
        setup->spnCopies->setValue(2);
        sChosen = setup->PrinterName();
        QTest::mouseClick(setup->btnOK, Qt::LeftButton);
    });
    form.printA4Picklist(101);
    QCOMPARE(sChosen, kQueue);
    QVERIFY(form.FailureMessages().isEmpty());
    const QString sJob = WaitForJob(kQueue);
    const QString sText = PdfToText(sJob);
    for (const char *pszExpected : {"Packing List", "Order #100200", "Jane Customer", "WIDGET-01", "Page 1 of 1"})
        QVERIFY2(sText.contains(QString::fromLatin1(pszExpected)), qPrintable(QStringLiteral("missing %1 in:\n%2").arg(pszExpected, sText)));
    // Two copies, whether the print service makes them or the pages come twice.
    QCOMPARE(Copies(kQueue) * int(sText.count(QStringLiteral("Page 1 of 1"))), 2);
}

void TestCups::paperFollowsThePrinter_data()
{
    QTest::addColumn<QString>("queue");
    QTest::addColumn<bool>("batch");
    QTest::addColumn<TDriverPaper>("paper");
    QTest::newRow("Letter queue, Output Options") << kLetterQueue << false << LetterPaper();
    QTest::newRow("Letter queue, -printer=") << kLetterQueue << true << LetterPaper();
    QTest::newRow("A4 queue, Output Options") << kA4Queue << false << A4Paper();
    QTest::newRow("A4 queue, -printer=") << kA4Queue << true << A4Paper();
    QTest::newRow("Legal queue, -printer=") << kLegalQueue << true << LegalPaper();
}

// A driver refuses a page without margins and asks for the paper it was set up with: the A4
// landscape page goes on that paper, landscape, scaled into what the driver prints, so the
// quantities, the store address and the page number stay on the sheet.
void TestCups::paperFollowsThePrinter()
{
    QFETCH(QString, queue);
    QFETCH(bool, batch);
    QFETCH(TDriverPaper, paper);
    if (!QFile::exists(kGenericPpd) || !QFile::exists(kHpPpd))
        QSKIP("cups-filters is not installed (scripts/install-deps.sh installs it): no ordinary driver to test with");
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    fixture.ApplyToThisProcess();
    QVERIFY(WriteDatabaseSettingsAndTemplate(fixture));
    QFile::remove(fCups.OutputFile(queue));
    if (batch) {
        const TSlipwiseRun run = RunSlipwise(fixture, {QStringLiteral("-printer=") + queue, QStringLiteral("101")});
        QVERIFY2(run.ExitCode == 0 && run.StdErr.isEmpty(), qPrintable(run.StdErr));
    } else {
        TfrmA4PickList form;
        TModalScript Script;
        LeaveStatusWindowAlone(Script);
        Script.ThenNamed(QStringLiteral("RvSetupDialog"), [queue](QWidget *window) {
            auto *setup = qobject_cast<TRvSetupDialog *>(window);
            ChoosePrinter(setup, queue);
            QTest::mouseClick(setup->btnOK, Qt::LeftButton);
        });
        form.printA4Picklist(101);
        QVERIFY(form.FailureMessages().isEmpty());
    }
    const QString sJob = WaitForJob(queue);
    CheckDriverJob(sJob, paper,
                   {"Packing List", "Order #100200", "Jane Customer", "Leeds Store", "1 High St", "Phone: 555 0100",
                    "Page 1 of 1", "Ready to dispatch"});
    // Every column of the first order line, in one line of text.
    QVERIFY2(PdfToText(sJob).contains(QRegularExpression(QStringLiteral("WIDGET-01\\s+Blue widget\\s+\\d+\\s*\\n"))), qPrintable(PdfToText(sJob)));
}

// Output Options says which paper the job will use: the queue's, or the template's for a PDF file.
void TestCups::outputOptionsNameThePaper()
{
    if (!QFile::exists(kGenericPpd) || !QFile::exists(kHpPpd))
        QSKIP("cups-filters is not installed (scripts/install-deps.sh installs it): no ordinary driver to test with");
    TRvSystemSettings settings;
    TRvSetupDialog setup(settings);
    setup.SetReportPage(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF()));
    setup.show();
    ChoosePrinter(&setup, kLetterQueue);
    QCOMPARE(setup.lblPaper->text(), QStringLiteral("Letter, landscape (the A4 page is reduced to fit)"));
    setup.cboPrinter->setCurrentIndex(setup.cboPrinter->findText(kA4Queue));
    QCOMPARE(setup.lblPaper->text(), QStringLiteral("A4, landscape"));
    QVERIFY(setup.lblPaper->isVisible());
    QTest::mouseClick(setup.rbFile, Qt::LeftButton, {}, QPoint(5, setup.rbFile->height() / 2));
    QVERIFY(setup.rbFile->isChecked());
    QCOMPARE(setup.lblPaper->text(), QStringLiteral("A4, landscape"));
    ChoosePrinter(&setup, kLetterQueue);
    QCOMPARE(setup.lblPaper->text(), QStringLiteral("Letter, landscape (the A4 page is reduced to fit)"));
}

// -printer= sends the run to the queue without a window, with the copies asked for; a missing
// order is named while the others print.
void TestCups::batchPrintsToANamedQueue()
{
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(WriteDatabaseSettingsAndTemplate(fixture));
    QFile::remove(fCups.OutputFile(kQueue));
    const TSlipwiseRun run = RunSlipwise(fixture, {QStringLiteral("555"), QStringLiteral("-printer=") + kQueue, QStringLiteral("101"), QStringLiteral("-copies=2")});
    QCOMPARE(run.StdErr, QStringLiteral("Slipwise: There is no web order with Exchange ID 555.\n"));
    QCOMPARE(run.ExitCode, 1);
    const QString sText = PdfToText(WaitForJob(kQueue));
    QVERIFY2(sText.contains(QStringLiteral("Order #100200")), qPrintable(sText));
    QCOMPARE(Copies(kQueue) * int(sText.count(QStringLiteral("Page 1 of 1"))), 2);
}

void TestCups::batchRefusesAnUnknownQueue()
{
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(WriteDatabaseSettingsAndTemplate(fixture));
    const int iJobsBefore = int(fCups.Jobs().size());
    const TSlipwiseRun run = RunSlipwise(fixture, {QStringLiteral("-printer=NoSuchQueue"), QStringLiteral("101")});
    QCOMPARE(run.StdErr, QStringLiteral("Slipwise: The printer \"NoSuchQueue\" is not available\n"));
    QCOMPARE(run.ExitCode, 1);
    QTest::qWait(500);
    QCOMPARE(int(fCups.Jobs().size()), iJobsBefore);
}

// A queue that refuses the job: the run says so and fails, and the ledger records nothing, so
// the list printed later carries no reprint mark.
void TestCups::refusedJobIsNoPrint()
{
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(WriteDatabaseSettingsAndTemplate(fixture));
    const int iJobsBefore = int(fCups.Jobs().size());
    const TSlipwiseRun run = RunSlipwise(fixture, {QStringLiteral("-printer=") + kRefusingQueue, QStringLiteral("101")});
    const bool bSaid = run.StdErr.startsWith(QStringLiteral("Slipwise: The printer \"Refusing\" did not take the job: "));
    QVERIFY2(bSaid && run.StdErr.contains(QStringLiteral("not accepting jobs")), qPrintable(run.StdErr));
    QCOMPARE(run.ExitCode, 1);
    QCOMPARE(int(fCups.Jobs().size()), iJobsBefore);
    const QString sPdf = fixture.Path(QStringLiteral("later.pdf"));
    const TSlipwiseRun later = RunSlipwise(fixture, {QStringLiteral("101"), QStringLiteral("-pdf=") + sPdf}, sPdf);
    QCOMPARE(later.ExitCode, 0);
    QVERIFY2(later.PdfText.contains(QStringLiteral("Order #100200")), qPrintable(later.PdfText));
    QVERIFY2(!later.PdfText.contains(QStringLiteral("REPRINT")), qPrintable(later.PdfText));
}

// Creates the QApplication that the dialogs need, then runs the slots in the order they are
// declared.
QTEST_MAIN(TestCups)
#include "tst_cups.moc"

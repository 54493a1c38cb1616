/*
 * Sends packing lists through a cupsd started for these tests and checks the files its queues'
 * devices write. initTestCase builds the daemon's folders, starts it, adds the queues with lpadmin
 * and points CUPS_SERVER at its socket, so it has to succeed before a test can print. Each
 * printing test sets up its own TPicklistFixture, prints through the form's dialogs or a batch
 * run, waits until the output exists and the queue is idle, and then reads the PDF. The output
 * files under out are shared between tests, so a test that prints after another one to the same
 * queue first removes what that one left.
 */
#include "picklist/form_a4picklist.h"
#include "picklistfixture.h"
#include "report/rvdialogs.h"
#include "tests/report/reporttestutil.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Slipwise printing to real print queues: a private cupsd (own configuration folder, socket and
// spool) with queues whose device is a file in the test's folder. One queue's driver takes every
// job as it is and notes the copies; the other is an ordinary driver (cups-filters' generic PDF
// printer: Letter by default, 18/36 pt minimum margins), whose job is the PDF its filters made.
class TestCups : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void printsTwoCopiesThroughOutputOptions();
    void ordinaryDriverGetsTheWholePage_data();
    void ordinaryDriverGetsTheWholePage();
    void previewPrintsThePagesChosen();
    void batchPrintsToANamedQueue();
    void batchRefusesAnUnknownQueue();

private:
    QString Path(const QString &sRelative) const { return fDir.filePath(sRelative); }
    // An empty permissions value keeps the permissions the new file got from the system.
    bool WriteFile(const QString &sRelative, const QByteArray &contents, QFile::Permissions permissions = {});
    QString RunTool(const QString &sProgram, const QStringList &arguments) const;
    bool QueueIdle(const QString &sQueue) const;
    // Returns sOutput even after a timeout, so the caller's own checks still run on whatever is
    // there.
    QString WaitForJob(const QString &sQueue, const QString &sOutput);
    void CheckOrdinaryJob(const QString &sJob, const QStringList &expected);

    QTemporaryDir fDir{QStringLiteral("/tmp/slipwise-cups-XXXXXX")}; // a socket path must stay short
    // Declared after fDir and therefore destroyed before it: the daemon is gone by the time its
    // folder is removed.
    QProcess fCupsd;
};

namespace {

const QString kQueue = QStringLiteral("SlipwiseTest");
const QString kGenericQueue = QStringLiteral("GenericPdf");
// Its presence decides whether the second queue is made; the tests that need that queue check the
// same path and skip without it.
const QString kGenericPpd = QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd");
const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
// Source of the links in the private bin folder, which replaces this one as the daemon's
// ServerBin.
const QString kLibexec = QStringLiteral("/usr/lib/cups");

// A driver whose only filter copies the job to the device and notes the copies it was asked for.
const QByteArray kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TOFILE.PPD"
*Manufacturer: "Test"
*Product: "(Test)"
*ModelName: "Test file printer"
*ShortNickName: "Test file printer"
*NickName: "Test file printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 slipwise-tofile"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)PPD";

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

} // namespace

// Creates or truncates the file, and returns false when opening, writing or setting the
// permissions fails.
bool TestCups::WriteFile(const QString &sRelative, const QByteArray &contents, QFile::Permissions permissions)
{
    QFile file(Path(sRelative));
    // A short write counts as a failure too: the number of bytes written must equal the whole
    // size.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        return false;
    // Closing flushes the buffered bytes to disk before the permissions change.
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

// Runs a command line tool to its end. The result is empty for exit status 0, even if the tool
// printed something; otherwise it is the program's name with its output, ready to show in a failed
// check.
QString TestCups::RunTool(const QString &sProgram, const QStringList &arguments) const
{
    QProcess process;
    // Tools report errors on stderr; merging the channels brings them into the text returned
    // below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(sProgram, arguments);
    // Also false when the program could not be started, so that case ends here with the same text.
    if (!process.waitForFinished(30000))
        return QStringLiteral("%1 did not finish").arg(sProgram);
    const QString sOutput = QString::fromLocal8Bit(process.readAll());
    return process.exitCode() == 0 ? QString() : sProgram + QStringLiteral(": ") + sOutput;
}

// lpstat -o lists the jobs still waiting or printing on the queue, so an empty list with exit
// status 0 means idle. A queue that has not yet received its job looks idle too, which is why the
// waits for a job also ask for its output file.
bool TestCups::QueueIdle(const QString &sQueue) const
{
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-h"), Path(QStringLiteral("cups.sock")), QStringLiteral("-o"), sQueue});
    lpstat.waitForFinished(10000);
    return lpstat.exitCode() == 0 && lpstat.readAllStandardOutput().trimmed().isEmpty();
}

// The order matters: folders and links, then the filter, driver and configuration files, then the
// daemon that reads them, and only then the queues. A skip in this function skips the tests of the
// whole class.
void TestCups::initTestCase()
{
    // lpadmin is often in /usr/sbin, which an ordinary user's PATH may lack, so both folders are
    // named for the search.
    if (!QFile::exists(kCupsd) || QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")}).isEmpty())
        QSKIP("cupsd or lpadmin is not installed (scripts/install-deps.sh installs them): no print queue to test with");
    QVERIFY(fDir.isValid());
    // The filters run as the print service's own user, who must reach the folder and its output.
    QVERIFY(QFile::setPermissions(fDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    // mkpath creates missing parents, so "bin/filter" makes bin as well.
    for (const char *pszFolder : {"conf", "spool", "tmp", "cache", "state", "log", "out", "bin/filter"})
        QVERIFY(QDir(fDir.path()).mkpath(QString::fromLatin1(pszFolder)));
    // In Qt's flags each hex digit is one class of user, so 0x7777 gives read, write and execute
    // to all of them. The test's filter writes job.copies into out under the print service's user.
    for (const char *pszFolder : {"out", "tmp"})
        QVERIFY(QFile::setPermissions(Path(QString::fromLatin1(pszFolder)), QFile::Permissions(0x7777)));
    // With ServerBin set to bin, the daemon looks for its helper programs there. These folders are
    // linked whole, while bin/filter is a real folder so that the test's own filter can stand
    // among the linked ones.
    for (const char *pszFolder : {"daemon", "backend", "notifier"})
        QFile::link(kLibexec + u'/' + QString::fromLatin1(pszFolder), Path(QStringLiteral("bin/") + QString::fromLatin1(pszFolder)));
    // The ordinary driver's filters (pdftopdf) beside the test's own.
    for (const QFileInfo &filter : QDir(kLibexec + QStringLiteral("/filter")).entryInfoList(QDir::Files))
        QFile::link(filter.filePath(), Path(QStringLiteral("bin/filter/") + filter.fileName()));
    // cupsd calls a filter with job, user, title, copies and options, then a file name if the job
    // is not on stdin. The script writes the fourth argument to out/job.copies, for example 2, and
    // then passes the job through unchanged from whichever source it has. It needs the execute
    // permission set here, which a newly written file lacks.
    QVERIFY(WriteFile(QStringLiteral("bin/filter/slipwise-tofile"),
                      QStringLiteral("#!/bin/sh\n# job user title copies options [file]\necho \"$4\" > '%1'\n"
                                     "if [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n")
                          .arg(Path(QStringLiteral("out/job.copies"))).toUtf8(),
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther));
    QVERIFY(WriteFile(QStringLiteral("printer.ppd"), kPpd));
    // The only Listen line is the socket, so the daemon opens no network port. The access rules
    // for /admin let lpadmin add queues without a password.
    QVERIFY(WriteFile(QStringLiteral("conf/cupsd.conf"),
                      QStringLiteral("Listen %1\nLogLevel info\nWebInterface No\nBrowsing No\n"
                                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                     "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n")
                          .arg(Path(QStringLiteral("cups.sock"))).toUtf8()));
    // Collects lines of the form "ServerRoot <folder>/conf", which move each folder the daemon
    // works in from the system's place to the test's.
    QString sFiles;
    for (const auto &[sKey, sFolder] : {std::pair{"ServerRoot", "conf"}, std::pair{"RequestRoot", "spool"}, std::pair{"TempDir", "tmp"},
                                        std::pair{"CacheDir", "cache"}, std::pair{"StateDir", "state"}, std::pair{"ServerBin", "bin"}})
        sFiles += QStringLiteral("%1 %2\n").arg(QString::fromLatin1(sKey), Path(QString::fromLatin1(sFolder)));
    for (const char *pszLog : {"AccessLog", "ErrorLog", "PageLog"})
        sFiles += QStringLiteral("%1 %2\n").arg(QString::fromLatin1(pszLog), Path(QStringLiteral("log/") + QString::fromLatin1(pszLog)));
    // cupsd refuses file: devices unless FileDevice is on, and both queues have such a device.
    sFiles += QStringLiteral("FileDevice Yes\nSystemGroup root\n");
    QVERIFY(WriteFile(QStringLiteral("conf/cups-files.conf"), sFiles.toUtf8()));

    // Merged so that whatever the daemon says on either channel can be given as the reason for a
    // skip.
    fCupsd.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground. Otherwise it would detach, and fCupsd could neither see it
    // running nor stop it later.
    fCupsd.start(kCupsd, {QStringLiteral("-f"), QStringLiteral("-c"), Path(QStringLiteral("conf/cupsd.conf")), QStringLiteral("-s"),
                          Path(QStringLiteral("conf/cups-files.conf"))});
    fCupsd.waitForStarted(10000);
    QElapsedTimer waited;
    waited.start();
    // The socket file is the sign that the daemon accepts requests. The loop also ends when the
    // daemon exits, and qWait runs the event loop, which lets QProcess notice that.
    while (!QFile::exists(Path(QStringLiteral("cups.sock"))) && fCupsd.state() == QProcess::Running && waited.elapsed() < 10000)
        QTest::qWait(50);
    // A machine where cupsd will not run gives a skip and not a failure, with the daemon's own
    // words when it had any.
    if (!QFile::exists(Path(QStringLiteral("cups.sock")))) {
        const QString sWhy = QString::fromLocal8Bit(fCupsd.readAll()).trimmed();
        QSKIP(qPrintable(QStringLiteral("cupsd cannot run here: ") + (sWhy.isEmpty() ? QStringLiteral("no socket after 10 s") : sWhy)));
    }
    // -p names the queue, -v its device, -P its driver file, and -E enables it and lets it accept
    // jobs. -h is needed because CUPS_SERVER is not set until the end of this function.
    const QString sError = RunTool(QStringLiteral("lpadmin"), {QStringLiteral("-h"), Path(QStringLiteral("cups.sock")), QStringLiteral("-p"), kQueue,
                                                                QStringLiteral("-v"), QStringLiteral("file://") + Path(QStringLiteral("out/job.out")),
                                                                QStringLiteral("-P"), Path(QStringLiteral("printer.ppd")), QStringLiteral("-E")});
    QVERIFY2(sError.isEmpty() || !sError.contains(QStringLiteral("Error"), Qt::CaseInsensitive), qPrintable(sError));
    // Without the generic driver the first queue still works, and only the tests for the ordinary
    // driver are skipped.
    if (QFile::exists(kGenericPpd)) {
        const QString sGenericError = RunTool(QStringLiteral("lpadmin"), {QStringLiteral("-h"), Path(QStringLiteral("cups.sock")), QStringLiteral("-p"), kGenericQueue,
                                                                           QStringLiteral("-v"), QStringLiteral("file://") + Path(QStringLiteral("out/generic.out")),
                                                                           QStringLiteral("-P"), kGenericPpd, QStringLiteral("-E")});
        QVERIFY2(sGenericError.isEmpty() || !sGenericError.contains(QStringLiteral("Error"), Qt::CaseInsensitive), qPrintable(sGenericError));
        // The preview's Print... starts on the default queue.
        QVERIFY(RunTool(QStringLiteral("lpadmin"), {QStringLiteral("-h"), Path(QStringLiteral("cups.sock")), QStringLiteral("-d"), kGenericQueue}).isEmpty());
    }
    // Qt's print support asks the print service named here, and only this one.
    qputenv("CUPS_SERVER", Path(QStringLiteral("cups.sock")).toLocal8Bit());
}

// Asks the daemon to end and kills it if it is still there after 10 seconds.
void TestCups::cleanupTestCase()
{
    // Not running when the daemon never started or has already ended; there is nothing to stop
    // then.
    if (fCupsd.state() == QProcess::Running) {
        fCupsd.terminate();
        if (!fCupsd.waitForFinished(10000))
            fCupsd.kill();
    }
}

// Prints order 101 through the dialog with the copies set to 2. This is the first test to run, so
// out is still empty and there are no old files to remove.
void TestCups::printsTwoCopiesThroughOutputOptions()
{
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    // The form runs inside this process, so the fixture's settings have to apply here before the
    // form is created.
    fixture.ApplyToThisProcess();
    QVERIFY(WriteDatabaseSettingsAndTemplate(fixture));
    TfrmA4PickList form;
    QString sChosen;
    // The steps are queued before printA4Picklist because the dialog opens during that call and
    // would otherwise wait for a user.
    TModalScript Script;
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [&sChosen](QWidget *window) {
        auto *setup = qobject_cast<TRvSetupDialog *>(window);
        QVERIFY(setup->rbPrinter->isEnabled());
        setup->rbPrinter->click();
        // findText gives -1 for a queue that is not listed. The chosen name is therefore read back
        // into sChosen before OK and compared once the run has ended.
        setup->cboPrinter->setCurrentIndex(setup->cboPrinter->findText(kQueue));
        setup->spnCopies->setValue(2);
        sChosen = setup->PrinterName();
        QTest::mouseClick(setup->btnOK, Qt::LeftButton);
    });
    form.printA4Picklist(101);
    QCOMPARE(sChosen, kQueue);
    QVERIFY(form.FailureMessages().isEmpty());
    // The filter writes job.copies before it copies the job, so that file alone does not mean
    // job.out is complete; the queue must be idle as well.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path(QStringLiteral("out/job.copies"))) && QueueIdle(kQueue), 30000);

    const QString sJob = Path(QStringLiteral("out/job.out"));
    const QString sText = PdfToText(sJob);
    for (const char *pszExpected : {"Packing List", "Order #100200", "Jane Customer", "WIDGET-01", "Page 1 of 1"})
        QVERIFY2(sText.contains(QString::fromLatin1(pszExpected)), qPrintable(QStringLiteral("missing %1 in:\n%2").arg(pszExpected, sText)));
    QFile copies(Path(QStringLiteral("out/job.copies")));
    QVERIFY(copies.open(QIODevice::ReadOnly));
    // Two copies, whether the print service makes them or the pages come twice.
    const int iCopies = copies.readAll().trimmed().toInt();
    // The product holds for both ways of copying: a noted 2 with the page once gives 2, and a
    // noted 1 with the page twice gives 2.
    QCOMPARE(iCopies * int(sText.count(QStringLiteral("Page 1 of 1"))), 2);
}

// Waits up to a minute for the queue's file to be there, not empty, and its queue idle. A file
// left by an earlier job would satisfy this at once, so callers remove it before printing.
QString TestCups::WaitForJob(const QString &sQueue, const QString &sOutput)
{
    // On failure the macro executes a plain return, which does not compile in a function returning
    // QString. The lambda gives it a void function to leave.
    [&]() { QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(sOutput) && QFileInfo(sOutput).size() > 0 && QueueIdle(sQueue), 60000); }();
    return sOutput;
}

// The job an ordinary driver made: an A4 sheet with the text running along its long side
// (landscape), every expected text on it and every word inside the driver's printable area.
void TestCups::CheckOrdinaryJob(const QString &sJob, const QStringList &expected)
{
    // Checks the text first, then the geometry page by page. A failed check returns only from this
    // helper, and the calling test goes on.
    const QString sText = PdfToText(sJob);
    for (const QString &sExpected : expected)
        QVERIFY2(sText.contains(sExpected), qPrintable(QStringLiteral("missing %1 in:\n%2").arg(sExpected, sText)));
    // Every column of the first order line, in one line of text.
    QVERIFY2(sText.contains(QRegularExpression(QStringLiteral("WIDGET-01\\s+Blue widget\\s+\\d+\\s*\\n"))), qPrintable(sText));
    const TPdfPages pages = PdfWords(sJob);
    QVERIFY(!pages.isEmpty());
    for (const TPdfPage &page : pages) {
        // The driver may deliver the sheet upright with turned text, or lying with upright text.
        // For an upright 595 x 842 page the rectangle below runs from 18 to 577 across and from 36
        // to 806 down; for a lying page the two margins change places.
        const bool bTall = page.Size.height() > page.Size.width();
        // A4 is 595 x 842 pt, whichever way the job shows it.
        QVERIFY2(qAbs(qMin(page.Size.width(), page.Size.height()) - 595) < 2 && qAbs(qMax(page.Size.width(), page.Size.height()) - 842) < 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(page.Size.width()).arg(page.Size.height())));
        // The driver prints A4 from 18 pt off the long edges and 36 pt off the short ones.
        const QRectF printable = bTall ? QRectF(18, 36, page.Size.width() - 36, page.Size.height() - 72)
                                       : QRectF(36, 18, page.Size.width() - 72, page.Size.height() - 36);
        // Each longer word adds 1 when it runs along the sheet's long side and takes 1 away when
        // it runs across it.
        int iAlongLongSide = 0;
        for (const auto &[sWord, box] : page.Words) {
            QVERIFY2(printable.contains(box), qPrintable(QStringLiteral("\"%1\" at %2,%3-%4,%5 outside the printable area")
                                                             .arg(sWord).arg(box.left()).arg(box.top()).arg(box.right()).arg(box.bottom())));
            // Shorter words are left out because their boxes can be nearly square and tell nothing
            // about the direction.
            if (sWord.size() >= 4)
                iAlongLongSide += (box.height() > box.width()) == bTall ? 1 : -1;
        }
        // The sum equals the number of longer words only if none ran across. With 12 words and one
        // across it is 11 - 1 = 10, not 12. The lower limit keeps a nearly empty page from
        // passing.
        QVERIFY2(iAlongLongSide > 10 && iAlongLongSide == int(std::count_if(page.Words.cbegin(), page.Words.cend(),
                                                                            [](const auto &word) { return word.first.size() >= 4; })),
                 "the text does not run along the sheet's long side");
    }
}

void TestCups::ordinaryDriverGetsTheWholePage_data()
{
    // One row for each way to the queue: through the dialog, or with the switch and no window.
    QTest::addColumn<bool>("batch");
    QTest::newRow("Output Options") << false;
    QTest::newRow("-printer=") << true;
}

// The driver refuses a page without margins: the page keeps A4 landscape and is scaled into what
// the driver prints, so the quantities, the store address and the page number stay on the paper.
void TestCups::ordinaryDriverGetsTheWholePage()
{
    QFETCH(bool, batch);
    if (!QFile::exists(kGenericPpd))
        QSKIP("cups-filters is not installed (scripts/install-deps.sh installs it): no ordinary driver to test with");
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    fixture.ApplyToThisProcess();
    QVERIFY(WriteDatabaseSettingsAndTemplate(fixture));
    const QString sOutput = Path(QStringLiteral("out/generic.out"));
    // Both rows and the preview test write this file, and WaitForJob would take an old one for the
    // new job.
    QFile::remove(sOutput);
    if (batch) {
        // The batch run gets the fixture itself; success means exit status 0 and nothing on
        // stderr.
        const TSlipwiseRun run = RunSlipwise(fixture, {QStringLiteral("-printer=") + kGenericQueue, QStringLiteral("101")});
        QVERIFY2(run.ExitCode == 0 && run.StdErr.isEmpty(), qPrintable(run.StdErr));
    } else {
        TfrmA4PickList form;
        TModalScript Script;
        LeaveStatusWindowAlone(Script);
        Script.ThenNamed(QStringLiteral("RvSetupDialog"), [](QWidget *window) {
            auto *setup = qobject_cast<TRvSetupDialog *>(window);
            setup->rbPrinter->click();
            setup->cboPrinter->setCurrentIndex(setup->cboPrinter->findText(kGenericQueue));
            QTest::mouseClick(setup->btnOK, Qt::LeftButton);
        });
        form.printA4Picklist(101);
        QVERIFY(form.FailureMessages().isEmpty());
    }
    CheckOrdinaryJob(WaitForJob(kGenericQueue, sOutput),
                     {"Packing List", "Order #100200", "Jane Customer", "Leeds Store", "1 High St", "Phone: 555 0100", "Page 1 of 1", "Ready to dispatch"});
}

// Print... in the preview goes the same way, and prints only the pages the print dialog names.
void TestCups::previewPrintsThePagesChosen()
{
    if (!QFile::exists(kGenericPpd))
        QSKIP("cups-filters is not installed (scripts/install-deps.sh installs it): no ordinary driver to test with");
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    fixture.ApplyToThisProcess();
    QVERIFY(WriteDatabaseSettingsAndTemplate(fixture));
    // Prints two orders into one preview, then only its second page. The script follows the
    // windows in the order they open: Output Options, preview, print dialog, and the preview once
    // more.
    const QString sOutput = Path(QStringLiteral("out/generic.out"));
    QFile::remove(sOutput);
    TfrmA4PickList form;
    TModalScript Script;
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [](QWidget *window) {
        auto *setup = qobject_cast<TRvSetupDialog *>(window);
        setup->rbPreview->click();
        QTest::mouseClick(setup->btnOK, Qt::LeftButton);
    });
    Script.ThenNamed(QStringLiteral("RvPreviewDialog"), [](QWidget *preview) {
        // The click opens another modal dialog. Posting it to the event loop lets this step return
        // first, so that the script can go on to the step for dlgPrint.
        QTimer::singleShot(0, preview, [preview]() { QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("btnPrint")), Qt::LeftButton); });
    });
    Script.ThenNamed(QStringLiteral("dlgPrint"), [](QWidget *window) {
        auto *range = window->findChild<QRadioButton *>(QStringLiteral("printRange"));
        QVERIFY(range && range->isEnabled());
        range->click();
        // Page 2 of the preview is the page of order 102, whose printed number is #100201.
        window->findChild<QSpinBox *>(QStringLiteral("from"))->setValue(2);
        window->findChild<QSpinBox *>(QStringLiteral("to"))->setValue(2);
        qobject_cast<QDialog *>(window)->accept();
    });
    // The preview is still open after printing; accepting it lets printA4Picklists return.
    Script.ThenNamed(QStringLiteral("RvPreviewDialog"), [](QWidget *preview) { qobject_cast<QDialog *>(preview)->accept(); });
    form.printA4Picklists({QStringLiteral("101"), QStringLiteral("102")});
    QVERIFY(form.FailureMessages().isEmpty());
    const QString sJob = WaitForJob(kGenericQueue, sOutput);
    // One page proves that the range was kept, since the preview holds a page for each of the two
    // orders.
    QCOMPARE(PdfPageCount(sJob), 1);
    // The sheet says "Page 1 of 1" although it was the preview's second page: the printed numbers
    // count within each order.
    CheckOrdinaryJob(sJob, {"Order #100201", "Joe Buyer", "Quantity", "Page 1 of 1"});
    QVERIFY(!PdfToText(sJob).contains(QStringLiteral("Order #100200")));
}

// -printer= sends the run to the queue without a window, with the copies asked for; a missing
// order is named while the others print.
void TestCups::batchPrintsToANamedQueue()
{
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(WriteDatabaseSettingsAndTemplate(fixture));
    // The first test left both files, and the wait below would accept an old job.copies as this
    // run's.
    for (const char *pszFile : {"out/job.out", "out/job.copies"})
        QFile::remove(Path(QString::fromLatin1(pszFile)));
    // The unknown order comes first and the switches stand between and after the numbers, so this
    // also shows that a bad order does not stop the next one.
    const TSlipwiseRun run = RunSlipwise(fixture, {QStringLiteral("555"), QStringLiteral("-printer=") + kQueue, QStringLiteral("101"), QStringLiteral("-copies=2")});
    QCOMPARE(run.StdErr, QStringLiteral("Slipwise: There is no web order with Exchange ID 555.\n"));
    // One failed order makes the exit status 1 even though order 101 is printed.
    QCOMPARE(run.ExitCode, 1);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path(QStringLiteral("out/job.copies"))) && QueueIdle(kQueue), 30000);
    const QString sText = PdfToText(Path(QStringLiteral("out/job.out")));
    QVERIFY2(sText.contains(QStringLiteral("Order #100200")), qPrintable(sText));
    QFile copies(Path(QStringLiteral("out/job.copies")));
    QVERIFY(copies.open(QIODevice::ReadOnly));
    // The same product as in the dialog test: copies noted times pages found must be 2.
    QCOMPARE(copies.readAll().trimmed().toInt() * int(sText.count(QStringLiteral("Page 1 of 1"))), 2);
}

// A queue name that does not exist ends the run with a message and status 1, and the job must not
// land on another queue instead.
void TestCups::batchRefusesAnUnknownQueue()
{
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    QVERIFY(WriteDatabaseSettingsAndTemplate(fixture));
    QFile::remove(Path(QStringLiteral("out/job.out")));
    const TSlipwiseRun run = RunSlipwise(fixture, {QStringLiteral("-printer=NoSuchQueue"), QStringLiteral("101")});
    QCOMPARE(run.StdErr, QStringLiteral("Slipwise: The printer \"NoSuchQueue\" is not available\n"));
    QCOMPARE(run.ExitCode, 1);
    // Gives a job sent by mistake time to reach the queue before the check that nothing came.
    QTest::qWait(500);
    QVERIFY(QueueIdle(kQueue) && !QFile::exists(Path(QStringLiteral("out/job.out"))));
}

// Creates the QApplication that the dialogs need, then runs the slots in the order they are
// declared.
QTEST_MAIN(TestCups)
#include "tst_cups.moc"

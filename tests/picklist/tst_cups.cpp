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
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

// Slipwise printing to a real print queue: a private cupsd (own configuration folder, socket and
// spool) with one queue whose device is a file in the test's folder. A packing list is printed
// through the Output Options dialog's Printer choice with two copies.
class TestCups : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void printsTwoCopiesThroughOutputOptions();

private:
    QString Path(const QString &sRelative) const { return fDir.filePath(sRelative); }
    bool WriteFile(const QString &sRelative, const QByteArray &contents, QFile::Permissions permissions = {});
    QString RunTool(const QString &sProgram, const QStringList &arguments) const;
    bool QueueIdle() const;

    QTemporaryDir fDir{QStringLiteral("/tmp/slipwise-cups-XXXXXX")}; // a socket path must stay short
    QProcess fCupsd;
};

namespace {

const QString kQueue = QStringLiteral("SlipwiseTest");
const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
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

} // namespace

bool TestCups::WriteFile(const QString &sRelative, const QByteArray &contents, QFile::Permissions permissions)
{
    QFile file(Path(sRelative));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        return false;
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

QString TestCups::RunTool(const QString &sProgram, const QStringList &arguments) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(sProgram, arguments);
    if (!process.waitForFinished(30000))
        return QStringLiteral("%1 did not finish").arg(sProgram);
    const QString sOutput = QString::fromLocal8Bit(process.readAll());
    return process.exitCode() == 0 ? QString() : sProgram + QStringLiteral(": ") + sOutput;
}

bool TestCups::QueueIdle() const
{
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-h"), Path(QStringLiteral("cups.sock")), QStringLiteral("-o"), kQueue});
    lpstat.waitForFinished(10000);
    return lpstat.exitCode() == 0 && lpstat.readAllStandardOutput().trimmed().isEmpty();
}

void TestCups::initTestCase()
{
    if (!QFile::exists(kCupsd) || QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")}).isEmpty())
        QSKIP("cupsd or lpadmin is not installed (scripts/install-deps.sh installs them): no print queue to test with");
    QVERIFY(fDir.isValid());
    // The filters run as the print service's own user, who must reach the folder and its output.
    QVERIFY(QFile::setPermissions(fDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                   QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    for (const char *pszFolder : {"conf", "spool", "tmp", "cache", "state", "log", "out", "bin/filter"})
        QVERIFY(QDir(fDir.path()).mkpath(QString::fromLatin1(pszFolder)));
    for (const char *pszFolder : {"out", "tmp"})
        QVERIFY(QFile::setPermissions(Path(QString::fromLatin1(pszFolder)), QFile::Permissions(0x7777)));
    for (const char *pszFolder : {"daemon", "backend", "notifier"})
        QFile::link(kLibexec + u'/' + QString::fromLatin1(pszFolder), Path(QStringLiteral("bin/") + QString::fromLatin1(pszFolder)));
    QVERIFY(WriteFile(QStringLiteral("bin/filter/slipwise-tofile"),
                      QStringLiteral("#!/bin/sh\n# job user title copies options [file]\necho \"$4\" > '%1'\n"
                                     "if [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n")
                          .arg(Path(QStringLiteral("out/job.copies"))).toUtf8(),
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                          QFile::ReadOther | QFile::ExeOther));
    QVERIFY(WriteFile(QStringLiteral("printer.ppd"), kPpd));
    QVERIFY(WriteFile(QStringLiteral("conf/cupsd.conf"),
                      QStringLiteral("Listen %1\nLogLevel info\nWebInterface No\nBrowsing No\n"
                                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                     "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n")
                          .arg(Path(QStringLiteral("cups.sock"))).toUtf8()));
    QString sFiles;
    for (const auto &[sKey, sFolder] : {std::pair{"ServerRoot", "conf"}, std::pair{"RequestRoot", "spool"}, std::pair{"TempDir", "tmp"},
                                        std::pair{"CacheDir", "cache"}, std::pair{"StateDir", "state"}, std::pair{"ServerBin", "bin"}})
        sFiles += QStringLiteral("%1 %2\n").arg(QString::fromLatin1(sKey), Path(QString::fromLatin1(sFolder)));
    for (const char *pszLog : {"AccessLog", "ErrorLog", "PageLog"})
        sFiles += QStringLiteral("%1 %2\n").arg(QString::fromLatin1(pszLog), Path(QStringLiteral("log/") + QString::fromLatin1(pszLog)));
    sFiles += QStringLiteral("FileDevice Yes\nSystemGroup root\n");
    QVERIFY(WriteFile(QStringLiteral("conf/cups-files.conf"), sFiles.toUtf8()));

    fCupsd.setProcessChannelMode(QProcess::MergedChannels);
    fCupsd.start(kCupsd, {QStringLiteral("-f"), QStringLiteral("-c"), Path(QStringLiteral("conf/cupsd.conf")), QStringLiteral("-s"),
                          Path(QStringLiteral("conf/cups-files.conf"))});
    fCupsd.waitForStarted(10000);
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(Path(QStringLiteral("cups.sock"))) && fCupsd.state() == QProcess::Running && waited.elapsed() < 10000)
        QTest::qWait(50);
    if (!QFile::exists(Path(QStringLiteral("cups.sock")))) {
        const QString sWhy = QString::fromLocal8Bit(fCupsd.readAll()).trimmed();
        QSKIP(qPrintable(QStringLiteral("cupsd cannot run here: ") + (sWhy.isEmpty() ? QStringLiteral("no socket after 10 s") : sWhy)));
    }
    const QString sError = RunTool(QStringLiteral("lpadmin"), {QStringLiteral("-h"), Path(QStringLiteral("cups.sock")), QStringLiteral("-p"), kQueue,
                                                                QStringLiteral("-v"), QStringLiteral("file://") + Path(QStringLiteral("out/job.out")),
                                                                QStringLiteral("-P"), Path(QStringLiteral("printer.ppd")), QStringLiteral("-E")});
    QVERIFY2(sError.isEmpty() || !sError.contains(QStringLiteral("Error"), Qt::CaseInsensitive), qPrintable(sError));
    // Qt's print support asks the print service named here, and only this one.
    qputenv("CUPS_SERVER", Path(QStringLiteral("cups.sock")).toLocal8Bit());
}

void TestCups::cleanupTestCase()
{
    if (fCupsd.state() == QProcess::Running) {
        fCupsd.terminate();
        if (!fCupsd.waitForFinished(10000))
            fCupsd.kill();
    }
}

void TestCups::printsTwoCopiesThroughOutputOptions()
{
    TPicklistFixture fixture;
    QVERIFY(fixture.IsValid());
    fixture.ApplyToThisProcess();
    fixture.WriteUserHive(fixture.CreateDatabase({}));
    fixture.WriteMachineHive();
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fixture.RmsFolder() + QStringLiteral("/a4-picklist.rav")));
    TfrmA4PickList form;
    QString sChosen;
    TModalScript Script;
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [&sChosen](QWidget *window) {
        auto *setup = qobject_cast<TRvSetupDialog *>(window);
        QVERIFY(setup->rbPrinter->isEnabled());
        setup->rbPrinter->click();
        setup->cboPrinter->setCurrentIndex(setup->cboPrinter->findText(kQueue));
        setup->spnCopies->setValue(2);
        sChosen = setup->PrinterName();
        QTest::mouseClick(setup->btnOK, Qt::LeftButton);
    });
    form.printA4Picklist(101);
    QCOMPARE(sChosen, kQueue);
    QVERIFY(form.FailureMessages().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Path(QStringLiteral("out/job.copies"))) && QueueIdle(), 30000);

    const QString sJob = Path(QStringLiteral("out/job.out"));
    const QString sText = PdfToText(sJob);
    for (const char *pszExpected : {"Packing List", "Order #100200", "Jane Customer", "WIDGET-01", "Page 1 of 1"})
        QVERIFY2(sText.contains(QString::fromLatin1(pszExpected)), qPrintable(QStringLiteral("missing %1 in:\n%2").arg(pszExpected, sText)));
    QFile copies(Path(QStringLiteral("out/job.copies")));
    QVERIFY(copies.open(QIODevice::ReadOnly));
    // Two copies, whether the print service makes them or the pages come twice.
    const int iCopies = copies.readAll().trimmed().toInt();
    QCOMPARE(iCopies * int(sText.count(QStringLiteral("Page 1 of 1"))), 2);
}

QTEST_MAIN(TestCups)
#include "tst_cups.moc"

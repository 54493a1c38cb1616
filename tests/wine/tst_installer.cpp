// The store's setup program under Wine, as store IT runs it: silent installs of each component set
// into a folder with spaces, the files, Start-menu entries and registry values they leave, refused
// settings, an upgrade over an older version that keeps what the store changed, and the programs
// working from the installed folder with the settings setup wrote (poshost.exe settling against the
// Linux web store, Slipwise.exe printing a packing list). The uninstall of each set leaves the
// store's settings and data and no program file. One Wine prefix for the whole program: like a PC,
// it keeps what one step leaves for the next.

#include "tests/plugin/settle_fixture.h"
#include "tests/support/store_environment.h"
#include "tests/wine/wine_host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Key names use the short HKLM form that `reg` accepts; setup's own log spells the same hive out
// as HKEY_LOCAL_MACHINE.
const QString kCommerceKey = QStringLiteral("HKLM\\Software\\Trevalise Limited\\Commerce");
const QString kAppDirsKey = QStringLiteral("HKLM\\Software\\Trevalise Limited\\AppDirs");
const QString kUninstallKey = QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TrevaliseCommerce");
// What an install from fSetup must record as DisplayVersion. upgrade() builds its older release as
// 1.0.0, so the two can be told apart only while this differs from 1.0.0.
const QString kVersion = QStringLiteral(TREVALISE_VERSION);
// Both file lists hold plain names that must sit directly in the installed folder and in the
// build's bin folder alike: upgrade() compares the sizes of the two copies.
const QStringList kTillFiles{"TrevaliseCommerce.dll", "poshost.exe"};
const QStringList kBackOfficeFiles{"Slipwise.exe", "a4-picklist.rav", "settlements.exe", "settlements.rav"};
// The order matters: install() looks into the shortcuts at index 1 (the report) and index 2 (the
// connection) by position.
const QStringList kShortcuts{"Print packing lists.lnk", "Day's settlements (PDF).lnk", "Database connection.lnk"};



// Both places take the same number: 1003 gives "WEBSTORE2026121401003-Order #1003". The demo
// database, the journal and the ledger are all searched by this exact text.
QString Reference(int iOrder)
{
    return QStringLiteral("WEBSTORE202612140%1-Order #%1").arg(iOrder);
}

// The rest of the output line that starts with the name and a colon: "SettleV2: 0" gives "0". The
// name is escaped, so it is matched literally. No such line gives an empty string, and trimming
// also drops a carriage return at the end of a Windows line.
QString OutputValue(const QString &sOutput, const QString &sName)
{
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(sName) + QStringLiteral(": (.*)$"),
                                  QRegularExpression::MultilineOption);
    return line.match(sOutput).captured(1).trimmed();
}

// A file that cannot be opened gives the same empty result as an empty one, so a check that some
// text is present fails instead of stopping the program.
QByteArray FileText(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and here that order counts:
// refused() needs the settings install() leaves behind, and the last two tests run the programs
// upgrade() installed. The _data slots only supply rows for the slot of the same name.
class TestInstaller : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void install_data();
    void install();
    void refused_data();
    void refused();
    void upgrade();
    void tillSettles();
    void packingListPdf();

private:
    // Returns the standard output; the exit status comes back through iExit.
    QString RunWindows(const QString &sProgram, const QStringList &args, int &iExit);
    // Runs the setup program with a command line as a deployment script gives it (setup wants /D=
    // last and unquoted, which only a batch file passes through unchanged); its exit status.
    int RunSetup(const QString &sSetup, const QString &sSwitches, const QString &sFolder = QString());
    // Returns only when the Wine session has ended or the wait for it has run out, so that the
    // files can be checked straight afterwards.
    int Uninstall(const QString &sFolder);
    void WaitForWine();
    // A value as `reg query` shows it; empty when it is not there.
    QString RegValue(const QString &sKey, const QString &sName);
    // Judged by the exit status of `reg query` alone, which is not zero for a missing key.
    bool RegKeyExists(const QString &sKey);
    // The Unix path of a Windows path on drive C: of the prefix.
    QString DriveC(const QString &sWindowsPath) const;
    QString StoreSwitches() const;
    void VerifyStoreSettings();
    // Names the database by its Windows path, since programs under Wine open it. It is usable only
    // after initTestCase() has set fDatabase.
    QString Connection() const { return QStringLiteral("Provider=SQLite;Data Source=") + WinePath(fDatabase); }

    TStoreEnvironment fStore;
    // The build's own programs: packed into the older release by upgrade(), and the measure for
    // the installed copies.
    QString fBin;
    QString fSetup;
    // Shared by all the tests, so registry values and files pass from one to the next.
    QString fPrefix;
    // A Unix path: the ledger check reads it directly, and Connection() turns it into a Windows
    // path for the programs.
    QString fDatabase;
    QString fLog;          // the setup log of the last run
    QString fSettingsFile; // the secrets, as store IT hands them over
    QString fInstalled;    // where upgrade() left the current version
};

// Prepares what the tests share: the web store, the demo database, the file of secrets and the
// user's connection. A failed check here makes Qt Test skip all the tests.
void TestInstaller::initTestCase()
{
    fBin = QStringLiteral(TREVALISE_WIN32_BIN);
    fSetup = QStringLiteral(TREVALISE_WIN32_SETUP);
    QVERIFY2(QFile::exists(fSetup), qPrintable(fSetup + " is missing: scripts/windows.sh --installer makes it"));
    // This test opens no window of its own, but the Windows programs it starts need an X display.
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "run under Xvfb (scripts/test.sh --windows)");
    QString sError;
    // The store starts before the demo database is made, because the database holds the store's
    // address with its port.
    QVERIFY2(fStore.Start(QString(), sError), qPrintable(sError));
    fPrefix = fStore.Path(QStringLiteral("wine"));
    fDatabase = fStore.Path(QStringLiteral("rms.db"));
    fLog = fStore.Path(QStringLiteral("setup.log"));
    const TStoreEnvironment::TSettings Settings = fStore.DefaultSettings();
    QProcess demo;
    // The demo orders are made with the same SegmentIV that goes into the settings file below, so
    // the value setup writes to the registry fits the data the programs read.
    demo.start(QStringLiteral(RMSDEMO_PATH),
               {QStringLiteral("--out"), fDatabase, QStringLiteral("--iv"), Settings.value(QStringLiteral("SegmentIV")),
                QStringLiteral("--domain"), QStringLiteral("demo.example.test"), QStringLiteral("--store-url"),
                QStringLiteral("https://127.0.0.1:%1/demo.example.test/store/go/payment-settle/").arg(fStore.Port())});
    // Also fails when the program could not be started or took longer than a minute.
    QVERIFY(demo.waitForFinished(60000) && demo.exitCode() == 0);

    // The space in the name is on purpose: it makes setup cope with a quoted /SETTINGSFILE path.
    fSettingsFile = fStore.Path(QStringLiteral("store settings.ini"));
    QFile settings(fSettingsFile);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    // Only the two secrets go in here; the other settings reach setup as switches from
    // StoreSwitches().
    settings.write(QStringLiteral("[Commerce]\r\nDigestSalt=%1\r\nSegmentIV=%2\r\n")
                       .arg(Settings.value(QStringLiteral("DigestSalt")), Settings.value(QStringLiteral("SegmentIV")))
                       .toUtf8());
    // Closing writes out what is still buffered, before setup reads the file.
    settings.close();

    // The user's connection, as the wizard of "Database connection" would store it.
    const QString sReg = QStringLiteral("[HKEY_CURRENT_USER\\Software\\Trevalise Limited\\Qel Sync]\r\n\"Database\"=")
                         + RegText(Connection()) + QStringLiteral("\r\n");
    const TWineRun import = ImportIntoWineRegistry(fPrefix, fStore.Path(QStringLiteral("user.reg")), sReg);
    QVERIFY2(import.iExit == 0, qPrintable(import.sError));
}

// Runs in the shared prefix and passes on only output and status; the error text of the run is
// dropped.
QString TestInstaller::RunWindows(const QString &sProgram, const QStringList &args, int &iExit)
{
    const TWineRun run = RunUnderWine(fPrefix, sProgram, args);
    iExit = run.iExit;
    return run.sOutput;
}

// Writes one command line into a batch file and runs it with cmd. The switches go through as they
// stand, so a value with spaces must arrive already quoted. Without sFolder no /D= is given and
// setup picks the folder itself, which upgrade() relies on. Returns -1 when the batch file cannot
// be written.
int TestInstaller::RunSetup(const QString &sSetup, const QString &sSwitches, const QString &sFolder)
{
    // With the old log gone, a run that writes none cannot pass on the lines of the one before.
    QFile::remove(fLog);
    QString sLine = u'"' + WinePath(sSetup) + QStringLiteral("\" /S ") + sSwitches + QStringLiteral(" /LOG=")
                    + WinePath(fLog);
    // NSIS takes all the text after /D= as the folder, spaces included, so nothing may be added to
    // the line after this.
    if (!sFolder.isEmpty())
        sLine += QStringLiteral(" /D=") + sFolder;
    const QString sBatch = fStore.Path(QStringLiteral("setup.bat"));
    QFile batch(sBatch);
    if (!batch.open(QIODevice::WriteOnly))
        return -1;
    // The last line hands setup's status on as that of cmd, which is how the 0 or 2 the tests
    // expect gets back here.
    batch.write((QStringLiteral("@echo off\r\n") + sLine + QStringLiteral("\r\nexit /b %errorlevel%\r\n")).toUtf8());
    // The batch file must be complete on disk before cmd reads it.
    batch.close();
    int iExit = -1;
    RunWindows(QStringLiteral("cmd"), {QStringLiteral("/c"), WinePath(sBatch)}, iExit);
    return iExit;
}

// The status is that of the program started here, not of the copy that does the removing, so
// install() also checks the files and registry afterwards.
int TestInstaller::Uninstall(const QString &sFolder)
{
    QFile::remove(fLog);
    int iExit = -1;
    RunWindows(sFolder + QStringLiteral("\\Uninstall.exe"), {QStringLiteral("/S"), QStringLiteral("/LOG=") + WinePath(fLog)}, iExit);
    // The uninstaller hands over to a copy of itself outside the folder, so that it can remove itself.
    WaitForWine();
    return iExit;
}

// `wineserver -w` returns when the prefix's Wine server has ended, and so the programs in it. The
// prefix is passed as an argument ("bash" before it becomes $0, the prefix $1), so its path needs
// no quoting in the script. A failed check here marks the test as failed but returns only from
// this helper.
void TestInstaller::WaitForWine()
{
    QProcess wait;
    wait.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral(". \"$1/trevalise-env\" && wineserver -w"),
                                        QStringLiteral("bash"), fPrefix});
    QVERIFY(wait.waitForFinished(120000));
}

// Picks the data out of a line such as "    DisplayVersion    REG_SZ    1.0.0", which gives
// "1.0.0", whatever the REG_ type. Case is ignored because registry names ignore it. A missing
// key, a missing value and an empty value all give an empty string.
QString TestInstaller::RegValue(const QString &sKey, const QString &sName)
{
    int iExit = -1;
    const QString sOutput = RunWindows(QStringLiteral("reg"), {QStringLiteral("query"), sKey, QStringLiteral("/v"), sName}, iExit);
    const QRegularExpression line(QStringLiteral("^\\s+") + QRegularExpression::escape(sName)
                                      + QStringLiteral("\\s+REG_\\w+\\s+(.*)$"),
                                  QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    return iExit == 0 ? line.match(sOutput).captured(1).trimmed() : QString();
}

bool TestInstaller::RegKeyExists(const QString &sKey)
{
    int iExit = -1;
    RunWindows(QStringLiteral("reg"), {QStringLiteral("query"), sKey}, iExit);
    return iExit == 0;
}

// "C:\Program Files\Corner Shop" becomes "/root/drive_c/Program Files/Corner Shop" below the
// prefix: mid(3) cuts off "C:\" and the backslashes are turned. Other drives are not handled.
QString TestInstaller::DriveC(const QString &sWindowsPath) const
{
    Q_ASSERT(sWindowsPath.startsWith(QLatin1String("C:\\")));
    return fPrefix + QStringLiteral("/root/drive_c/") + QString(sWindowsPath.mid(3)).replace(u'\\', u'/');
}

// A full set of settings as one line. The secrets are not on it, only the path of the file that
// holds them. The time limit of 30000 is fixed here so that upgrade() can tell its hand-made 45000
// from it. All six values are filled in by one arg() call, so a percent sign within a value is not
// taken for a placeholder.
QString TestInstaller::StoreSwitches() const
{
    const TStoreEnvironment::TSettings Settings = fStore.DefaultSettings();
    return QStringLiteral("/STOREDOMAIN=%1 /SECUREBASEURL=\"%2\" /INTERNALDOMAINSUFFIX=%3 /REQUESTTIMEOUTMS=30000 "
                          "/WEBADDRESS=%4 /EXTRACACERTIFICATES=\"%5\" /SETTINGSFILE=\"%6\"")
        .arg(Settings.value(QStringLiteral("StoreDomain")), Settings.value(QStringLiteral("SecureBaseURL")),
             Settings.value(QStringLiteral("InternalDomainSuffix")), Settings.value(QStringLiteral("WebAddress")),
             WinePath(fStore.CaFile()), WinePath(fSettingsFile));
}

// The values StoreSwitches() gave are in the registry, the secrets among them, which the log and
// the setup program never hold.
void TestInstaller::VerifyStoreSettings()
{
    // Called after an install and again after the uninstall; fLog is then the log of whichever ran
    // last, so both logs are searched for the secrets.
    const TStoreEnvironment::TSettings Settings = fStore.DefaultSettings();
    for (const char *pName : {"StoreDomain", "SecureBaseURL", "InternalDomainSuffix", "DigestSalt", "SegmentIV"})
        QCOMPARE(RegValue(kCommerceKey, QLatin1String(pName)), Settings.value(QLatin1String(pName)));
    // Compared apart from the others because setup was given the certificate file's Windows path,
    // not the value in DefaultSettings().
    QCOMPARE(RegValue(kCommerceKey, QStringLiteral("ExtraCACertificates")), WinePath(fStore.CaFile()));
    const QByteArray log = FileText(fLog);
    for (const char *pSecret : {"DigestSalt", "SegmentIV"}) {
        const QByteArray secret = Settings.value(QLatin1String(pSecret)).toUtf8();
        // The message on failure is the setting's name, so the test's own output does not show the
        // secret either.
        QVERIFY2(!log.contains(secret), pSecret);
        QVERIFY2(!FileText(fSetup).contains(secret), pSecret);
    }
}

// Each row has its own folder, since the uninstall leaves data files in it. The last row names no
// component and gets both because the row before has been uninstalled; over an installed till the
// same empty choice keeps only the till, as upgrade() shows.
void TestInstaller::install_data()
{
    QTest::addColumn<QString>("sComponents"); // the component switches
    QTest::addColumn<QString>("sFolder");
    QTest::addColumn<bool>("bTill");
    QTest::addColumn<bool>("bBackOffice");
    QTest::newRow("till") << "/TILL" << "C:\\Program Files\\Corner Shop\\Till Plug-ins" << true << false;
    QTest::newRow("back office") << "/BACKOFFICE" << "C:\\Program Files\\Corner Shop\\Back Office" << false << true;
    QTest::newRow("both, by naming neither") << "" << "C:\\Program Files\\Corner Shop\\RMS Plugins" << true << true;
}

// One whole life of an installation per row: clear the settings, install, check, add the store's
// data, uninstall, check what is left.
void TestInstaller::install()
{
    QFETCH(QString, sComponents);
    QFETCH(QString, sFolder);
    QFETCH(bool, bTill);
    QFETCH(bool, bBackOffice);
    // Each row starts on a PC that never had the settings.
    int iExit = -1;
    // Needed because the uninstall of the row before keeps the settings. The status is not
    // checked: on the first row there may be nothing to delete. The user's connection is under
    // HKEY_CURRENT_USER and stays.
    RunWindows(QStringLiteral("reg"), {QStringLiteral("delete"), QStringLiteral("HKLM\\Software\\Trevalise Limited"), QStringLiteral("/f")}, iExit);

    QCOMPARE(RunSetup(fSetup, sComponents + u' ' + StoreSwitches(), sFolder), 0);
    const QString sDir = DriveC(sFolder);
    // Comparing with the flag checks both ways: the files of a chosen component must be there,
    // those of the other must not.
    for (const QString &sFile : kTillFiles)
        QVERIFY2(QFile::exists(sDir + u'/' + sFile) == bTill, qPrintable(sFile));
    for (const QString &sFile : kBackOfficeFiles)
        QVERIFY2(QFile::exists(sDir + u'/' + sFile) == bBackOffice, qPrintable(sFile));
    QVERIFY(QFile::exists(sDir + QStringLiteral("/Uninstall.exe")));
    QVERIFY(QFile::exists(sDir + QStringLiteral("/licenses/Qt-LGPL-3.0.txt")));
    const QString sMenu = fPrefix + QStringLiteral("/root/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Trevalise/");
    for (const QString &sShortcut : kShortcuts)
        QVERIFY2(QFile::exists(sMenu + sShortcut) == bBackOffice, qPrintable(sShortcut));
    if (bBackOffice) {
        // A shortcut keeps its arguments as UTF-16 text.
        const auto Utf16 = [](const QString &s) { return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2); };
        // The search is for raw bytes: "-configuredb" is 12 characters, so 24 bytes, two for each.
        // Plain 8-bit text would not be found.
        QVERIFY(FileText(sMenu + kShortcuts.at(2)).contains(Utf16(QStringLiteral("-configuredb"))));
        QVERIFY(FileText(sMenu + kShortcuts.at(1)).contains(Utf16(QStringLiteral("report --pdf="))));
    }
    // This value ends in a backslash, unlike InstallLocation below, and belongs to the back
    // office: after a till-only install it must be missing, which RegValue() reports as empty.
    QCOMPARE(RegValue(kAppDirsKey, QStringLiteral("VYNInstallDir")), bBackOffice ? sFolder + u'\\' : QString());
    VerifyStoreSettings();
    QVERIFY2(FileText(fLog).contains("Setting DigestSalt written (its value is not logged)"), FileText(fLog).constData());
    QCOMPARE(RegValue(kCommerceKey, QStringLiteral("RequestTimeoutMs")), QStringLiteral("30000"));
    QCOMPARE(RegValue(kUninstallKey, QStringLiteral("DisplayVersion")), kVersion);
    QCOMPARE(RegValue(kUninstallKey, QStringLiteral("Publisher")), QStringLiteral("Trevalise Limited"));
    QCOMPARE(RegValue(kUninstallKey, QStringLiteral("InstallLocation")), sFolder);
    // With both components the order is fixed, TILL first, whatever switches were given.
    QCOMPARE(RegValue(kUninstallKey, QStringLiteral("Components")),
             bTill && bBackOffice ? QStringLiteral("TILL BACKOFFICE") : bTill ? QStringLiteral("TILL") : QStringLiteral("BACKOFFICE"));

    // The store keeps its data beside the programs; the uninstaller leaves it, and the settings.
    for (const char *pData : {"/rms.db", "/VYNLib.log"}) {
        // The file object goes out of scope at the end of each round, which closes the file before
        // the uninstaller runs.
        QFile data(sDir + QLatin1String(pData));
        QVERIFY(data.open(QIODevice::WriteOnly) && data.write("the store's") > 0);
    }
    QCOMPARE(Uninstall(sFolder), 0);
    // entryList() sorts without regard to case; sort() goes by character code, which puts
    // "VYNLib.log" before "rms.db" as the expected list has it. Only files are listed, so the
    // licenses folder is checked on its own.
    QStringList lstLeft = QDir(sDir).entryList(QDir::Files);
    lstLeft.sort();
    QCOMPARE(lstLeft, (QStringList{"VYNLib.log", "rms.db"}));
    QVERIFY(!QFileInfo::exists(sDir + QStringLiteral("/licenses")));
    QCOMPARE(FileText(sDir + QStringLiteral("/rms.db")), QByteArray("the store's"));
    for (const QString &sShortcut : kShortcuts)
        QVERIFY2(!QFile::exists(sMenu + sShortcut), qPrintable(sShortcut));
    QVERIFY(!RegKeyExists(kUninstallKey));
    QCOMPARE(RegValue(kAppDirsKey, QStringLiteral("VYNInstallDir")), QString());
    VerifyStoreSettings(); // kept
    // Read again because Uninstall() replaced the setup log with its own.
    const QByteArray log = FileText(fLog);
    QVERIFY2(log.contains("Kept: the settings under HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited"), log.constData());
    QVERIFY2(log.contains("holds files setup did not install"), log.constData());
}

// Each row gives one bad value and the reason setup must log for it. The reason has to be found
// somewhere in the log; it need not be the whole of it.
void TestInstaller::refused_data()
{
    QTest::addColumn<QString>("sSwitches");
    QTest::addColumn<QString>("sLogLine");
    QTest::newRow("a time limit that is no number")
        << "/REQUESTTIMEOUTMS=soon"
        << "Setup failed: RequestTimeoutMs must be a whole number of milliseconds from 1 to 3600000 (it is \"soon\")";
    QTest::newRow("a plain-http secure host") << "/SECUREBASEURL=\"http://shop.example.test/\""
                                              << "Setup failed: SecureBaseURL must be an https address ending in \"/\"";
    QTest::newRow("an internal suffix without its dot") << "/INTERNALDOMAINSUFFIX=internal.test"
                                                        << "Setup failed: InternalDomainSuffix must begin with a dot";
    QTest::newRow("a settings file that is not there") << "/SETTINGSFILE=\"Z:\\no such folder\\store.ini\""
                                                       << "Setup failed: the settings file Z:\\no such folder\\store.ini does not exist";
}

// A refusal must leave no trace: no folder, no uninstall entry and no changed setting.
void TestInstaller::refused()
{
    QFETCH(QString, sSwitches);
    QFETCH(QString, sLogLine);
    const QString sFolder = QStringLiteral("C:\\Program Files\\Refused Shop");
    // This is the value that install() left, kept by its last uninstall. Run alone, this test
    // stops at the next line.
    const QString sBefore = RegValue(kCommerceKey, QStringLiteral("StoreDomain"));
    QVERIFY(!sBefore.isEmpty());
    // The store domain given here is acceptable, so finding the old one afterwards shows that
    // setup writes none of the settings when one is refused. Status 2 is what NSIS returns when
    // the script aborts.
    QCOMPARE(RunSetup(fSetup, QStringLiteral("/STOREDOMAIN=other.example.test ") + sSwitches, sFolder), 2);
    const QByteArray log = FileText(fLog);
    QVERIFY2(log.contains(sLogLine.toUtf8()), log.constData());
    QVERIFY(!QFileInfo::exists(DriveC(sFolder)));
    QCOMPARE(RegValue(kCommerceKey, QStringLiteral("StoreDomain")), sBefore);
    // Holds only because the last row of install() was uninstalled again.
    QVERIFY(!RegKeyExists(kUninstallKey));
}

// Goes through three installs in one folder: an old till, the current version over it with no
// switches, then the back office added. Each later step depends on what the earlier one recorded
// in the registry.
void TestInstaller::upgrade()
{
    // An older release of the same script, as a till would have it.
    const QString sOld = fStore.Path(QStringLiteral("Trevalise-Setup-1.0.0.exe"));
    QProcess makensis;
    // Same script and same programs, only the version differs, so what changes in the upgrade
    // comes from setup's own handling of an existing install.
    makensis.start(QStringLiteral(TREVALISE_MAKENSIS),
                   {QStringLiteral("-V2"), QStringLiteral("-DNOCOMPRESS"), QStringLiteral("-DVERSION=1.0.0"),
                    QStringLiteral("-DBIN=") + fBin, QStringLiteral("-DOUTFILE=") + sOld, QStringLiteral(TREVALISE_NSIS_SCRIPT)});
    QVERIFY(makensis.waitForFinished(120000));
    QVERIFY2(makensis.exitCode() == 0, makensis.readAllStandardOutput().constData());

    const QString sFolder = QStringLiteral("C:\\Program Files\\Corner Shop\\Old Release");
    QCOMPARE(RunSetup(sOld, QStringLiteral("/TILL ") + StoreSwitches(), sFolder), 0);
    QCOMPARE(RegValue(kUninstallKey, QStringLiteral("DisplayVersion")), QStringLiteral("1.0.0"));
    // What store IT changed since, by hand.
    int iExit = -1;
    // Both values differ from those StoreSwitches() gave (the time limit was 30000), so a setup
    // that wrote them afresh would be noticed.
    for (const auto &[sName, sValue] : {std::pair{QStringLiteral("RequestTimeoutMs"), QStringLiteral("45000")},
                                        std::pair{QStringLiteral("WebAddress"), QStringLiteral("www.corner-shop.test")}}) {
        // Without /t, `reg add` stores a string; /f overwrites the value without asking, which
        // would otherwise hold up the run.
        RunWindows(QStringLiteral("reg"), {QStringLiteral("add"), kCommerceKey, QStringLiteral("/v"), sName,
                                           QStringLiteral("/d"), sValue, QStringLiteral("/f")}, iExit);
        QCOMPARE(iExit, 0);
    }

    // Nothing given: the new release goes where the old one is, as the till it was, and keeps the values.
    QCOMPARE(RunSetup(fSetup, QString()), 0);
    // No back-office program may appear: with no component named, setup must go by the recorded
    // TILL and not install both as on a new PC.
    QVERIFY(!QFileInfo::exists(DriveC(sFolder) + QStringLiteral("/Slipwise.exe")));
    QCOMPARE(RegValue(kUninstallKey, QStringLiteral("Components")), QStringLiteral("TILL"));
    QCOMPARE(RegValue(kUninstallKey, QStringLiteral("DisplayVersion")), kVersion);
    QCOMPARE(RegValue(kUninstallKey, QStringLiteral("InstallLocation")), sFolder);
    QCOMPARE(RegValue(kCommerceKey, QStringLiteral("RequestTimeoutMs")), QStringLiteral("45000"));
    QCOMPARE(RegValue(kCommerceKey, QStringLiteral("WebAddress")), QStringLiteral("www.corner-shop.test"));
    QCOMPARE(RegValue(kCommerceKey, QStringLiteral("DigestSalt")), fStore.DefaultSettings().value(QStringLiteral("DigestSalt")));
    QVERIFY(FileText(fLog).contains("Setting DigestSalt kept"));
    // No /D= was given, so this checks that setup followed the recorded folder and made no second
    // one here.
    QVERIFY(!QFileInfo::exists(DriveC(QStringLiteral("C:\\Program Files\\Trevalise\\RMS Plugins"))));
    // The back office added later, beside the till.
    QCOMPARE(RunSetup(fSetup, QStringLiteral("/BACKOFFICE")), 0);
    QCOMPARE(RegValue(kUninstallKey, QStringLiteral("Components")), QStringLiteral("TILL BACKOFFICE"));
    QCOMPARE(RegValue(kAppDirsKey, QStringLiteral("VYNInstallDir")), sFolder + u'\\');
    QCOMPARE(RegValue(kCommerceKey, QStringLiteral("RequestTimeoutMs")), QStringLiteral("45000"));
    // Sizes are compared, not contents; a missing file counts as size 0 and so differs from the
    // one in the build.
    for (const QString &sFile : kTillFiles + kBackOfficeFiles)
        QCOMPARE(QFileInfo(DriveC(sFolder) + u'/' + sFile).size(), QFileInfo(fBin + u'/' + sFile).size());
    // Set last: a failed check above returns before this, and the empty value then stops the two
    // tests that need the programs.
    fInstalled = sFolder;
}

// A sale settled by the installed programs with the settings setup wrote; only the database
// connection is given on the command line.
void TestInstaller::tillSettles()
{
    QVERIFY2(!fInstalled.isEmpty(), "upgrade() installs the programs");
    // Order 1003 has not been captured in this fresh database. A capture already in the ledger
    // would be accepted without sending anything, and the journal check below would fail.
    const QString sReference = Reference(1003);
    // The journal grows through the whole program, so only the entries after this point belong to
    // the run.
    const qsizetype iJournalBefore = fStore.Journal().size();
    int iExit = -1;
    const QString sOutput = RunWindows(fInstalled + QStringLiteral("\\poshost.exe"),
                                       {QStringLiteral("--connection"), Connection(), QStringLiteral("--reference"), sReference,
                                        QStringLiteral("--tendered"), QStringLiteral("4.5"), QStringLiteral("--item"),
                                        QStringLiteral("TEA-EB-250|1|1|4.5|English Breakfast Tea 250g|1"),
                                        QStringLiteral("settlev2"), QStringLiteral("capture")},
                                       iExit);
    QVERIFY2(iExit == 0, qPrintable(sOutput));
    // Shows that the library came from the installed folder and not from the build. Case is
    // ignored, as in Windows paths.
    QVERIFY2(sOutput.contains(QStringLiteral("Library: ") + fInstalled + QStringLiteral("\\TrevaliseCommerce.dll"), Qt::CaseInsensitive),
             qPrintable(sOutput));
    QCOMPARE(OutputValue(sOutput, QStringLiteral("SettleV2")), QStringLiteral("0"));
    // The order is part of the check: the payment request goes out first, then the tax request.
    QCOMPARE(JournalRequests(fStore.Journal().mid(iJournalBefore), sReference),
             (QStringList{"payment TX-1003-00031 4.5", "tax authorizeandcapture /demo.example.test/store/go/tax-settle/"}));

    // Read straight from the database file, so it shows what was stored and not just what poshost
    // printed.
    QCOMPARE(LedgerStatesOf(fDatabase, sReference), (QStringList{"capture accepted", "tax authorizeandcapture accepted"}));
}

// Slipwise gets no connection here: it has to use the one initTestCase() put in the user's
// registry. It also needs the back office that upgrade() added in its last step.
void TestInstaller::packingListPdf()
{
    QVERIFY2(!fInstalled.isEmpty(), "upgrade() installs the programs");
    const QString sPdf = fStore.Path(QStringLiteral("packing-list-1001.pdf"));
    int iExit = -1;
    const QString sOutput = RunWindows(fInstalled + QStringLiteral("\\Slipwise.exe"),
                                       {QStringLiteral("1001"), QStringLiteral("-pdf=") + WinePath(sPdf)}, iExit);
    QVERIFY2(iExit == 0, qPrintable(sOutput));
    QProcess text;
    // pdftotext is a program of the host, so it takes the Unix path; the final "-" sends the text
    // to standard output, where it is read below.
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), sPdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    const QString sText = QString::fromUtf8(text.readAllStandardOutput());
    // The product's name comes from the order's data, so finding it shows that the list was filled
    // from the database.
    QVERIFY2(sText.contains(QStringLiteral("English Breakfast Tea 250g")), qPrintable(sText));
    QVERIFY2(sText.contains(QStringLiteral("1001")), qPrintable(sText));
}

// Guiless: the test itself runs on a plain QCoreApplication. The .moc include after it is needed
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestInstaller)
#include "tst_installer.moc"

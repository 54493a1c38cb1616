// The Windows build at work, under Wine, against the Linux web store: poshost.exe loads the real
// TrevaliseCommerce.dll with LoadLibrary and settles demo orders whose settings come from the Wine
// registry, whose encrypted segments are decrypted by CNG, whose settle log goes to the shell's
// Desktop folder and whose ledger is the SQLite RMS database, which this test reads back. Slipwise.exe
// prints a packing list to PDF and settlements.exe reports the day. One row per flow; the ledger and
// the store's journal carry over from row to row, as in a store.

#include "tests/plugin/settle_fixture.h"
#include "tests/support/store_environment.h"
#include "tests/wine/wine_host.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kSalt = QString::fromLatin1(TStoreEnvironment::Salt);



QString Reference(int iOrder)
{
    return QStringLiteral("WEBSTORE202612140%1-Order #%1").arg(iOrder);
}

const QString kRules = QStringLiteral(
    R"([{"referencenumber": "*", "transactionid": "TX-1001-00017", "refuse": {"code": 8, "message": "Card declined"}},
        {"referencenumber": "*", "transactionid": "TX-1002-00023", "refuse": {"code": 5, "message": "Do not honour"}}])");

// The value after "Name: " on poshost's output line of that name.
QString OutputValue(const QString &sOutput, const QString &sName)
{
    const QRegularExpression line(QStringLiteral("^") + QRegularExpression::escape(sName) + QStringLiteral(": (.*)$"),
                                  QRegularExpression::MultilineOption);
    return line.match(sOutput).captured(1).trimmed();
}

} // namespace

class TestWineFlows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void flows_data();
    void flows();
    void packingListPdf();
    void settlementsReport();

private:
    // Runs a Windows program of the build under Wine; its standard output, or a failure.
    QString RunWindows(const QString &sProgram, const QStringList &args, const QString &sPromptAnswer, int &iExit);
    void WriteWineRegistry();
    QString Connection() const { return QStringLiteral("Provider=SQLite;Data Source=") + WinePath(fDatabase); }

    TStoreEnvironment fStore;
    QString fBin;      // the Windows build's bin/
    QString fPrefix;   // the private Wine prefix
    QString fDatabase; // the RMS database (Unix path)
};

void TestWineFlows::initTestCase()
{
    fBin = QString::fromLocal8Bit(qgetenv("TREVALISE_WIN32_BIN"));
    if (fBin.isEmpty())
        fBin = QStringLiteral(TREVALISE_WIN32_BIN);
    QVERIFY2(QFile::exists(fBin + QStringLiteral("/poshost.exe")), qPrintable(fBin + " holds no poshost.exe"));
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "the windows are shown: run under Xvfb (scripts/test.sh --windows)");
    QString sError;
    QVERIFY2(fStore.Start(kRules, sError), qPrintable(sError));
    fPrefix = fStore.Path(QStringLiteral("wine"));
    fDatabase = fStore.Path(QStringLiteral("rms.db"));
    const QString sIV = fStore.DefaultSettings().value(QStringLiteral("SegmentIV"));
    QProcess demo;
    demo.start(QStringLiteral(RMSDEMO_PATH),
               {QStringLiteral("--out"), fDatabase, QStringLiteral("--iv"), sIV, QStringLiteral("--domain"),
                QStringLiteral("demo.example.test"), QStringLiteral("--store-url"),
                QStringLiteral("https://127.0.0.1:%1/demo.example.test/store/go/payment-settle/").arg(fStore.Port())});
    QVERIFY(demo.waitForFinished(60000) && demo.exitCode() == 0);
    WriteWineRegistry();
}

void TestWineFlows::WriteWineRegistry()
{
    // The deployment settings the Linux tests keep in a hive file, in the Wine registry instead, and
    // the user's database connection for Slipwise and the debug log switched on.
    TStoreEnvironment::TSettings Settings = fStore.DefaultSettings();
    Settings.insert(QStringLiteral("ExtraCACertificates"), WinePath(fStore.CaFile()));
    QString sReg = QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]\r\n");
    for (auto it = Settings.cbegin(); it != Settings.cend(); ++it)
        sReg += RegText(it.key()) + u'=' + RegText(it.value()) + QStringLiteral("\r\n");
    sReg += QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Debug]\r\n\"VYNLib\"=dword:00000001\r\n");
    // Where an installation keeps the packing list's template: the programs' folder.
    sReg += QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\AppDirs]\r\n\"VYNInstallDir\"=")
            + RegText(WinePath(fBin)) + QStringLiteral("\r\n");
    sReg += QStringLiteral("\r\n[HKEY_CURRENT_USER\\Software\\Trevalise Limited\\Qel Sync]\r\n\"Database\"=")
            + RegText(Connection()) + QStringLiteral("\r\n");
    const TWineRun import = ImportIntoWineRegistry(fPrefix, fStore.Path(QStringLiteral("wine-settings.reg")), sReg);
    QVERIFY2(import.iExit == 0, qPrintable(import.sError));
    int iExit = -1;
    const QString sQuery = RunWindows(QStringLiteral("reg"), {QStringLiteral("query"),
                                      QStringLiteral("HKLM\\Software\\Trevalise Limited\\Commerce")}, QString(), iExit);
    QVERIFY2(sQuery.contains(QStringLiteral("SecureBaseURL")), qPrintable(sQuery));
}

QString TestWineFlows::RunWindows(const QString &sProgram, const QStringList &args, const QString &sPromptAnswer, int &iExit)
{
    const TWineRun run = RunUnderWine(fPrefix, sProgram, args, sPromptAnswer);
    iExit = run.iExit;
    return run.sOutput;
}

void TestWineFlows::flows_data()
{
    QTest::addColumn<int>("iOrder");
    QTest::addColumn<QString>("sCall");        // "lookup" or the SettleV2 operation
    QTest::addColumn<double>("dTendered");
    QTest::addColumn<QStringList>("lstItems");
    QTest::addColumn<QString>("sPromptAnswer"); // what the library answers its prompts (unattended)
    QTest::addColumn<QString>("sResult");      // poshost's Lookup or SettleV2 line
    QTest::addColumn<QString>("sLastError");   // a part of it; empty: none
    QTest::addColumn<QStringList>("lstRequests"); // what the store received for the order in this row
    QTest::addColumn<QStringList>("lstLedger");   // "operation state" of the order's ledger rows, in order

    const QString sTax = QStringLiteral("tax %1 /demo.example.test/store/go/tax-settle/");
    const QStringList lst1001{"TEA-EB-250|1|2|4.5|English Breakfast Tea 250g|1", "MUG-STN-WHT|2|1|7.95|Stoneware Mug, White|1",
                              "WEB-9999|9999|1|6|Discontinued Tea Cosy|1"};
    const QStringList lst1003{"TEA-EB-250|1|1|4.5|English Breakfast Tea 250g|1"};
    const QStringList lst1006{"KTL-ELC-17|3|1|29.99|Electric Kettle 1.7 l|1"};
    const QStringList lst1002{"BSC-SHB-300|4|2|3.25|Shortbread Biscuits 300g|0"};

    QTest::newRow("tax lookup") << 1001 << "lookup" << 0.0 << lst1001 << QString() << "2.3" << QString()
                                << QStringList{sTax.arg("lookup")} << QStringList{};
    QTest::newRow("capture of encrypted card data, then the tax")
        << 1003 << "capture" << 4.5 << lst1003 << QString() << "0" << QString()
        << QStringList{"payment TX-1003-00031 4.5", sTax.arg("authorizeandcapture")}
        << QStringList{"capture accepted", "tax authorizeandcapture accepted"};
    QTest::newRow("the same capture retried sends nothing")
        << 1003 << "capture" << 4.5 << lst1003 << QString() << "0" << QString() << QStringList{}
        << QStringList{"capture accepted", "tax authorizeandcapture accepted"};
    QTest::newRow("refund, then the tax refund")
        << 1006 << "refund" << -29.99 << lst1006 << QString() << "0" << QString()
        << QStringList{"payment TX-1006-00061 -29.99", sTax.arg("refund")}
        << QStringList{"refund accepted", "tax refund accepted"};
    QTest::newRow("refused card, Continue: paid by hand, the tax still settled")
        << 1001 << "capture" << 27.9 << lst1001 << "continue" << "0" << "Card declined"
        << QStringList{"payment TX-1001-00017 27.9", sTax.arg("authorizeandcapture")}
        << QStringList{"capture refused", "tax authorizeandcapture accepted"};
    QTest::newRow("refused card, Cancel: the settle stops")
        << 1002 << "capture" << 6.5 << lst1002 << "cancel" << "-1" << "Do not honour"
        << QStringList{"payment TX-1002-00023 6.5"} << QStringList{"capture refused"};
}

void TestWineFlows::flows()
{
    QFETCH(int, iOrder);
    QFETCH(QString, sCall);
    QFETCH(double, dTendered);
    QFETCH(QStringList, lstItems);
    QFETCH(QString, sPromptAnswer);
    QFETCH(QString, sResult);
    QFETCH(QString, sLastError);
    QFETCH(QStringList, lstRequests);
    QFETCH(QStringList, lstLedger);

    const QString sReference = Reference(iOrder);
    QStringList args{QStringLiteral("--connection"), Connection(), QStringLiteral("--reference"), sReference,
                     QStringLiteral("--tendered"), QString::number(dTendered)};
    for (const QString &sItem : lstItems)
        args << QStringLiteral("--item") << sItem;
    if (sCall == QLatin1String("lookup"))
        args << QStringLiteral("lookup");
    else
        args << QStringLiteral("settlev2") << sCall;

    const qsizetype iJournalBefore = fStore.Journal().size();
    int iExit = -1;
    const QString sOutput = RunWindows(fBin + QStringLiteral("/poshost.exe"), args, sPromptAnswer, iExit);
    QVERIFY2(iExit == 0, qPrintable(sOutput));
    QVERIFY2(sOutput.contains(QStringLiteral("Library: ") + WinePath(fBin)), qPrintable(sOutput));
    QCOMPARE(OutputValue(sOutput, sCall == QLatin1String("lookup") ? QStringLiteral("Lookup") : QStringLiteral("SettleV2")),
             sResult);
    // poshost prints the last error only when there is one.
    const QString sError = OutputValue(sOutput, QStringLiteral("LastError"));
    if (sLastError.isEmpty())
        QVERIFY2(sError.isEmpty(), qPrintable(sError));
    else
        QVERIFY2(sError.contains(sLastError), qPrintable(sError));

    QCOMPARE(JournalRequests(fStore.Journal().mid(iJournalBefore), sReference), lstRequests);

    QCOMPARE(LedgerStatesOf(fDatabase, sReference), lstLedger);

    // The settle log is in the Desktop folder the shell names: the prefix links it into its home.
    const QString sLog = fPrefix + QStringLiteral("/home/VYNLib.log");
    QFile log(sLog);
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(sLog));
    const QByteArray logText = log.readAll();
    QVERIFY(logText.contains(sReference.toLatin1()));
    // The progress window (and any prompt) opened on the X display, not just in memory.
    QVERIFY2(!logText.contains("Failed to create platform window"), "a window of the library could not be shown");
}

void TestWineFlows::packingListPdf()
{
    const QString sPdf = fStore.Path(QStringLiteral("packing-list-1001.pdf"));
    int iExit = -1;
    RunWindows(fBin + QStringLiteral("/Slipwise.exe"), {QStringLiteral("1001"), QStringLiteral("-pdf=") + WinePath(sPdf)},
               QString(), iExit);
    QCOMPARE(iExit, 0);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), sPdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(60000));
    const QString sText = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(sText.contains(QStringLiteral("English Breakfast Tea 250g")), qPrintable(sText));
    QVERIFY2(sText.contains(QStringLiteral("1001")), qPrintable(sText));
}

void TestWineFlows::settlementsReport()
{
    int iExit = -1;
    const QString sReport = RunWindows(fBin + QStringLiteral("/settlements.exe"),
                                       {QStringLiteral("--db"), Connection(), QStringLiteral("report")}, QString(), iExit);
    QVERIFY2(iExit == 0, qPrintable(sReport));
    QVERIFY2(sReport.contains(Reference(1003)) && sReport.contains(Reference(1006)), qPrintable(sReport));
}

QTEST_GUILESS_MAIN(TestWineFlows)
#include "tst_wineflows.moc"

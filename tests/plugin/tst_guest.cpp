// The library as a guest in somebody else's process: a host without a display or with one that is
// not there, the host's locale and environment, calls from a second thread and calls made while a
// settle operation's window is open.

#include "tests/plugin/loadedlibrary.h"
#include "tests/plugin/settle_fixture.h"

#include <QFile>
#include <QLocalServer>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <optional>
#include <thread>

namespace {

const QString kOrder1001 = QStringLiteral("WEBSTORE2026121401001-Order #1001");
const QString kMalformed = QStringLiteral("Order #9101 malformed");
const QString kLookupPrompt = QStringLiteral("Error Performing Tax Lookup for this order! Continue anyway ?");
const QString kBusy = QStringLiteral("The library is busy with another operation");
const QString kSilentX = QStringLiteral("%SILENT_X%");
const QString kSilentWayland = QStringLiteral("%SILENT_WAYLAND%");

// Displays that take connections and never say a word: an X display over TCP (port 6000 + its
// number) and a Wayland socket. Connections wait in the listen queue; nothing is ever read or sent.
class TSilentDisplays {
public:
    bool Listen(const QString &sWaylandSocket)
    {
        for (int iNumber = 100; iNumber < 1000 && !fX.isListening(); ++iNumber)
            if (fX.listen(QHostAddress::LocalHost, quint16(6000 + iNumber)))
                fXDisplay = QStringLiteral("127.0.0.1:%1").arg(iNumber);
        QLocalServer::removeServer(sWaylandSocket);
        return fX.isListening() && fWayland.listen(sWaylandSocket);
    }
    // The text with the silent displays' names in place of their placeholders.
    QString Named(QString sText) const
    {
        return sText.replace(kSilentX, fXDisplay).replace(kSilentWayland, fWayland.fullServerName());
    }

private:
    QTcpServer fX;
    QLocalServer fWayland;
    QString fXDisplay;
};

} // namespace

class TestGuest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void hostWithoutAUsableDisplay_data();
    void hostWithoutAUsableDisplay();
    void callsFromASecondThreadAreRefused();
    void aThreadWithAReusedIdIsNoOwner();
    void callsDuringASettleAreRefused();

private:
    void Stage(TLoadedLibrary &library, const QString &sReference);
    QString LogText() const;

    TSettleEnvironment fEnv;
    TSilentDisplays fSilent;
};

void TestGuest::initTestCase()
{
    QString sError;
    QVERIFY2(fEnv.Start(QStringLiteral("[]"), sError), qPrintable(sError));
    QVERIFY(fEnv.AddExchangeRow(kMalformed, QStringLiteral("<Order><Options>")) > 0);
    QVERIFY(fSilent.Listen(fEnv.Path(QStringLiteral("wayland-silent"))));
}

void TestGuest::init()
{
    QFile::remove(fEnv.LogFile());
}

void TestGuest::Stage(TLoadedLibrary &library, const QString &sReference)
{
    library.SetConnection(fEnv.ConnectionString());
    THostOleStr reference(sReference);
    library.ConfigureTransactionExV1(0, nullptr, 4.95, reference.get(), 2, 0);
    THostOleStr tea(QStringLiteral("TEA-EB-250")), teaText(QStringLiteral("English Breakfast Tea"));
    QCOMPARE(library.AddItemExV1(1, tea.get(), teaText.get(), 2.5, 3.0, 1, nullptr), 0);
}

QString TestGuest::LogText() const
{
    QFile file(fEnv.LogFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestGuest::hostWithoutAUsableDisplay_data()
{
    QTest::addColumn<std::optional<QString>>("sDisplay"); // none: unset
    QTest::addColumn<std::optional<QString>>("sWayland");
    QTest::addColumn<QString>("sReference");
    QTest::addColumn<QStringList>("expectedOutput");
    QTest::addColumn<QStringList>("expectedLog");
    const QStringList hostState{"Locale: C", "QT_QPA_PLATFORM: (unset)"};
    const std::optional<QString> none;
    QTest::newRow("no display")
        << none << none << kOrder1001 << QStringList{"Lookup: 0.75"} + hostState
        << QStringList{"No display is set: the windows run offscreen, unseen"};
    QTest::newRow("display without a server")
        << std::optional<QString>(QStringLiteral(":99")) << none << kOrder1001 << QStringList{"Lookup: 0.75"} + hostState
        << QStringList{"The display \":99\" cannot be reached: the windows run offscreen, unseen"};
    QTest::newRow("prompt nobody can see")
        << std::optional<QString>(QStringLiteral(":99")) << none << kMalformed
        << QStringList{"Lookup: -1", "LastError: " + kLookupPrompt} + hostState << QStringList{"each is answered Cancel"};
    QTest::newRow("display that never answers")
        << std::optional<QString>(kSilentX) << none << kOrder1001 << QStringList{"Lookup: 0.75"} + hostState
        << QStringList{"The display \"" + kSilentX + "\" did not answer within 2 seconds: the windows run offscreen, unseen"};
    QTest::newRow("Wayland without X")
        << none << std::optional<QString>(QStringLiteral("wayland-77")) << kOrder1001 << QStringList{"Lookup: 0.75"} + hostState
        << QStringList{"No display is set, and the Wayland display \"wayland-77\" cannot be reached: the windows run "
                       "offscreen, unseen"};
    QTest::newRow("Wayland display that never answers")
        << std::optional<QString>(QStringLiteral(":99")) << std::optional<QString>(kSilentWayland) << kOrder1001
        << QStringList{"Lookup: 0.75"} + hostState
        << QStringList{"The display \":99\" cannot be reached, and the Wayland display \"" + kSilentWayland
                       + "\" did not answer within 2 seconds: the windows run offscreen, unseen"};
}

void TestGuest::hostWithoutAUsableDisplay()
{
    QFETCH(std::optional<QString>, sDisplay);
    QFETCH(std::optional<QString>, sWayland);
    QFETCH(QString, sReference);
    QFETCH(QStringList, expectedOutput);
    QFETCH(QStringList, expectedLog);
    QProcessEnvironment environment = fEnv.ProcessEnvironment();
    for (const char *sName : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "TREVALISE_PROMPT_ANSWER", "XDG_RUNTIME_DIR"})
        environment.remove(QString::fromLatin1(sName));
    if (sDisplay)
        environment.insert(QStringLiteral("DISPLAY"), fSilent.Named(*sDisplay));
    if (sWayland)
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), fSilent.Named(*sWayland));
    // the toolkit would take this locale for the whole process
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));

    QProcess host;
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(GUESTHOST_PATH), {fEnv.ConnectionString(), sReference});
    const bool bFinished = host.waitForFinished(30000);
    if (!bFinished) {
        host.kill();
        host.waitForFinished();
    }
    QVERIFY2(bFinished, "the host hung");
    const QString sOutput = QString::fromUtf8(host.readAllStandardOutput());
    const QString sErrors = QString::fromUtf8(host.readAllStandardError());
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    const QStringList lines = sOutput.split(u'\n');
    for (const QString &sLine : expectedOutput)
        QVERIFY2(lines.contains(sLine), qPrintable(sLine + QStringLiteral(" not in:\n") + sOutput + sErrors));
    const QString sLog = LogText();
    for (const QString &sLine : expectedLog)
        QVERIFY2(sLog.contains(fSilent.Named(sLine)), qPrintable(fSilent.Named(sLine) + QStringLiteral(" not in the log:\n") + sLog));
    // the toolkit's own complaints go to the log, not to the host's standard error
    QVERIFY2(!sErrors.contains(QLatin1String("XDG_RUNTIME_DIR")), qPrintable(sErrors));
    QVERIFY2(sLog.contains(QLatin1String("Toolkit warning: QStandardPaths: XDG_RUNTIME_DIR not set")), qPrintable(sLog));
}

void TestGuest::callsFromASecondThreadAreRefused()
{
    TSettleAnswers script;
    TLoadedLibrary library;
    QVERIFY2(library.IsLoaded(), qPrintable(library.LoadError()));
    Stage(library, kOrder1001);
    const QString sErrorBefore = library.LastError();

    double dTax = 0;
    int32_t iItem = 0;
    QString sThreadError;
    std::thread other([&] {
        dTax = library.Lookup(nullptr);
        THostOleStr mug(QStringLiteral("MUG"));
        iItem = library.AddItemExV1(2, mug.get(), mug.get(), 1.0, 1.0, 0, nullptr);
        library.SetConnection(QStringLiteral("Provider=SQLite;Data Source=/elsewhere.db"));
        sThreadError = library.LastError();
    });
    other.join();

    QCOMPARE(dTax, -1.0);
    QCOMPARE(iItem, -1);
    QCOMPARE(sThreadError, QStringLiteral("SetConnectionString was called from another thread"));
    QCOMPARE(library.LastError(), sErrorBefore); // the owner's state is untouched
    QCOMPARE(library.LookupTax(), 0.75);           // the connection string was not replaced
}

void TestGuest::aThreadWithAReusedIdIsNoOwner()
{
    // The owner thread looks up and ends; the system gives the next thread the same id. That thread
    // must be refused at once: admitted, it would wait forever in a window of a thread that is gone.
    QProcess host;
    host.setProcessEnvironment(fEnv.ProcessEnvironment());
    host.start(QStringLiteral(GUESTHOST_PATH), {fEnv.ConnectionString(), kOrder1001, QStringLiteral("reuse-thread")});
    const bool bFinished = host.waitForFinished(30000);
    if (!bFinished) {
        host.kill();
        host.waitForFinished();
    }
    const QString sOutput = QString::fromUtf8(host.readAllStandardOutput() + host.readAllStandardError());
    QVERIFY2(bFinished, qPrintable(QStringLiteral("the host hung:\n") + sOutput));
    // Not its exit status: the toolkit's own teardown at exit fails on objects of the ended thread.
    const QStringList lines = sOutput.split(u'\n');
    for (const QString &sLine : {QStringLiteral("Lookup: 0.75"), QStringLiteral("Second thread has the first one's id: yes"),
                                 QStringLiteral("Second thread lookup: -1"),
                                 QStringLiteral("Second thread error: Lookup was called from another thread")})
        QVERIFY2(lines.contains(sLine), qPrintable(sLine + QStringLiteral(" not in:\n") + sOutput));
}

void TestGuest::callsDuringASettleAreRefused()
{
    TSettleAnswers script; // no prompt is expected; one would be cancelled and listed
    TLoadedLibrary library;
    QVERIFY2(library.IsLoaded(), qPrintable(library.LoadError()));
    Stage(library, kOrder1001);

    // a host timer firing while the lookup's window is open
    double dInnerTax = 0;
    int32_t iInnerItem = 0;
    QString sInnerError;
    bool bFired = false;
    QTimer::singleShot(300, [&] {
        bFired = true;
        dInnerTax = library.LookupTax();
        sInnerError = library.LastError();
        THostOleStr mug(QStringLiteral("MUG"));
        iInnerItem = library.AddItemExV1(2, mug.get(), mug.get(), 1.0, 1.0, 0, nullptr);
    });
    const double dTax = library.LookupTax();

    QVERIFY(bFired);
    QCOMPARE(dInnerTax, -1.0);
    QCOMPARE(iInnerItem, -1);
    QCOMPARE(sInnerError, kBusy);
    QCOMPARE(dTax, 0.75); // the outer lookup ran to its end
    QVERIFY2(script.Unexpected.isEmpty(), qPrintable(script.Unexpected.join(u'\n')));
    QCOMPARE(library.LastError(), kBusy);
    PKestoTransactionRecord record{};
    library.GetTransactionRecord(&record);
    QCOMPARE(FromOleStr(record.ReferenceNumber), kOrder1001);
    OleStrFree(record.XML);
    OleStrFree(record.ReferenceNumber);
}

QTEST_MAIN(TestGuest)
#include "tst_guest.moc"

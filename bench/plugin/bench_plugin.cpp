// What a settle step costs inside the library, measured the way a host calls it (dlopen), against a
// real SQLite RMS database and the local HTTPS web store:
//   - wall time of Lookup minus the window's fixed 1.5 s request delay and minus a bare HTTPS request
//     round trip of the same kind (new connection and TLS handshake, as each lookup makes): the first
//     call of a process without a toolkit (the library starts its own) and warm calls;
//   - resident memory after 1,000 staged transactions and 50 lookups, against after the first lookup.
// Prints figures; asserts nothing. Run build/bin/bench_plugin by hand (scripts/bench.sh runs it too).

#include "tests/plugin/loadedlibrary.h"
#include "tests/plugin/settle_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

#include <cstdio>
#include <dlfcn.h>

namespace {

const QString kReference = QStringLiteral("WEBSTORE2026121401001-Order #1001");
constexpr double kRequestDelayMs = 1500.0;
constexpr int kWarmLookups = 10;
constexpr int kStagedTransactions = 1000;
constexpr int kMemoryLookups = 50;

void Stage(THostExports &e, int iTransaction = 0)
{
    THostOleStr reference(kReference);
    e.ConfigureTransactionExV1(iTransaction, nullptr, 4.95, reference.get(), 2, 0);
    THostOleStr tea(QStringLiteral("TEA-EB-250")), teaText(QStringLiteral("English Breakfast Tea"));
    e.AddItemExV1(1, tea.get(), teaText.get(), 2.5, 3.0, 1, nullptr);
    THostOleStr mug(QStringLiteral("MUG-STN-WHT")), mugText(QStringLiteral("Stoneware Mug"));
    const PKestoPOSItem item{mug.get(), 2, 1.0, 10.0, mugText.get(), 0, nullptr};
    e.AddItem(item);
}

double TimedLookup(THostExports &e)
{
    const unsigned char reserved[1] = {0};
    QElapsedTimer timer;
    timer.start();
    const double dTax = e.Lookup(reserved);
    const double dMs = timer.nsecsElapsed() / 1e6;
    if (dTax != 0.75)
        std::fprintf(stderr, "warning: Lookup returned %g, not 0.75\n", dTax);
    return dMs;
}

long ResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Child mode: a host without a toolkit makes its first Lookup; prints the wall time.
int FirstCall(const char *sConnection)
{
    void *pLibrary = dlopen(TREVALISE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    THostExports e;
    if (!pLibrary || ResolveHostExports(pLibrary, e))
        return 1;
    THostOleStr connection(QString::fromLocal8Bit(sConnection));
    e.SetConnectionString(connection.get());
    Stage(e);
    std::printf("%.3f\n", TimedLookup(e));
    return 0;
}

// A bare round trip of the tax request's kind: fresh connection, TLS handshake, POST, reply.
double BareRoundTripMs(const TSettleEnvironment &env)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(env.CaFile()));
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1:%1/demo.example.test/store/go/tax-settle/").arg(env.Port())));
    request.setSslConfiguration(ssl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/xml"));
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><request version=\"1\" md5hash=\"0\">"
                            "<requesttype>lookup</requesttype><orderxml>" + QByteArray(1500, 'A') +
                            "</orderxml><referencenumber>WEBSTORE2026121401001-Order #1001</referencenumber></request>";
    QNetworkAccessManager manager;
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const double dMs = timer.nsecsElapsed() / 1e6;
    if (reply->error() != QNetworkReply::NoError)
        std::fprintf(stderr, "warning: bare request failed: %s\n", qPrintable(reply->errorString()));
    delete reply;
    return dMs;
}

double Average(const QList<double> &values)
{
    double dSum = 0;
    for (const double d : values)
        dSum += d;
    return values.isEmpty() ? 0 : dSum / values.size();
}

void PrintCost(const char *sWhat, double dLookupMs, double dRoundTripMs, double dTargetMs)
{
    const double dOwn = dLookupMs - kRequestDelayMs - dRoundTripMs;
    std::printf("%-44s Lookup %8.1f ms - delay %6.0f ms - round trip %6.1f ms = library %7.1f ms (target < %.0f ms)\n",
                sWhat, dLookupMs, kRequestDelayMs, dRoundTripMs, dOwn, dTargetMs);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--first-call") == 0)
        return FirstCall(argv[2]);

    const bool bDisplay = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!bDisplay && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TSettleEnvironment env;
    QString sError;
    if (!env.Start(QStringLiteral("[]"), sError)) {
        std::fprintf(stderr, "bench_plugin: %s\n", qPrintable(sError));
        return 1;
    }

    // First call of a process whose host has no toolkit: the library starts its own.
    QProcess child;
    QProcessEnvironment childEnvironment = env.ProcessEnvironment();
    childEnvironment.remove(QStringLiteral("DISPLAY"));
    childEnvironment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    childEnvironment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    child.setProcessEnvironment(childEnvironment);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-call"), env.ConnectionString()});
    child.waitForFinished(120000);
    const double dFirstMs = QString::fromLatin1(child.readAllStandardOutput()).trimmed().toDouble();

    TLoadedLibrary lib;
    if (!lib.IsLoaded()) {
        std::fprintf(stderr, "bench_plugin: %s\n", qPrintable(lib.LoadError()));
        return 1;
    }
    lib.SetConnection(env.ConnectionString());
    Stage(lib);
    const double dFirstInHostMs = TimedLookup(lib);
    const long iRssAfterFirst = ResidentKiB();

    QList<double> warm, roundTrips;
    BareRoundTripMs(env); // the first one pays for loading the TLS backend
    for (int i = 0; i < kWarmLookups; ++i) {
        warm << TimedLookup(lib);
        roundTrips << BareRoundTripMs(env);
    }
    const double dRoundTrip = Average(roundTrips);

    std::printf("TrevaliseCommerce settle step cost (tax lookup against the local web store)\n");
    PrintCost("first call, library starts the toolkit", dFirstMs, dRoundTrip, 300);
    PrintCost("first call in a host with a toolkit", dFirstInHostMs, dRoundTrip, 300);
    PrintCost(qPrintable(QStringLiteral("warm, average of %1").arg(kWarmLookups)), Average(warm), dRoundTrip, 50);

    for (int i = 0; i < kStagedTransactions; ++i)
        Stage(lib, i);
    for (int i = 0; i < kMemoryLookups; ++i) {
        Stage(lib);
        TimedLookup(lib);
    }
    const long iRssAfter = ResidentKiB();
    std::printf("resident memory after the first lookup %ld KiB, after %d staged transactions and %d more lookups "
                "%ld KiB: growth %ld KiB (target < 2048 KiB)\n",
                iRssAfterFirst, kStagedTransactions, kMemoryLookups, iRssAfter, iRssAfter - iRssAfterFirst);
    return 0;
}

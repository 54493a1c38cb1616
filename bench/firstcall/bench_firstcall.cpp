// First-call cost of a tax lookup, measured as a host sees it: the wall time of a whole poshost
// process that loads the library and makes one Lookup, minus the progress window's fixed 1.5 s
// request delay. Next to it, the same process that only stages the transaction (library load and
// staging, no lookup), and warm lookups of a host that keeps the library loaded.
//
//   bench_firstcall [RUNS]     (default 5; medians are printed)
//
// "without an extra CA file" removes the ExtraCACertificates setting: the test store's certificate
// is then not trusted, the lookup stops at the certificate check (-1, the prompt answered Cancel),
// which is the whole trust set-up and handshake without the extra roots.
// Prints figures; asserts nothing.

#include "tests/plugin/loadedlibrary.h"
#include "tests/plugin/settle_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

const QString kReference = QStringLiteral("WEBSTORE2026121401001-Order #1001");
constexpr double kRequestDelayMs = 1500.0;
constexpr int kWarmLookups = 10;

double Median(QList<double> lstValues)
{
    if (lstValues.isEmpty())
        return 0;
    std::sort(lstValues.begin(), lstValues.end());
    return lstValues.at(lstValues.size() / 2);
}

struct THostRun {
    double dWallMs = 0;
    QString sLookupLine; // "Lookup: ..." as poshost printed it
};

THostRun RunHost(const TSettleEnvironment &env, bool bLookup)
{
    QStringList lstArgs{QStringLiteral("--connection"), env.ConnectionString(), QStringLiteral("--reference"), kReference,
                        QStringLiteral("--shipping"), QStringLiteral("4.95"), QStringLiteral("--item"),
                        QStringLiteral("TEA-EB-250|1|3|2.5|English Breakfast Tea|1"), QStringLiteral("--item"),
                        QStringLiteral("MUG-STN-WHT|2|1|10|Stoneware Mug|0")};
    if (bLookup)
        lstArgs << QStringLiteral("lookup");
    QProcess Host;
    QProcessEnvironment Environment = env.ProcessEnvironment();
    Environment.remove(QStringLiteral("DISPLAY"));
    Environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Environment.insert(QStringLiteral("TREVALISE_PROMPT_ANSWER"), QStringLiteral("cancel"));
    Host.setProcessEnvironment(Environment);
    QElapsedTimer Timer;
    Timer.start();
    Host.start(QStringLiteral(POSHOST_PATH), lstArgs);
    Host.waitForFinished(120000);
    THostRun Run;
    Run.dWallMs = double(Timer.nsecsElapsed()) / 1e6;
    for (const QString &sLine : QString::fromUtf8(Host.readAllStandardOutput()).split(u'\n'))
        if (sLine.startsWith(QLatin1String("Lookup: ")))
            Run.sLookupLine = sLine;
    return Run;
}

// Median whole-process time of iRuns host processes; the lookup line of the last one in sLookupLine.
double MedianHostMs(const TSettleEnvironment &env, bool bLookup, int iRuns, QString &sLookupLine)
{
    QList<double> lstMs;
    for (int i = 0; i < iRuns; ++i) {
        const THostRun Run = RunHost(env, bLookup);
        lstMs << Run.dWallMs;
        sLookupLine = Run.sLookupLine;
    }
    return Median(lstMs);
}

// The machine hive without its ExtraCACertificates line; returns the original text to restore.
QByteArray DropExtraCA(const QString &sHiveFile)
{
    QFile Hive(sHiveFile);
    if (!Hive.open(QIODevice::ReadOnly))
        return {};
    const QByteArray Original = Hive.readAll();
    Hive.close();
    QByteArray Without;
    for (const QByteArray &Line : Original.split('\n'))
        if (!Line.startsWith("\"ExtraCACertificates\""))
            Without += Line + '\n';
    Without.chop(1);
    if (Hive.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Hive.write(Without);
    return Original;
}

void Restore(const QString &sHiveFile, const QByteArray &Original)
{
    QFile Hive(sHiveFile);
    if (Hive.open(QIODevice::WriteOnly | QIODevice::Truncate))
        Hive.write(Original);
}

void StageInHost(THostExports &e)
{
    THostOleStr reference(kReference);
    e.ConfigureTransactionExV1(0, nullptr, 4.95, reference.get(), 2, 0);
    THostOleStr tea(QStringLiteral("TEA-EB-250")), teaText(QStringLiteral("English Breakfast Tea"));
    e.AddItemExV1(1, tea.get(), teaText.get(), 2.5, 3.0, 1, nullptr);
    THostOleStr mug(QStringLiteral("MUG-STN-WHT")), mugText(QStringLiteral("Stoneware Mug"));
    e.AddItemExV1(2, mug.get(), mugText.get(), 10.0, 1.0, 0, nullptr);
}

double WarmLookupMs(TLoadedLibrary &lib)
{
    const unsigned char reserved[1] = {0};
    StageInHost(lib);
    QElapsedTimer Timer;
    Timer.start();
    lib.Lookup(reserved);
    return double(Timer.nsecsElapsed()) / 1e6 - kRequestDelayMs;
}

void PrintLine(const char *sWhat, double dMs, const QString &sLookupLine, const char *sTarget)
{
    std::printf("%-52s %8.1f ms  %-16s %s\n", sWhat, dMs, qPrintable(sLookupLine), sTarget);
}

} // namespace

int main(int argc, char **argv)
{
    const int iRuns = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TSettleEnvironment env;
    QString sError;
    if (!env.Start(QStringLiteral("[]"), sError)) {
        std::fprintf(stderr, "bench_firstcall: %s\n", qPrintable(sError));
        return 1;
    }
    const QString sHiveFile = env.Path(QStringLiteral("registry/machine.reg"));

    QString sLine;
    RunHost(env, true); // fills the file cache, as on a till that has run before
    const double dStageOnly = MedianHostMs(env, false, iRuns, sLine);
    const double dWithCA = MedianHostMs(env, true, iRuns, sLine) - kRequestDelayMs;
    const QString sWithCALine = sLine;
    const QByteArray Original = DropExtraCA(sHiveFile);
    const double dWithoutCA = MedianHostMs(env, true, iRuns, sLine) - kRequestDelayMs;
    const QString sWithoutCALine = sLine;
    Restore(sHiveFile, Original);

    TLoadedLibrary lib;
    if (!lib.IsLoaded()) {
        std::fprintf(stderr, "bench_firstcall: %s\n", qPrintable(lib.LoadError()));
        return 1;
    }
    lib.SetConnection(env.ConnectionString());
    WarmLookupMs(lib); // the first lookup of this host
    QList<double> lstWarm;
    for (int i = 0; i < kWarmLookups; ++i)
        lstWarm << WarmLookupMs(lib);

    std::printf("First tax lookup of a host process (poshost, whole process), median of %d runs\n", iRuns);
    PrintLine("host process staging only (load, stage, no lookup)", dStageOnly, QString(), "");
    PrintLine("one lookup, extra CA file set, minus 1.5 s delay", dWithCA, sWithCALine, "(target < 100 ms)");
    PrintLine("one lookup, no extra CA file, minus 1.5 s delay", dWithoutCA, sWithoutCALine, "(target < 100 ms)");
    PrintLine(qPrintable(QStringLiteral("warm lookup in a host, median of %1, minus 1.5 s delay").arg(kWarmLookups)),
              Median(lstWarm), QString(), "(target < 30 ms)");
    std::printf("note: the window's request delay is a coarse timer, which may fire up to 5%% (75 ms) early: figures "
                "minus 1.5 s can read that much low, a warm one even below zero\n");
    return 0;
}

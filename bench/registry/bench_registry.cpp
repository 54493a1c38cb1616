// What reading a large user hive costs: 20,000 keys with two values each, read once from the file
// (first read of the process) and again while the file is unchanged; then one write and the read
// after it. Target: the first read under 100 ms. Prints figures; asserts nothing.

#include "platform/core/registry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kKeys = 20000;
constexpr int kWarmReads = 100;

QByteArray LargeHive()
{
    QByteArray text = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (int i = 0; i < kKeys; ++i) {
        text += "[HKEY_CURRENT_USER\\Software\\Trevalise Limited\\Bench\\Key " + QByteArray::number(i) + "]\r\n";
        text += "\"Database\"=\"Provider=SQLite;Data Source=/var/lib/rms/" + QByteArray::number(i) + ".db\"\r\n";
        text += "\"Count\"=dword:" + QByteArray::number(i, 16).rightJustified(8, '0') + "\r\n\r\n";
    }
    return text;
}

double Milliseconds(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// CPU time of this process: on a loaded machine the wall time says more about the neighbours.
double CpuMilliseconds()
{
    timespec ts {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

QString ReadLastKey()
{
    TRegistry registry(HKEY_CURRENT_USER);
    if (!registry.OpenKeyReadOnly(QStringLiteral("Software\\Trevalise Limited\\Bench\\Key %1").arg(kKeys - 1)))
        return QString();
    return registry.ReadString(QStringLiteral("Database"));
}

} // namespace

int main()
{
    QTemporaryDir dir;
    qputenv("TREVALISE_REGISTRY_DIR", dir.path().toUtf8());
    QFile file(dir.filePath(QStringLiteral("user.reg")));
    if (!file.open(QIODevice::WriteOnly) || file.write(LargeHive()) < 0) {
        std::fprintf(stderr, "cannot write the hive in %s\n", qPrintable(dir.path()));
        return 1;
    }
    file.close();
    std::printf("hive: %d keys, %lld bytes\n", kKeys, static_cast<long long>(file.size()));

    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = CpuMilliseconds();
    const QString first = ReadLastKey();
    std::printf("first read (parse):        %8.2f ms wall, %.2f ms CPU  (target < 100 ms)%s\n", Milliseconds(timer),
                CpuMilliseconds() - cpuBefore, first.isEmpty() ? "  VALUE MISSING" : "");

    timer.restart();
    for (int i = 0; i < kWarmReads; ++i)
        ReadLastKey();
    std::printf("read, file unchanged:      %8.3f ms each\n", Milliseconds(timer) / kWarmReads);

    // another program replaces the file: parsed again, now with a warm heap
    const QByteArray changed = LargeHive() + "\r\n";
    QFile again(dir.filePath(QStringLiteral("user.reg")));
    if (again.open(QIODevice::WriteOnly | QIODevice::Truncate))
        again.write(changed);
    again.close();
    timer.restart();
    const double cpuAgain = CpuMilliseconds();
    ReadLastKey();
    std::printf("read after an outside change: %8.2f ms wall, %.2f ms CPU\n", Milliseconds(timer), CpuMilliseconds() - cpuAgain);

    timer.restart();
    TRegistry writer(HKEY_CURRENT_USER);
    writer.OpenKey(QStringLiteral("Software\\Trevalise Limited\\Bench\\Key 0"), false);
    writer.WriteString(QStringLiteral("Database"), QStringLiteral("changed"));
    std::printf("one write (lock, write, sync): %8.2f ms\n", Milliseconds(timer));

    timer.restart();
    ReadLastKey();
    std::printf("read after own write:      %8.3f ms\n", Milliseconds(timer));
    return 0;
}

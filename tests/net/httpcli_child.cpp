// Runs one THttpCli POST in a process of its own, so that a test can read that process's peak memory.
//
//   httpcli_child URL REQUEST_TIMEOUT_MS
//
// Prints "code <error code>", "text <raised text>" and "peak <VmHWM in KiB>", one per line.
#include "platform/core/errors.h"
#include "platform/net/httpcli.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

qint64 PeakResidentKiB()
{
    QFile fStatus(QStringLiteral("/proc/self/status"));
    if (!fStatus.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &Line : fStatus.readAll().split('\n'))
        if (Line.startsWith("VmHWM:"))
            return Line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: httpcli_child URL REQUEST_TIMEOUT_MS\n");
        return 2;
    }
    THttpCli Client;
    Client.SetURL(QString::fromLocal8Bit(argv[1]));
    Client.SetRequestTimeoutMs(QByteArray(argv[2]).toInt());
    Client.SendStream()->write("<request><requesttype>capture</requesttype></request>");
    QString sRaised;
    try {
        Client.Post();
    } catch (const Exception &Error) {
        sRaised = Error.Message();
    }
    std::printf("code %d\ntext %s\npeak %lld\n", Client.LastErrorCode(), qPrintable(sRaised), PeakResidentKiB());
    return 0;
}

#include "debugout.h"

#include <syslog.h>

namespace {
std::function<void(const QString &)> &Sink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}
} // namespace

void OutputDebugString(const QString &sMessage)
{
    if (Sink()) {
        Sink()(sMessage);
        return;
    }
    const QByteArray text = sMessage.toUtf8();
    ::syslog(LOG_USER | LOG_DEBUG, "%s", text.constData());
}

void SetDebugOutputSink(std::function<void(const QString &)> sink)
{
    Sink() = std::move(sink);
}

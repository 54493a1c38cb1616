/*
 * Passes a debug message to the installed sink or, without one, to the destination the environment
 * names at that moment. The sink is asked first in both public queries, so DebugOutputEnabled and
 * OutputDebugString agree.
 */
#include "debugout.h"

#include <cstdio>
#include <syslog.h>

namespace {

enum class TDebugOutput { Off, StandardError, SystemLog };

std::function<void(const QString &)> &Sink()
{
    // Built on first use, so a message sent while other static objects are still being set up
    // finds a valid, empty sink.
    static std::function<void(const QString &)> sink;
    return sink;
}

// Read on every message, so a host or a test can switch it while running.
TDebugOutput ChosenOutput()
{
    // Blanks and case do not matter: " Syslog " selects the system log.
    const QString sChoice = qEnvironmentVariable("TREVALISE_DEBUG_OUTPUT").trimmed().toLower();
    if (sChoice == u"stderr")
        return TDebugOutput::StandardError;
    if (sChoice == u"syslog")
        return TDebugOutput::SystemLog;
    return TDebugOutput::Off;
}

} // namespace

bool DebugOutputEnabled()
{
    return Sink() || ChosenOutput() != TDebugOutput::Off;
}

void OutputDebugString(const QString &sMessage)
{
    if (Sink()) {
        Sink()(sMessage);
        return;
    }
    const TDebugOutput output = ChosenOutput();
    if (output == TDebugOutput::Off)
        return;
    // Converted only once a destination is known, so switched-off output costs no conversion.
    const QByteArray text = sMessage.toUtf8();
    if (output == TDebugOutput::StandardError)
        std::fprintf(stderr, "%s\n", text.constData());
    else
        ::syslog(LOG_USER | LOG_DEBUG, "%s", text.constData()); // the connection is opened once and kept
}

void SetDebugOutputSink(std::function<void(const QString &)> sink)
{
    Sink() = std::move(sink);
}

#include "debugout.h"

#include "debugchannel.h"

#include <cstdio>

namespace {

enum class TDebugOutput { Off, StandardError, SystemChannel };

std::function<void(const QString &)> &Sink()
{
    // Built on first use, so a message sent while other static objects are still being set up
    // finds a valid, empty sink.
    static std::function<void(const QString &)> sink;
    return sink;
}

// Read on every message, so a host or a test can switch it while running. "syslog" and "debugger"
// both name the system's own channel, so that scripts written for either system work on both.
TDebugOutput ChosenOutput()
{
    const QString sChoice = qEnvironmentVariable("TREVALISE_DEBUG_OUTPUT").trimmed().toLower();
    if (sChoice == u"stderr")
        return TDebugOutput::StandardError;
    if (sChoice == u"syslog" || sChoice == u"debugger")
        return TDebugOutput::SystemChannel;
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
    if (output == TDebugOutput::StandardError)
        std::fprintf(stderr, "%s\n", sMessage.toUtf8().constData());
    else
        WriteToSystemDebugChannel(sMessage);
}

void SetDebugOutputSink(std::function<void(const QString &)> sink)
{
    Sink() = std::move(sink);
}

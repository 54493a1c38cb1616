// <windows.h> comes first on purpose: it defines OutputDebugString as a macro, the name of the
// project's own function. The system function is called by its wide name and the macro dropped
// before debugout.h is read.
#include <windows.h>

#undef OutputDebugString

#include "debugout.h"

#include <cstdio>

namespace {

enum class TDebugOutput { Off, StandardError, Debugger };

std::function<void(const QString &)> &Sink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}

// Read on every message, so a host or a test can switch it while running. "syslog" names the
// system's debug channel in scripts written for both systems: here that is the debugger.
TDebugOutput ChosenOutput()
{
    const QString sChoice = qEnvironmentVariable("TREVALISE_DEBUG_OUTPUT").trimmed().toLower();
    if (sChoice == u"stderr")
        return TDebugOutput::StandardError;
    if (sChoice == u"debugger" || sChoice == u"syslog")
        return TDebugOutput::Debugger;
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
        ::OutputDebugStringW(reinterpret_cast<const wchar_t *>(sMessage.utf16()));
}

void SetDebugOutputSink(std::function<void(const QString &)> sink)
{
    Sink() = std::move(sink);
}

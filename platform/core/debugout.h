#pragma once

#include <QString>
#include <functional>

// The system debugger output. Debug lines can hold customer data, so they go nowhere unless the
// environment asks for it: TREVALISE_DEBUG_OUTPUT=stderr (standard error), or =syslog or =debugger
// (the system's own channel: the system log at debug priority on Linux, the debugger channel,
// OutputDebugStringW, on Windows). Any other value, or none, is off.
void OutputDebugString(const QString &sMessage);

// True when OutputDebugString sends its messages somewhere (a sink or the chosen destination).
bool DebugOutputEnabled();

// Tests observe what reaches the debugger output by installing a sink: while one is installed it
// takes every message, whatever the environment says (an empty function restores the above).
void SetDebugOutputSink(std::function<void(const QString &)> sink);

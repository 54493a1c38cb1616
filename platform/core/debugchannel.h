#pragma once

#include <QString>

// The system's own channel for debug lines, one file per system: the system log at debug priority
// on Linux, the debugger (OutputDebugStringW) on Windows. Only debugout.cpp writes to it.
void WriteToSystemDebugChannel(const QString &sMessage);

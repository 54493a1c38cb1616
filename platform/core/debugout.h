#pragma once

#include <QString>
#include <functional>

// Stands in for the system debugger output: messages go to the system log at debug priority.
void OutputDebugString(const QString &sMessage);

// Tests observe what reaches the debugger output by installing a sink (an empty function restores
// the system log).
void SetDebugOutputSink(std::function<void(const QString &)> sink);

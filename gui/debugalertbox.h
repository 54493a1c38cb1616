#pragma once

#include <QString>

// The logger's alert as the programs show it: a "Debug Alert" box with the message and OK, modal,
// shown only where there is a widget application (a console host gets no box). Install it with
// SetDebugAlertSink(ShowDebugAlertBox).
void ShowDebugAlertBox(const QString &sMessage);

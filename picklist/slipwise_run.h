#pragma once

#include "picklist/slipwise_options.h"

// Runs Slipwise as its command line asks (a QApplication must exist) and gives the exit status:
// 0 done, 1 an order or the run failed, 3 the user cancelled the connection wizard. Failures of a
// batch run, and a cancelled wizard, are named on stderr, one line each.
int RunSlipwiseProgram(const TSlipwiseOptions &options);

// Names a command line that cannot be run on stderr ("Slipwise: ..."), for exit status 2.
void ReportUsageError(const QString &sMessage);

// Slipwise: prints the A4 packing list of web orders, named by their Exchange IDs.
//   Slipwise [-pdf=FILE | -printer=QUEUE [-copies=N]] [-picklist] [-debug] [-configuredb] ID...
// Switches and order numbers may come in any order. Exit status: 0 done, 1 an order or the whole
// run failed (named on stderr in batch runs), 2 the command line is wrong (or names no order), 3 the
// user cancelled the database connection wizard (nothing was tried, nothing printed).

#include "common/unit_debugger.h"
#include "gui/debugalertbox.h"
#include "picklist/slipwise_options.h"
#include "picklist/slipwise_run.h"
#include "platform/core/cmdline.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Slipwise"));
    QApplication::setApplicationDisplayName(QStringLiteral("Packing List"));
    SetDebugAlertSink(ShowDebugAlertBox);

    const TSlipwiseOptions options = ParseSlipwiseArguments(ProcessArguments());
    if (!options.UsageError.isEmpty()) {
        ReportUsageError(options.UsageError);
        return 2;
    }
    return RunSlipwiseProgram(options);
}

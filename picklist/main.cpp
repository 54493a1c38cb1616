// Slipwise: prints the A4 packing list of web orders, named by their Exchange IDs.
//   Slipwise [-pdf=FILE | -printer=QUEUE [-copies=N]] [-picklist] [-debug] [-configuredb] ID...
// Switches and order numbers may come in any order. Exit status: 0 done, 1 an order or the whole
// run failed (named on stderr in batch runs), 2 the command line is wrong.

#include "common/shellfolders.h"
#include "common/unit_debugger.h"
#include "gui/debugalertbox.h"
#include "picklist/form_a4picklist.h"
#include "picklist/slipwise_options.h"
#include "platform/core/cmdline.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <memory>

namespace {

void ReportBatchFailure(const QString &sMessage)
{
    std::fprintf(stderr, "Slipwise: %s\n", qPrintable(QString(sMessage).replace(u'\n', u' ')));
}

// What the toolkit's top-level handler does with an error nobody caught: show its message.
void ShowUnhandledError(const QString &sMessage, bool bBatch)
{
    if (bBatch) {
        ReportBatchFailure(sMessage);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Packing List"), sMessage, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("msgError"));
    box.exec();
}

QString ErrorText(const std::exception &error)
{
    if (const auto *exception = dynamic_cast<const Exception *>(&error))
        return exception->Message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Slipwise"));
    QApplication::setApplicationDisplayName(QStringLiteral("Packing List"));
    SetDebugAlertSink(ShowDebugAlertBox);

    const TSlipwiseOptions options = ParseSlipwiseArguments(ProcessArguments());
    if (!options.UsageError.isEmpty()) {
        ReportBatchFailure(options.UsageError);
        return 2;
    }
    const bool bBatch = options.Batch();

    // The form holds the logger without owning it, so it goes first.
    std::unique_ptr<TwejAppDebugger> debugger;
    auto form = std::make_unique<TfrmA4PickList>();
    int iExitCode = 0;
    QString sUnhandled;
    try {
        form->raise();
        const QString sLogPath = GetSpecialFolderPath(CSIDL_DESKTOP) + QStringLiteral("/VYN_Debug.log");
        debugger = std::make_unique<TwejAppDebugger>(QStringLiteral("CSF10"), sLogPath, false);
        form->SetDebugger(debugger.get());
        form->Log(QStringLiteral("Setting Session.."));
        form->SetPdfOutput(options.PdfFile);
        if (options.PrintToQueue)
            form->SetPrinterOutput(options.PrinterQueue, options.Copies);
        form->SetPickListFirst(options.PickList);
        form->printA4Picklists(options.Orders);
        const QStringList failures = form->FailureMessages();
        if (!failures.isEmpty()) {
            if (bBatch)
                for (const QString &sFailure : failures)
                    ReportBatchFailure(sFailure);
            iExitCode = 1;
        }
    } catch (const std::exception &error) {
        sUnhandled = ErrorText(error);
        iExitCode = 1;
    }
    form.reset();
    debugger.reset();
    if (!sUnhandled.isEmpty())
        ShowUnhandledError(sUnhandled, bBatch);
    return iExitCode;
}

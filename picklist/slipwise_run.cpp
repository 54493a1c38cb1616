// The whole run of Slipwise once its command line is read: the program's main() minus the toolkit.
#include "picklist/slipwise_run.h"

#include "common/shellfolders.h"
#include "common/unit_debugger.h"
#include "picklist/form_a4picklist.h"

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

void ReportUsageError(const QString &sMessage)
{
    ReportBatchFailure(sMessage);
}

int RunSlipwiseProgram(const TSlipwiseOptions &options)
{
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
        if (form->Cancelled()) {
            ReportBatchFailure(QStringLiteral("cancelled: no database connection was set up, so nothing was tried "
                                              "and nothing was printed (start Slipwise again to set one up)"));
            iExitCode = 3;
        }
        // A print queue takes the job without a word: the run says which queue has it.
        if (options.PrintToQueue && !form->RvSystem1->LastOutputNote().isEmpty())
            std::printf("Slipwise: %s\n", qPrintable(form->RvSystem1->LastOutputNote()));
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

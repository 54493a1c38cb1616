/*
 * Takes a batch of reports to the preview, a printer or a PDF file, as the settings or the setup
 * dialog say. Both ways of printing, straight from Execute and through the print dialog of the
 * preview, meet in PrintPages. A finished print or file then goes through OutputDone, which stores
 * the note shown to the user and calls the handler. A cancel comes back as false, while errors are
 * thrown as ERvReportError.
 */
#include "report/rvsystem.h"

#include "report/rvdialogs.h"
#include "report/rvpaper.h"
#include "report/rvpreview.h"
#include "report/rvprintservice.h"

#include <QDir>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

TRvSystem::TRvSystem(QObject *owner) : QObject(owner) {}

// Returns an empty string when the printer is known, or else a message for the user. An empty name
// asks for the default printer. Whether the queue takes jobs is not tested here.
QString TRvSystem::PrinterProblem(const QString &sPrinterName)
{
    const QPrinterInfo info = sPrinterName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(sPrinterName);
    if (!info.isNull())
        return {};
    return sPrinterName.isEmpty() ? QStringLiteral("No printer is installed; choose the preview or a PDF file instead")
                                  : QStringLiteral("The printer \"%1\" is not available").arg(sPrinterName);
}

QPageLayout::Orientation TRvSystem::PageOrientation() const
{
    return SystemPrinter.Orientation == poLandScape ? QPageLayout::Landscape : QPageLayout::Portrait;
}

// Runs work with the status window, or directly when soShowStatus is off. In that case progress is
// an empty function, so work must test it before a call, and the user cannot cancel.
bool TRvSystem::RunWithStatus(const QString &sFormat, QWidget *parent,
                              const std::function<bool(const TRvProgress &)> &work)
{
    if (!SystemOptions.testFlag(soShowStatus))
        return work(TRvProgress());
    TRvStatusDialog status(TitleStatus, sFormat, parent);
    return status.Run(work);
}

QString TRvSystem::TitleFor(const QString &sReportName) const
{
    if (!DocumentTitle.isEmpty())
        return DocumentTitle;
    return SystemPrinter.Title.isEmpty() ? sReportName : SystemPrinter.Title;
}

// Wraps one report in a batch of its own.
bool TRvSystem::Execute(TRvReportRenderer &renderer)
{
    TRvReportBatch batch(renderer.PageLayout(), renderer.ReportName());
    batch.Add(renderer.ReportName(), renderer);
    const bool bDone = Execute(batch);
    // A batch collects the errors of its parts instead of throwing. With a single report the error
    // has to reach the caller, even where the batch call returned true because there was nothing
    // to show.
    if (!batch.Failures().isEmpty())
        throw ERvReportError(batch.Failures().constFirst().Message);
    return bDone;
}

bool TRvSystem::Execute(TRvReportBatch &batch)
{
    // Local copies, so that destination, printer, copies and file name chosen in the dialog hold
    // for this run only. LeadingPart is the exception and is written back to the settings.
    TReportDest dest = DefaultDest;
    QString sPrinterName = SystemPrinter.PrinterName;
    int iCopies = SystemPrinter.Copies;
    QString sFileName = OutputFileName;
    if (SystemSetups.testFlag(ssAllowSetup)) {
        TRvSetupDialog setup(*this);
        setup.SetReportPage(batch.PageLayout());
        if (setup.exec() != QDialog::Accepted)
            return false;
        dest = setup.Destination();
        sPrinterName = setup.PrinterName();
        iCopies = setup.Copies();
        sFileName = setup.FileName();
        LeadingPart = setup.LeadingPart();
    }
    // Tested after the dialog, so it covers a name from the settings as well as one left empty
    // there.
    if (dest == rdFile && sFileName.isEmpty())
        throw ERvReportError(QStringLiteral("No file name was given for the PDF output"));

    switch (dest) {
    case rdPreview: {
        // A batch that is already prepared goes straight to the preview without reading its data
        // again.
        if (!batch.Prepared() &&
            !RunWithStatus(SystemFiler.StatusFormat, nullptr,
                           [&batch](const TRvProgress &progress) { return batch.Prepare(progress); }))
            return false;
        if (batch.PageCount() == 0)
            return true; // every part failed: nothing to show
        // The preview prints through this callback and gets the note to show, or an empty string
        // when nothing was printed.
        TRvPreviewDialog preview(batch, *this, [this](TRvReportBatch &printed, QWidget *parent, int iPage) {
            return PrintWithDialog(printed, parent, iPage) ? fLastOutputNote : QString();
        });
        preview.exec();
        return true;
    }
    case rdPrinter: {
        const QString sProblem = PrinterProblem(sPrinterName);
        // Checked before the QPrinter is made, so a missing printer ends in a clear message.
        if (!sProblem.isEmpty())
            throw ERvReportError(sProblem);
        const QPrinterInfo info = sPrinterName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(sPrinterName);
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setCopyCount(qMax(1, iCopies));
        // OutputDone runs only after a successful print, and it sets the fLastOutputNote that the
        // message box below shows.
        const bool bPrinted = PrintTo(batch, printer) && OutputDone(rdPrinter, printer.printerName());
        // Whoever chose the printer in Output Options is told which queue has the job.
        if (bPrinted && SystemSetups.testFlag(ssAllowSetup)) {
            QMessageBox box(QMessageBox::Information, TitleSetup, fLastOutputNote + u'.', QMessageBox::Ok);
            box.setObjectName(QStringLiteral("msgPrinted"));
            box.exec();
        }
        return bPrinted;
    }
    case rdFile: {
        // Cancelling the status window makes this false, which skips both OutputDone and the
        // message.
        const bool bWritten = RunWithStatus(SystemFiler.StatusFormat, nullptr, [this, &batch, &sFileName](const TRvProgress &progress) {
            return batch.WritePdf(sFileName, TitleFor(batch.Title()), progress);
        }) && OutputDone(rdFile, sFileName);
        // Whoever chose the file in Output Options is told where it went.
        if (bWritten && SystemSetups.testFlag(ssAllowSetup)) {
            QMessageBox box(QMessageBox::Information, TitleSetup,
                            tr("The PDF file was written to \"%1\".").arg(QDir::toNativeSeparators(sFileName)), QMessageBox::Ok);
            box.setObjectName(QStringLiteral("msgPdfWritten"));
            box.exec();
        }
        return bWritten;
    }
    }
    return false;
}

// Does for a printer set up by the caller what Execute does for one report: a batch of one, with
// its first failure thrown.
bool TRvSystem::PrintTo(TRvReportRenderer &renderer, QPrinter &printer, QWidget *statusParent)
{
    TRvReportBatch batch(renderer.PageLayout(), renderer.ReportName());
    batch.Add(renderer.ReportName(), renderer);
    const bool bDone = PrintTo(batch, printer, statusParent);
    if (!batch.Failures().isEmpty())
        throw ERvReportError(batch.Failures().constFirst().Message);
    return bDone;
}

bool TRvSystem::PrintTo(TRvReportBatch &batch, QPrinter &printer, QWidget *statusParent)
{
    // From page 0 to -1 stands for the whole batch.
    return PrintPages(batch, printer, 0, -1, statusParent);
}

// Page numbers count from 0 and a last page of -1 means up to the end. An invalid paper means that
// none was chosen.
bool TRvSystem::PrintPages(TRvReportBatch &batch, QPrinter &printer, int iFirstPage, int iLastPage, QWidget *statusParent,
                           const QPageSize &paper)
{
    if (!printer.isValid())
        throw ERvReportError(QStringLiteral("The printer \"%1\" is not available").arg(printer.printerName()));
    // The paper follows the printer: a Letter queue gets Letter, never the template's A4 that it
    // would stop and ask for.
    const QPageSize report = batch.PageLayout().pageSize();
    // A paper chosen by the user goes first, then the report's own page for a PDF, and last the
    // paper of the queue.
    const QPageSize used = paper.isValid()                                 ? paper
                           : printer.outputFormat() == QPrinter::PdfFormat ? report // a PDF file keeps the report's page
                                                                           : PrinterPaper(printer.printerName(), report);
    TRvPlacement placement = FitPagesToPrinter(printer, batch.PageLayout(), used);
    // The percentages work on top of the fitted scale: 90 makes the page nine tenths of its fitted
    // size.
    placement.ScaleX *= SystemPrinter.ScaleX / 100.0;
    placement.ScaleY *= SystemPrinter.ScaleY / 100.0;
    placement.FirstPage = iFirstPage;
    placement.LastPage = iLastPage;
    printer.setDocName(TitleFor(batch.Title()));
    // Copies the driver cannot make itself are made by painting the pages again.
    const int iCopies = printer.supportsMultipleCopies() ? 1 : printer.copyCount();
    if (!RunWithStatus(SystemPrinter.StatusFormat, statusParent,
                       [&](const TRvProgress &progress) { return batch.RenderAll(printer, progress, placement, iCopies); }))
        return false;
    // A job the queue refused (not accepting jobs, say) did not print: it is no output.
    const QString sRefused = printer.outputFormat() == QPrinter::NativeFormat ? RefusedPrintJob() : QString();
    // An empty text means there is no refusal to report; output that is not in the native format
    // gets one without asking.
    if (!sRefused.isEmpty())
        throw ERvReportError(QStringLiteral("The printer \"%1\" did not take the job: %2").arg(printer.printerName(), sRefused));
    return true;
}

// The batch must be prepared already, since its page count sets the limits of the dialog.
// iCurrentPage counts from 0, and a negative value takes the choice of the current page away.
bool TRvSystem::PrintWithDialog(TRvReportBatch &batch, QWidget *parent, int iCurrentPage)
{
    QPrinter printer(QPrinter::HighResolution);
    const QPageSize offered = PrinterPaper(printer.printerName(), batch.PageLayout().pageSize());
    // The returned placement is not used, because PrintPages fits the pages again for the printer
    // and paper finally chosen.
    FitPagesToPrinter(printer, batch.PageLayout(), offered);
    printer.setDocName(TitleFor(batch.Title()));
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("dlgPrint"));
    // PDF files are made through Output Options, under one default name and folder.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    const int iPages = batch.PageCount();
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, iPages > 1);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, iPages > 1 && iCurrentPage >= 0);
    // The dialog counts pages from 1. The qMax keeps the range valid for an empty batch.
    dialog.setMinMax(1, qMax(1, iPages));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    int iFirst = 0;
    int iLast = -1;
    // Pages 3 to 5 in the dialog become 2 to 4 here. A fromPage of 0 means that no range was
    // entered, so everything is printed.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        iFirst = printer.fromPage() - 1;
        iLast = qMax(iFirst, printer.toPage() - 1);
    } else if (printer.printRange() == QPrinter::CurrentPage && iCurrentPage >= 0) {
        iFirst = iLast = iCurrentPage;
    }
    // Paper chosen in the dialog's properties is kept; otherwise the queue chosen brings its own.
    const QPageSize chosen = printer.pageLayout().pageSize();
    // Paper equal to what was offered counts as not chosen and is passed on as an invalid size, so
    // PrintPages looks it up for the selected queue.
    const QPageSize paper = chosen.isEquivalentTo(offered) ? QPageSize() : chosen;
    return PrintPages(batch, printer, iFirst, iLast, parent, paper) && OutputDone(rdPrinter, printer.printerName());
}

// The note has no full stop, so callers can place it in a sentence; Execute adds one for its
// message box.
QString TRvSystem::OutputNote(TReportDest dest, const QString &sTarget)
{
    if (dest == rdPrinter)
        return tr("Sent to the print queue \"%1\"").arg(sTarget);
    return tr("Written to \"%1\"").arg(QDir::toNativeSeparators(sTarget));
}

// Stores the note before calling the handler. The result is always true, so callers can chain it
// behind the output with &&.
bool TRvSystem::OutputDone(TReportDest dest, const QString &sTarget)
{
    fLastOutputNote = OutputNote(dest, sTarget);
    if (OnOutputDone)
        OnOutputDone(dest, sTarget);
    return true;
}

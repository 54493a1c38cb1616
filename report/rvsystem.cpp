#include "report/rvsystem.h"

#include "report/rvdialogs.h"
#include "report/rvpreview.h"

#include <QDir>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

QMarginsF LargerMargins(const QMarginsF &a, const QMarginsF &b)
{
    return QMarginsF(qMax(a.left(), b.left()), qMax(a.top(), b.top()), qMax(a.right(), b.right()), qMax(a.bottom(), b.bottom()));
}

// Sets the printer up for pages of the wanted layout and returns where they go on its paper.
// Drivers with minimum margins refuse a layout without margins; the page then keeps the wanted
// paper (when the queue offers it) and orientation, takes the driver's margins and is scaled down
// uniformly into what is left, so nothing is cut off. What the driver really took is read back.
TRvPlacement FitPagesToPrinter(QPrinter &printer, const QPageLayout &wanted)
{
    printer.setFullPage(true);
    if (!printer.setPageLayout(wanted)) {
        printer.setPageSize(wanted.pageSize()); // refused: the queue's own paper stays
        printer.setPageOrientation(wanted.orientation());
        const QPageLayout taken = printer.pageLayout();
        printer.setPageMargins(taken.minimumMargins(), taken.units());
    }
    const QPageLayout taken = printer.pageLayout();
    const QRectF paperMM = taken.fullRect(QPageLayout::Millimeter);
    QPageLayout inMM = taken;
    inMM.setUnits(QPageLayout::Millimeter);
    const QRectF printableMM = paperMM.marginsRemoved(LargerMargins(inMM.margins(), inMM.minimumMargins()));
    const QSizeF pageMM = wanted.fullRect(QPageLayout::Millimeter).size();
    const double dScale = qMin(1.0, qMin(printableMM.width() / pageMM.width(), printableMM.height() / pageMM.height()));
    // A page that already fits keeps its place on the paper; a smaller one is centred in the printable area.
    QPointF originMM;
    if (dScale < 1.0 || !printableMM.contains(QRectF(QPointF(0, 0), pageMM)))
        originMM = printableMM.center() - QPointF(pageMM.width() * dScale / 2, pageMM.height() * dScale / 2);
    TRvPlacement placement;
    placement.ScaleX = placement.ScaleY = dScale;
    placement.Origin = QPointF(originMM.x() * printer.logicalDpiX() / 25.4, originMM.y() * printer.logicalDpiY() / 25.4);
    return placement;
}

} // namespace

TRvSystem::TRvSystem(QObject *owner) : QObject(owner) {}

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

bool TRvSystem::Execute(TRvReportRenderer &renderer)
{
    TRvReportBatch batch(renderer.PageLayout(), renderer.ReportName());
    batch.Add(renderer.ReportName(), renderer);
    const bool bDone = Execute(batch);
    if (!batch.Failures().isEmpty())
        throw ERvReportError(batch.Failures().constFirst().Message);
    return bDone;
}

bool TRvSystem::Execute(TRvReportBatch &batch)
{
    TReportDest dest = DefaultDest;
    QString sPrinterName = SystemPrinter.PrinterName;
    int iCopies = SystemPrinter.Copies;
    QString sFileName = OutputFileName;
    if (SystemSetups.testFlag(ssAllowSetup)) {
        TRvSetupDialog setup(*this);
        if (setup.exec() != QDialog::Accepted)
            return false;
        dest = setup.Destination();
        sPrinterName = setup.PrinterName();
        iCopies = setup.Copies();
        sFileName = setup.FileName();
        LeadingPart = setup.LeadingPart();
    }
    if (dest == rdFile && sFileName.isEmpty())
        throw ERvReportError(QStringLiteral("No file name was given for the PDF output"));

    switch (dest) {
    case rdPreview: {
        if (!batch.Prepared() &&
            !RunWithStatus(SystemFiler.StatusFormat, nullptr,
                           [&batch](const TRvProgress &progress) { return batch.Prepare(progress); }))
            return false;
        if (batch.PageCount() == 0)
            return true; // every part failed: nothing to show
        TRvPreviewDialog preview(batch, *this, [this](TRvReportBatch &printed, QWidget *parent, int iPage) {
            return PrintWithDialog(printed, parent, iPage) ? fLastOutputNote : QString();
        });
        preview.exec();
        return true;
    }
    case rdPrinter: {
        const QString sProblem = PrinterProblem(sPrinterName);
        if (!sProblem.isEmpty())
            throw ERvReportError(sProblem);
        const QPrinterInfo info = sPrinterName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(sPrinterName);
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setCopyCount(qMax(1, iCopies));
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
    return PrintPages(batch, printer, 0, -1, statusParent);
}

bool TRvSystem::PrintPages(TRvReportBatch &batch, QPrinter &printer, int iFirstPage, int iLastPage, QWidget *statusParent)
{
    if (!printer.isValid())
        throw ERvReportError(QStringLiteral("The printer \"%1\" is not available").arg(printer.printerName()));
    TRvPlacement placement = FitPagesToPrinter(printer, batch.PageLayout());
    placement.ScaleX *= SystemPrinter.ScaleX / 100.0;
    placement.ScaleY *= SystemPrinter.ScaleY / 100.0;
    placement.FirstPage = iFirstPage;
    placement.LastPage = iLastPage;
    printer.setDocName(TitleFor(batch.Title()));
    // Copies the driver cannot make itself are made by painting the pages again.
    const int iCopies = printer.supportsMultipleCopies() ? 1 : printer.copyCount();
    return RunWithStatus(SystemPrinter.StatusFormat, statusParent, [&](const TRvProgress &progress) {
        return batch.RenderAll(printer, progress, placement, iCopies);
    });
}

bool TRvSystem::PrintWithDialog(TRvReportBatch &batch, QWidget *parent, int iCurrentPage)
{
    QPrinter printer(QPrinter::HighResolution);
    FitPagesToPrinter(printer, batch.PageLayout());
    printer.setDocName(TitleFor(batch.Title()));
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("dlgPrint"));
    // PDF files are made through Output Options, under one default name and folder.
    dialog.setOption(QAbstractPrintDialog::PrintToFile, false);
    const int iPages = batch.PageCount();
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, iPages > 1);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, iPages > 1 && iCurrentPage >= 0);
    dialog.setMinMax(1, qMax(1, iPages));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    int iFirst = 0;
    int iLast = -1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        iFirst = printer.fromPage() - 1;
        iLast = qMax(iFirst, printer.toPage() - 1);
    } else if (printer.printRange() == QPrinter::CurrentPage && iCurrentPage >= 0) {
        iFirst = iLast = iCurrentPage;
    }
    return PrintPages(batch, printer, iFirst, iLast, parent) && OutputDone(rdPrinter, printer.printerName());
}

QString TRvSystem::OutputNote(TReportDest dest, const QString &sTarget)
{
    if (dest == rdPrinter)
        return tr("Sent to the print queue \"%1\"").arg(sTarget);
    return tr("Written to \"%1\"").arg(QDir::toNativeSeparators(sTarget));
}

bool TRvSystem::OutputDone(TReportDest dest, const QString &sTarget)
{
    fLastOutputNote = OutputNote(dest, sTarget);
    if (OnOutputDone)
        OnOutputDone(dest, sTarget);
    return true;
}

#include "report/rvsystem.h"

#include "report/rvdialogs.h"
#include "report/rvpreview.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

TRvSystem::TRvSystem(QObject *owner) : QObject(owner) {}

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
        TRvPreviewDialog preview(batch, *this, [this](TRvReportBatch &printed, QWidget *parent) { PrintWithDialog(printed, parent); });
        preview.exec();
        return true;
    }
    case rdPrinter: {
        const QPrinterInfo info = sPrinterName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(sPrinterName);
        if (info.isNull())
            throw ERvReportError(sPrinterName.isEmpty()
                                     ? QStringLiteral("No printer is installed; choose the preview or a PDF file instead")
                                     : QStringLiteral("The printer \"%1\" is not available").arg(sPrinterName));
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setCopyCount(qMax(1, iCopies));
        return PrintTo(batch, printer) && OutputDone(rdPrinter, printer.printerName());
    }
    case rdFile:
        return RunWithStatus(SystemFiler.StatusFormat, nullptr, [this, &batch, &sFileName](const TRvProgress &progress) {
            return batch.WritePdf(sFileName, TitleFor(batch.Title()), progress);
        }) && OutputDone(rdFile, sFileName);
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
    if (!printer.isValid())
        throw ERvReportError(QStringLiteral("The printer \"%1\" is not available").arg(printer.printerName()));
    printer.setFullPage(true);
    printer.setPageLayout(batch.PageLayout());
    printer.setDocName(TitleFor(batch.Title()));
    // Copies the driver cannot make itself are made by painting the pages again.
    const int iCopies = printer.supportsMultipleCopies() ? 1 : printer.copyCount();
    const double dScaleX = SystemPrinter.ScaleX / 100.0;
    const double dScaleY = SystemPrinter.ScaleY / 100.0;
    return RunWithStatus(SystemPrinter.StatusFormat, statusParent, [&](const TRvProgress &progress) {
        return batch.RenderAll(printer, progress, dScaleX, dScaleY, iCopies);
    });
}

bool TRvSystem::PrintWithDialog(TRvReportBatch &batch, QWidget *parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(batch.PageLayout());
    printer.setDocName(TitleFor(batch.Title()));
    QPrintDialog dialog(&printer, parent);
    dialog.setObjectName(QStringLiteral("dlgPrint"));
    // Every page is printed; the engine has no page ranges.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    return PrintTo(batch, printer, parent) && OutputDone(rdPrinter, printer.printerName());
}

bool TRvSystem::OutputDone(TReportDest dest, const QString &sTarget)
{
    if (OnOutputDone)
        OnOutputDone(dest, sTarget);
    return true;
}

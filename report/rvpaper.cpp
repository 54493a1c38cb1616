/*
 * Finds the paper of a print queue, words it for the user and places report pages on it. The
 * wording and the placement both take the paper as a parameter, so they agree only when given the
 * same one. Placement is computed from the layout the printer reports back, not from the one
 * requested.
 */
#include "report/rvpaper.h"

#include <QCoreApplication>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

QMarginsF LargerMargins(const QMarginsF &a, const QMarginsF &b)
{
    return QMarginsF(qMax(a.left(), b.left()), qMax(a.top(), b.top()), qMax(a.right(), b.right()), qMax(a.bottom(), b.bottom()));
}

} // namespace

QPageSize PrinterPaper(const QString &sPrinterName, const QPageSize &fallback)
{
    const QPrinterInfo info = sPrinterName.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(sPrinterName);
    // A null printer info yields an invalid page size, so an unknown queue and one without a
    // default paper both end at the fallback.
    const QPageSize paper = info.isNull() ? QPageSize() : info.defaultPageSize();
    return paper.isValid() ? paper : fallback;
}

QString PaperDescription(const QPageSize &paper, const QPageLayout &reportPage)
{
    const QString sOrientation = reportPage.orientation() == QPageLayout::Landscape
                                     ? QCoreApplication::translate("TRvSetupDialog", "landscape")
                                     : QCoreApplication::translate("TRvSetupDialog", "portrait");
    QString sPaper = QStringLiteral("%1, %2").arg(paper.name(), sOrientation);
    // Sizes are compared, not names, so equal papers under different names get no "reduced"
    // remark.
    if (paper.isEquivalentTo(reportPage.pageSize()))
        return sPaper;
    return QCoreApplication::translate("TRvSetupDialog", "%1 (the %2 page is reduced to fit)").arg(sPaper, reportPage.pageSize().name());
}

TRvPlacement FitPagesToPrinter(QPrinter &printer, const QPageLayout &reportPage, const QPageSize &paper)
{
    // With full page on, painting starts at the paper's corner, which is where Origin is measured
    // from.
    printer.setFullPage(true);
    const QPageLayout onPaper(paper, reportPage.orientation(), QMarginsF(), QPageLayout::Millimeter);
    if (!printer.setPageLayout(onPaper)) {
        printer.setPageSize(paper); // refused: the queue's own paper stays
        printer.setPageOrientation(reportPage.orientation());
        const QPageLayout taken = printer.pageLayout();
        printer.setPageMargins(taken.minimumMargins(), taken.units());
    }
    const QPageLayout taken = printer.pageLayout();
    const QRectF paperMM = taken.fullRect(QPageLayout::Millimeter);
    QPageLayout inMM = taken;
    inMM.setUnits(QPageLayout::Millimeter);
    const QRectF printableMM = paperMM.marginsRemoved(LargerMargins(inMM.margins(), inMM.minimumMargins()));
    const QSizeF pageMM = reportPage.fullRect(QPageLayout::Millimeter).size();
    // Never enlarges. An A4 page (210 x 297 mm) on Letter with 5 mm margins has 205.9 x 269.4 mm
    // to fill: min(0.980, 0.907) gives 0.907.
    const double dScale = qMin(1.0, qMin(printableMM.width() / pageMM.width(), printableMM.height() / pageMM.height()));
    // A page that already fits keeps its place on the paper; a smaller one is centred in the printable area.
    QPointF originMM;
    if (dScale < 1.0 || !printableMM.contains(QRectF(QPointF(0, 0), pageMM)))
        originMM = printableMM.center() - QPointF(pageMM.width() * dScale / 2, pageMM.height() * dScale / 2);
    TRvPlacement placement;
    placement.ScaleX = placement.ScaleY = dScale;
    // Millimetres become printer dots: 5 mm at 600 dpi is about 118.
    placement.Origin = QPointF(originMM.x() * printer.logicalDpiX() / 25.4, originMM.y() * printer.logicalDpiY() / 25.4);
    return placement;
}

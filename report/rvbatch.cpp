/*
 * Turns a row of report parts into one continuous document, painted on a paged device or written
 * to a PDF file. Callers add parts first; PreparedPart then makes and lays out each one on demand,
 * and both Prepare and PaintParts go through it. Prepare keeps all the parts for RenderPage and
 * PageCount, while PaintParts, run without it, drops each part made by a factory once its pages
 * are out. WritePdf wraps RenderAll, which runs PaintParts once per copy. The fPrepared flag
 * decides between keeping and dropping, and Failed bars a part from later runs too.
 */
#include "report/rvbatch.h"

#include <QFile>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>

TRvReportBatch::TRvReportBatch(const QPageLayout &layout, const QString &sTitle) : fLayout(layout), fTitle(sTitle) {}

TRvReportBatch::~TRvReportBatch() = default;

// A new part clears fPrepared, so after a late Add the next output releases the factory-made parts
// again unless Prepare is repeated. A factory must not call Add itself: the loops hold a reference
// into fParts, and growing the vector would move the parts away under it.
void TRvReportBatch::Add(const QString &sLabel, TFactory factory)
{
    TPart part;
    part.Label = sLabel;
    part.Factory = std::move(factory);
    fParts.push_back(std::move(part));
    fPrepared = false;
}

void TRvReportBatch::Add(const QString &sLabel, TRvReportRenderer &renderer)
{
    TPart part;
    part.Label = sLabel;
    part.Renderer = &renderer;
    fParts.push_back(std::move(part));
    fPrepared = false;
}

// The full sheet with its margins, not the printable area.
QSizeF TRvReportBatch::PageSizeMM() const { return fLayout.fullRect(QPageLayout::Millimeter).size(); }

// A borrowed renderer is only forgotten here, an owned one is destroyed. The failure is listed
// once, as PreparedPart turns a failed part away before it can fail again.
void TRvReportBatch::Fail(TPart &part, const QString &sMessage)
{
    part.Failed = true;
    part.Owned.reset();
    part.Renderer = nullptr;
    fFailures.append(TRvBatchFailure{part.Label, sMessage});
}

// The factory stays in the part, so a later output can make the renderer anew.
void TRvReportBatch::Release(TPart &part)
{
    if (!part.Owned)
        return; // a renderer of the caller stays as it is
    part.Owned.reset();
    part.Renderer = nullptr;
}

// Null has two meanings, told apart by bCancelled: true ends the whole run, false just skips this
// part. Only an Exception becomes a failure of the part; anything else thrown goes on to the
// caller.
TRvReportRenderer *TRvReportBatch::PreparedPart(TPart &part, const TRvProgress &progress, int iPagesBefore,
                                                bool &bCancelled)
{
    bCancelled = false;
    if (part.Failed)
        return nullptr;
    try {
        if (!part.Renderer) {
            part.Owned = part.Factory();
            part.Renderer = part.Owned.get();
            // Failed is set without an entry in fFailures, so the factory is not asked again and
            // nothing is reported.
            if (!part.Renderer) { // the factory left its part out
                part.Failed = true;
                return nullptr;
            }
        }
        if (!part.Renderer->Prepared()) {
            TRvProgress partProgress;
            // The part counts its own pages from its start; adding the pages before it keeps the
            // number rising. With 5 pages before, the part's page 2 is reported as 7.
            if (progress)
                partProgress = [&progress, iPagesBefore](int iPage) { return progress(iPagesBefore + iPage); };
            if (!part.Renderer->Prepare(partProgress)) {
                bCancelled = true;
                return nullptr;
            }
        }
    } catch (const Exception &error) {
        Fail(part, error.Message());
        return nullptr;
    }
    return part.Renderer;
}

bool TRvReportBatch::Prepare(const TRvProgress &progress)
{
    int iPages = 0;
    for (TPart &part : fParts) {
        bool bCancelled = false;
        if (const TRvReportRenderer *renderer = PreparedPart(part, progress, iPages, bCancelled))
            iPages += renderer->PageCount();
        // fPrepared stays false, but the parts already laid out are kept and not prepared twice on
        // the next try.
        if (bCancelled)
            return false;
    }
    fPrepared = true;
    return true;
}

int TRvReportBatch::PageCount() const
{
    int iPages = 0;
    for (const TPart &part : fParts)
        if (part.Renderer && part.Renderer->Prepared())
            iPages += part.Renderer->PageCount();
    return iPages;
}

// Walks the parts, taking off the pages of each one passed. With parts of 2 and 3 pages, iPage 3
// becomes 1 in the second part, its second page. An index past the end paints nothing.
void TRvReportBatch::RenderPage(QPainter &painter, int iPage, double dScaleX, double dScaleY) const
{
    for (const TPart &part : fParts) {
        if (!part.Renderer || !part.Renderer->Prepared())
            continue;
        if (iPage < part.Renderer->PageCount()) {
            part.Renderer->RenderPage(painter, iPage, dScaleX, dScaleY);
            return;
        }
        iPage -= part.Renderer->PageCount();
    }
}

// The painter starts with the first page that is ready, so a batch whose parts all fail opens no
// device at all (no empty print job, no blank document). The pages painted are noted per part
// when partsOut is given (the first copy).
bool TRvReportBatch::PaintParts(QPainter &painter, QPagedPaintDevice &device, const TRvProgress &progress,
                                const TRvPlacement &placement, QList<TRvPartOutput> *partsOut)
{
    // Device pixels per millimetre: at 600 dpi and scale 1 this is 600 / 25.4, about 23.6.
    const double dPixelsPerMMX = device.logicalDpiX() / 25.4 * placement.ScaleX;
    const double dPixelsPerMMY = device.logicalDpiY() / 25.4 * placement.ScaleY;
    int iPagesOut = 0;
    int iBatchPage = 0;
    for (TPart &part : fParts) {
        bool bCancelled = false;
        // Parts wholly outside the placement are prepared too, since their page count is needed to
        // number the pages that follow.
        TRvReportRenderer *renderer = PreparedPart(part, progress, iPagesOut, bCancelled);
        if (bCancelled)
            return false;
        if (!renderer)
            continue;
        TRvPartOutput out{part.Label, {}, renderer->PageCount()};
        // iBatchPage also moves on for skipped pages. With parts of 2 and 3 pages and a placement
        // of pages 2 to 3, the first part paints nothing and the second notes its pages 1 and 2 of
        // 3.
        for (int iPage = 0; iPage < renderer->PageCount(); ++iPage, ++iBatchPage) {
            if (!placement.Includes(iBatchPage))
                continue;
            // Beginning the painter opens the first page, so newPage is only for the ones after
            // it. The painter stays active between copies, and a second copy therefore starts with
            // newPage as well.
            if (!painter.isActive()) {
                if (!painter.begin(&device))
                    throw ERvReportError(QStringLiteral("The output device could not be started"));
            } else {
                device.newPage();
            }
            out.Pages.append(iPage + 1);
            // Asked before the page is drawn, so a cancel saves that work. The count moves only
            // when there is a callback, which is its only use.
            if (progress && !progress(++iPagesOut))
                return false;
            // Save and restore keep the origin from adding up from page to page.
            painter.save();
            painter.translate(placement.Origin);
            renderer->RenderPage(painter, iPage, dPixelsPerMMX, dPixelsPerMMY);
            painter.restore();
        }
        if (partsOut && !out.Pages.isEmpty())
            partsOut->append(out);
        if (!fPrepared)
            Release(part);
    }
    return true;
}

bool TRvReportBatch::RenderAll(QPagedPaintDevice &device, const TRvProgress &progress, const TRvPlacement &placement,
                               int iCopies)
{
    TRvReportRenderer::KeepPageBuffersOnHeap();
    // Copies paint the same pages again, so they are made once and kept.
    if (iCopies > 1 && !fPrepared && !Prepare(progress))
        return false;
    fPartsOut.clear();
    QPainter painter;
    QList<TRvPartOutput> partsOut;
    // Zero or negative copies still give one. Only the first copy fills partsOut, otherwise each
    // part would be listed once per copy.
    for (int iCopy = 0; iCopy < qMax(1, iCopies); ++iCopy)
        if (!PaintParts(painter, device, progress, placement, iCopy == 0 ? &partsOut : nullptr)) {
            if (painter.isActive())
                painter.end();
            return false;
        }
    // Only a job that was finished whole says what went out.
    if (partsOut.isEmpty() || !painter.end())
        return false;
    fPartsOut = partsOut;
    return true;
}

bool TRvReportBatch::WritePdf(const QString &sFileName, const QString &sTitle, const TRvProgress &progress)
{
    // The inner block closes the writer before the file is removed below; some systems refuse to
    // delete a file that is still open.
    bool bDone = false;
    {
        QPdfWriter writer(sFileName);
        writer.setPageLayout(fLayout);
        writer.setResolution(600);
        writer.setTitle(sTitle);
        writer.setCreator(QStringLiteral("Trevalise report engine"));
        // Writing fails late (at the first page) when the file cannot be made: find out first.
        QFile probe(sFileName);
        // Opening for writing creates or empties the file, so from here on an earlier document of
        // that name is gone.
        if (!probe.open(QIODevice::WriteOnly))
            throw ERvReportError(QStringLiteral("Cannot write the PDF file \"%1\": %2").arg(sFileName, probe.errorString()));
        probe.close();
        bDone = RenderAll(writer, progress);
    }
    // A cancelled run, or one where every part failed, leaves no half-written document behind.
    if (!bDone) {
        fPartsOut.clear();
        QFile::remove(sFileName);
    }
    return bDone;
}

bool WriteReportPdf(TRvReportRenderer &renderer, const QString &sFileName, const TRvProgress &progress)
{
    TRvReportBatch batch(renderer.PageLayout(), renderer.ReportName());
    batch.Add(renderer.ReportName(), renderer);
    const bool bDone = batch.WritePdf(sFileName, renderer.ReportName(), progress);
    // The batch only records a failed part, so the failure is turned back into an exception here.
    // A plain false is left for a cancelled run or one without pages.
    if (!batch.Failures().isEmpty())
        throw ERvReportError(batch.Failures().constFirst().Message);
    return bDone;
}

#pragma once

#include "report/rvrenderer.h"

#include <QList>
#include <QPageLayout>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;

// A part of a batch that could not be made: its label (an order number, say) and why.
struct TRvBatchFailure {
    QString Label;
    QString Message;
};

// How pages land on a device: a scale per axis (1: the page's own size), where the page's top-left
// corner goes (device pixels) and which pages are painted (0-based, inclusive; LastPage -1: to the
// end). Page numbers count through the whole batch.
struct TRvPlacement {
    double ScaleX = 1.0;
    double ScaleY = 1.0;
    QPointF Origin;
    int FirstPage = 0;
    int LastPage = -1;

    bool Includes(int iPage) const { return iPage >= FirstPage && (LastPage < 0 || iPage <= LastPage); }
};

// The pages of one part that the last output painted (1-based, in the part's own numbering) and
// how many pages the part has.
struct TRvPartOutput {
    QString Label;
    QList<int> Pages;
    int PageCount = 0;
};

// One document made of several runs of a report, one after the other: each run (a "part") starts
// on a new page and keeps its own page numbers ("Page 1 of 2" restarts with every part). A part
// that fails is recorded and left out while the others are still output.
//
// A part comes from a factory that sets up its data and returns a renderer; the batch prepares
// it. For a printer or a PDF file the parts are made one at a time and released once their pages
// are out, so memory follows one part, not the whole batch; the preview prepares them all.
class TRvReportBatch {
public:
    using TFactory = std::function<std::unique_ptr<TRvReportRenderer>()>;

    // sTitle names the report the parts are runs of (the document's title when nothing better is set).
    explicit TRvReportBatch(const QPageLayout &layout, const QString &sTitle = {});
    ~TRvReportBatch();
    TRvReportBatch(const TRvReportBatch &) = delete;
    TRvReportBatch &operator=(const TRvReportBatch &) = delete;

    // A factory that returns no renderer leaves its part out, without a failure.
    void Add(const QString &sLabel, TFactory factory);
    // A renderer owned by the caller, prepared or not.
    void Add(const QString &sLabel, TRvReportRenderer &renderer);

    int PartCount() const { return int(fParts.size()); }
    QString Title() const { return fTitle; }
    QPageLayout PageLayout() const { return fLayout; }
    QSizeF PageSizeMM() const;

    // Prepares every part and keeps it. Returns false when the progress callback cancelled.
    bool Prepare(const TRvProgress &progress = {});
    bool Prepared() const { return fPrepared; }
    int PageCount() const; // of the prepared parts
    void RenderPage(QPainter &painter, int iPage, double dScaleX, double dScaleY) const;

    // Paints the placement's pages of every part on a device; copies are repeated runs. Returns
    // false when cancelled; false too when no page was painted.
    bool RenderAll(QPagedPaintDevice &device, const TRvProgress &progress, const TRvPlacement &placement = {},
                   int iCopies = 1);
    // Writes the batch to a PDF file with this document title. Throws ERvReportError when the
    // file cannot be written; leaves no file behind when cancelled or when every part failed.
    bool WritePdf(const QString &sFileName, const QString &sTitle, const TRvProgress &progress = {});

    const QList<TRvBatchFailure> &Failures() const { return fFailures; }
    // The parts with at least one page in the last output that was finished (RenderAll or
    // WritePdf); empty after one that failed or was cancelled.
    const QList<TRvPartOutput> &PartsOut() const { return fPartsOut; }

private:
    struct TPart {
        QString Label;
        TFactory Factory;
        std::unique_ptr<TRvReportRenderer> Owned;
        TRvReportRenderer *Renderer = nullptr;
        bool Failed = false;
    };

    TRvReportRenderer *PreparedPart(TPart &part, const TRvProgress &progress, int iPagesBefore, bool &bCancelled);
    void Release(TPart &part);
    void Fail(TPart &part, const QString &sMessage);
    bool PaintParts(QPainter &painter, QPagedPaintDevice &device, const TRvProgress &progress,
                    const TRvPlacement &placement, QList<TRvPartOutput> *partsOut);

    QPageLayout fLayout;
    QString fTitle;
    std::vector<TPart> fParts;
    QList<TRvBatchFailure> fFailures;
    QList<TRvPartOutput> fPartsOut;
    bool fPrepared = false;
};

// Writes one report to a PDF file titled with the report's name, as a batch of one part. Throws
// ERvReportError when the report fails or the file cannot be written.
bool WriteReportPdf(TRvReportRenderer &renderer, const QString &sFileName, const TRvProgress &progress = {});

#pragma once

#include "report/rvconnection.h"
#include "report/rvprojectfile.h"

#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QPointer>
#include <QSizeF>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QPagedPaintDevice;
class QPainter;
class QPaintDevice;
class TRvBarcodePainter;

// A data view as the renderer needs it: its name, its connection and the fields it offers.
struct TRvBoundView {
    QString Name;
    QString ConnectionName;
    QPointer<TRvCustomConnection> Connection; // may be null for a view the report does not use
    QStringList FieldNames;
};

// Reports progress by page number; returning false cancels the run.
using TRvProgress = std::function<bool(int iPage)>;

// Runs one report: a first pass reads every row from the connections and lays the pages out
// (so "Page X of Y" knows Y), keeping only the rows' texts and heights; pages are then painted
// one at a time on demand, for the preview, a printer or a PDF file.
class TRvReportRenderer {
public:
    TRvReportRenderer(const TRvReportDef &report, const QList<TRvBoundView> &views,
                      QPageLayout::Orientation defaultOrientation);
    ~TRvReportRenderer();
    TRvReportRenderer(const TRvReportRenderer &) = delete;
    TRvReportRenderer &operator=(const TRvReportRenderer &) = delete;

    // The first pass. Throws ERvReportError for a missing connection or an unknown field. Returns
    // false when the progress callback cancelled.
    bool Prepare(const TRvProgress &progress = {});
    bool Prepared() const { return fPrepared; }
    // Checks the report against its data views without reading a row: the same errors Prepare
    // would throw for a missing data view, connection or field.
    void Compile();

    QString ReportName() const { return fReport.Name; }
    int PageCount() const { return int(fPages.size()); }
    int DetailRowCount() const { return int(fDetailRows.size()); }
    QPageLayout PageLayout() const; // no margins: the report's own margins are part of the layout
    QSizeF PageSizeMM() const;

    // Paints one page (0-based) with the page's top-left corner at the painter's origin. dScale is
    // device pixels per millimetre.
    void RenderPage(QPainter &painter, int iPage, double dScaleX, double dScaleY) const;

    // Told once per text that a barcode element printed its text without the code (why included).
    void SetNoticeHandler(const std::function<void(const QString &sMessage)> &handler);

    // Long outputs allocate and free large compression buffers page after page: keep them on the
    // heap for the rest of the run.
    static void KeepPageBuffersOnHeap();

private:
    struct TCompiledPart;
    struct TCompiledItem;
    struct TCompiledBand;
    struct TPage {
        int FirstRow = 0;
        int RowCount = 0;
        bool DetailHeader = false;
        bool Summary = false;
    };
    using TRow = QList<TRvFieldValue>;

    int ViewIndex(const QString &sName) const;
    void RequireConnection(int iView) const;
    void OpenViews();
    TCompiledBand CompileBand(const TRvBandDef &band);
    void ReadMasterRows();
    bool ReadDetailRows(const TRvProgress &progress);
    bool NextValidRow(TRvCustomConnection *connection, TRow &row);
    double MeasureRow(const TRow &row) const;
    bool PlaceRow(double dHeight, const TRvProgress &progress);
    void StartPage();
    void PlaceSummary();

    QString ItemText(const TCompiledItem &item, const TRow *detailRow, int iPage) const;
    void DrawBand(QPainter &painter, const TCompiledBand &band, double dTop, double dHeight, const TRow *detailRow,
                  int iPage) const;
    void DrawItem(QPainter &painter, const TCompiledItem &item, double dTop, double dBandHeight, const TRow *detailRow,
                  int iPage) const;

    TRvReportDef fReport;
    QList<TRvBoundView> fViews;
    QPageLayout::Orientation fOrientation;
    int fDetailView = -1;
    QList<QList<int>> fColumnMaps; // per view: field index -> connection column (or -1)
    QList<bool> fUsedViews;
    QList<TRow> fMasterRows;      // per view: its first valid row (empty when none)
    std::unique_ptr<QList<TCompiledBand>> fBands; // page header, title, detail header, detail, summary, page footer
    QList<TRow> fDetailRows;
    std::vector<double> fRowHeights; // layout units
    std::vector<TPage> fPages;
    double fCursor = 0;
    bool fPrepared = false;
    std::unique_ptr<TRvBarcodePainter> fBarcodes;
};

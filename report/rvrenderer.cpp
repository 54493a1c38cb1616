/*
 * Lays a report out into pages and paints them one at a time. Prepare turns the bands into fBands
 * with names resolved to indexes, opens the connections, keeps one row per master view, then
 * streams the detail rows, measuring and placing each in turn. Pages hold only a row range and two
 * flags, so RenderPage stacks the same band heights again; a height or order changed in one pass
 * must change in the other too. ItemText serves both passes and needs the column maps and master
 * rows filled first.
 */
#include "report/rvrenderer.h"

#include "report/rvbarcode.h"
#include "report/rvtext.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Layout units are tenths of a millimetre, on every device, so that the screen, a printer and PDF
// get the same line breaks and therefore the same page count. Fonts take integer pixel sizes in
// these units (a 10 pt font is 35 units instead of 35.3: well under what a printer shows); much
// larger sizes would make the font engine stop caching glyphs and cost twice the time.
namespace {

constexpr double kUnitsPerMM = 10.0;
constexpr int kRowsPerProgressCall = 256;

double Units(double dMM) { return dMM * kUnitsPerMM; }

QFont ItemFont(const TRvItemDef &item)
{
    QFont font(item.FontFamily.isEmpty() ? QStringLiteral("DejaVu Sans") : item.FontFamily);
    // Points become millimetres, then layout units: 12 pt is 4.23 mm, or 42 units. The lower bound
    // of 1 is there because Qt refuses a pixel size of zero.
    font.setPixelSize(qMax(1, qRound(Units(item.FontSize * 25.4 / 72.0))));
    font.setBold(item.Bold);
    font.setItalic(item.Italic);
    // Unhinted, fractional advances: the same line breaks and widths on the screen, a printer and PDF.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QPageSize::PageSizeId PageSizeId(const QString &sName)
{
    // Any name other than "Letter", an empty one included, gives A4.
    return sName.compare(u"Letter", Qt::CaseInsensitive) == 0 ? QPageSize::Letter : QPageSize::A4;
}

} // namespace

struct TRvReportRenderer::TCompiledPart {
    TRvTextPart::Kind Kind = TRvTextPart::Literal;
    QString Text;
    // Index into fViews, or -1 for a part that is not a field.
    int View = -1;
    int Field = -1; // index into the view's field list
};

struct TRvReportRenderer::TCompiledItem {
    // Points into fReport, the renderer's own copy, so fReport must not change once the bands are
    // compiled.
    const TRvItemDef *Def = nullptr;
    QList<TCompiledPart> Parts;
    QFont Font;
    double MaxCharWidth = 0; // a text this many characters wide surely fits without measuring
    double LineHeight = 0;
};

struct TRvReportRenderer::TCompiledBand {
    const TRvBandDef *Def = nullptr;
    QList<TCompiledItem> Items;
    // Set when at least one item grows; otherwise MeasureRow returns the fixed height without
    // building any text.
    bool Grows = false;
    // An absent band counts as zero, so the layout code can add its height without asking whether
    // it exists.
    double Height() const { return Def && Def->Present ? Units(Def->Height) : 0.0; }
};

// Indexes into fBands. The order must match the list of bands in Compile, which appends them one
// by one.
enum { kPageHeader, kTitle, kDetailHeader, kDetail, kSummary, kPageFooter };

// Every PDF page is compressed with a fresh zlib stream whose ~270 KB state glibc would map and
// unmap (or trim off the heap) page after page; the page faults of that cost more than drawing
// the page. Keeping such blocks on the heap makes long reports several times cheaper to write.
void TRvReportRenderer::KeepPageBuffersOnHeap()
{
#if defined(__GLIBC__)
    // The static makes the calls run once, on first use, even with several threads. The settings
    // hold for the whole process, not just for this renderer.
    static const bool bTuned = []() {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        return true;
    }();
    Q_UNUSED(bTuned);
#endif
}

// Copies the report and the views, so the compiled pointers do not depend on the caller's objects.
// An orientation set in the report wins over defaultOrientation.
TRvReportRenderer::TRvReportRenderer(const TRvReportDef &report, const QList<TRvBoundView> &views,
                                     QPageLayout::Orientation defaultOrientation)
    : fReport(report), fViews(views), fOrientation(defaultOrientation), fBands(std::make_unique<QList<TCompiledBand>>()),
      fBarcodes(std::make_unique<TRvBarcodePainter>())
{
    if (report.PageOrientation == TRvReportDef::Portrait)
        fOrientation = QPageLayout::Portrait;
    else if (report.PageOrientation == TRvReportDef::Landscape)
        fOrientation = QPageLayout::Landscape;
}

// Defined here because the unique_ptr members need the complete TCompiledBand and
// TRvBarcodePainter, which the header only declares.
TRvReportRenderer::~TRvReportRenderer() = default;

void TRvReportRenderer::SetNoticeHandler(const std::function<void(const QString &sMessage)> &handler)
{
    fBarcodes->OnNotice = handler;
}

QPageLayout TRvReportRenderer::PageLayout() const
{
    return QPageLayout(QPageSize(PageSizeId(fReport.PageSize)), fOrientation, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

QSizeF TRvReportRenderer::PageSizeMM() const
{
    // The full rectangle follows the orientation: A4 landscape gives 297 by 210 mm.
    return PageLayout().fullRect(QPageLayout::Millimeter).size();
}

// Finds the first view of that name, ignoring case. Callers turn -1 into an ERvReportError.
int TRvReportRenderer::ViewIndex(const QString &sName) const
{
    for (int i = 0; i < fViews.size(); ++i)
        if (fViews[i].Name.compare(sName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Starts from scratch each time. fPrepared stays false until the summary is placed, so an
// exception or a cancel during the reading leaves Prepared() false.
bool TRvReportRenderer::Prepare(const TRvProgress &progress)
{
    fPrepared = false;
    fDetailRows.clear();
    fRowHeights.clear();
    fPages.clear();
    Compile();
    OpenViews();
    // Master rows come before the detail rows because measuring a growing item may already need
    // their fields. They are copies, so the detail pass may move a shared connection afterwards.
    ReadMasterRows();
    // PlaceRow and PlaceSummary work on fPages.back(), so a page must exist before the first row.
    // It also gives a report without rows its one page.
    StartPage();
    if (!ReadDetailRows(progress))
        return false;
    PlaceSummary();
    fPrepared = true;
    return progress ? progress(PageCount()) : true;
}

// Resolves all names up front, so a bad report fails before a connection is opened. A throw part
// way leaves fBands short of its six entries, so the layout must not go on after one.
void TRvReportRenderer::Compile()
{
    fDetailView = fReport.Detail.Present ? ViewIndex(fReport.DetailDataView) : -1;
    if (fReport.Detail.Present && fDetailView < 0)
        throw ERvReportError(QStringLiteral("Report \"%1\" needs data view \"%2\", which the project does not have")
                                 .arg(fReport.Name, fReport.DetailDataView));
    fBands->clear();
    fUsedViews = QList<bool>(fViews.size(), false);
    if (fDetailView >= 0) {
        // The detail view counts as used even when no item shows its fields, because its rows
        // decide how many detail bands there are.
        fUsedViews[fDetailView] = true;
        RequireConnection(fDetailView);
    }
    for (const TRvBandDef *band : {&fReport.PageHeader, &fReport.Title, &fReport.DetailHeader, &fReport.Detail,
                                   &fReport.Summary, &fReport.PageFooter})
        fBands->append(CompileBand(*band));
}

// Looks up views, fields and font metrics once per item, so that measuring and drawing thousands
// of rows works with plain indexes.
TRvReportRenderer::TCompiledBand TRvReportRenderer::CompileBand(const TRvBandDef &band)
{
    TCompiledBand compiled;
    // Keeps the address of the argument, which therefore has to be a member of fReport and not a
    // temporary.
    compiled.Def = &band;
    for (const TRvItemDef &def : band.Items) {
        TCompiledItem item;
        item.Def = &def;
        item.Font = ItemFont(def);
        // Font pixels equal layout units, because RenderPage scales the painter, so these metrics
        // compare directly with Units() values.
        item.MaxCharWidth = QFontMetricsF(item.Font).maxWidth();
        item.LineHeight = QFontMetricsF(item.Font).height();
        compiled.Grows = compiled.Grows || def.Grow;
        for (const TRvTextPart &part : def.Parts) {
            TCompiledPart compiledPart;
            compiledPart.Kind = part.PartKind;
            compiledPart.Text = part.Text;
            if (part.PartKind == TRvTextPart::Field) {
                compiledPart.View = ViewIndex(part.DataView);
                if (compiledPart.View < 0)
                    throw ERvReportError(QStringLiteral("Line %1, column %2: data view \"%3\" is not available")
                                             .arg(def.Pos.Line).arg(def.Pos.Column).arg(part.DataView));
                // Marks the view for OpenViews and ReadMasterRows; views no item refers to are not
                // opened and may have a null connection.
                fUsedViews[compiledPart.View] = true;
                RequireConnection(compiledPart.View);
                // An exact match goes first, and only then one that ignores case. With the fields
                // "Name" and "NAME", a part asking for "NAME" gets the second and one asking for
                // "name" gets the first.
                compiledPart.Field = int(fViews[compiledPart.View].FieldNames.indexOf(part.FieldName, 0));
                for (int i = 0; compiledPart.Field < 0 && i < fViews[compiledPart.View].FieldNames.size(); ++i)
                    if (fViews[compiledPart.View].FieldNames[i].compare(part.FieldName, Qt::CaseInsensitive) == 0)
                        compiledPart.Field = i;
                if (compiledPart.Field < 0)
                    throw ERvReportError(QStringLiteral("Line %1, column %2: data view \"%3\" has no field \"%4\"")
                                             .arg(def.Pos.Line).arg(def.Pos.Column).arg(part.DataView, part.FieldName));
            }
            item.Parts.append(compiledPart);
        }
        compiled.Items.append(item);
    }
    return compiled;
}

// Has to run for each used view before OpenViews, which follows the pointer without a test.
void TRvReportRenderer::RequireConnection(int iView) const
{
    if (fViews[iView].Connection.isNull())
        throw ERvReportError(QStringLiteral("Data view \"%1\" uses connection \"%2\", which does not exist")
                                 .arg(fViews[iView].Name, fViews[iView].ConnectionName));
}

// Opens every connection once and maps each view field to the column the connection declares
// for it; a field the connection does not declare shows empty.
void TRvReportRenderer::OpenViews()
{
    fColumnMaps.clear();
    for (int iView = 0; iView < fViews.size(); ++iView) {
        const TRvBoundView &view = fViews[iView];
        QList<int> map;
        if (!fUsedViews[iView]) {
            // The empty map keeps fColumnMaps in step with fViews, since both are indexed by view.
            fColumnMaps.append(map);
            continue;
        }

        view.Connection->DoOpen();
        view.Connection->DoGetCols();
        for (const QString &sField : view.FieldNames)
            map.append(view.Connection->ColumnIndex(sField));
        fColumnMaps.append(map);
    }
}

// Reads on until a row passes validation. The row is fetched and validated before DoNext, so the
// connection then stands behind it and the next call goes on from there. When it returns false,
// row may still hold the last rejected one.
bool TRvReportRenderer::NextValidRow(TRvCustomConnection *connection, TRow &row)
{
    while (!connection->DoEOF()) {
        row = connection->DoGetRow();
        const bool bValid = connection->DoValidateRow();
        connection->DoNext();
        if (bValid)
            return true;
    }
    return false;
}

void TRvReportRenderer::ReadMasterRows()
{
    fMasterRows.clear();
    for (int i = 0; i < fViews.size(); ++i) {
        TRow row;
        // The detail view and unused views get an empty row, which keeps fMasterRows indexed by
        // view.
        if (i != fDetailView && fUsedViews[i]) {
            fViews[i].Connection->DoFirst();
            if (!NextValidRow(fViews[i].Connection, row))
                row.clear();
        }
        fMasterRows.append(row);
    }
}

bool TRvReportRenderer::ReadDetailRows(const TRvProgress &progress)
{
    if (fDetailView < 0)
        return true;
    TRvCustomConnection *connection = fViews[fDetailView].Connection;
    connection->DoFirst();
    TRow row;
    while (NextValidRow(connection, row)) {
        const double dHeight = MeasureRow(row);
        // The row is stored before it is placed, because PlaceRow takes the last index as the
        // first row of a new page.
        fDetailRows.append(row);
        fRowHeights.push_back(dHeight);
        if (!PlaceRow(dHeight, progress))
            return false;
        // PlaceRow reports only when a page begins; this call after every 256 rows lets the user
        // cancel between page breaks too.
        if (progress && fDetailRows.size() % kRowsPerProgressCall == 0 && !progress(PageCount()))
            return false;
    }
    return true;
}

// Gives the band's height for one row: the defined height, or the lowest bottom edge of a growing
// item if that is further down.
double TRvReportRenderer::MeasureRow(const TRow &row) const
{
    const TCompiledBand &band = (*fBands)[kDetail];
    double dHeight = band.Height();
    if (!band.Grows)
        return dHeight;
    for (const TCompiledItem &item : band.Items) {
        if (!item.Def->Grow)
            continue;
        const QString sText = ItemText(item, &row, 0);
        double dTextHeight = item.LineHeight;
        // Text that surely fits on one line skips the costly measuring. With a widest character of
        // 30 units and an item 600 wide, 20 characters pass and 21 are measured. A line break in
        // the text always needs measuring.
        if (sText.contains(u'\n') || sText.size() * item.MaxCharWidth > Units(item.Def->Width)) {
            const QFontMetricsF metrics(item.Font);
            // The height of 1e9 is no real limit, so the result is the full height of the wrapped
            // text.
            dTextHeight = metrics.boundingRect(QRectF(0, 0, Units(item.Def->Width), 1e9),
                                               int(item.Def->Align) | Qt::TextWordWrap, sText).height();
        }
        // For an item at Y 20 with height 50 and 123 units of text, the bottom edge is 20 + 123 =
        // 143, so a band of 80 grows to 143.
        dHeight = qMax(dHeight, Units(item.Def->Y) + qMax(dTextHeight, Units(item.Def->Height)));
    }
    return dHeight;
}

void TRvReportRenderer::StartPage()
{
    TPage page;
    page.FirstRow = int(fDetailRows.size());
    // The cursor is the distance from the top of the page, in layout units. With a 10 mm margin, a
    // 15 mm page header and a 20 mm title, it starts at 450 on the first page and at 250 on later
    // ones.
    fCursor = Units(fReport.MarginTop) + (*fBands)[kPageHeader].Height();
    if (fPages.empty())
        fCursor += (*fBands)[kTitle].Height();
    fPages.push_back(page);
}

// Places a row on the current page, or on a new page (with the detail header again) when it does
// not fit. A row taller than a whole page is placed anyway, alone, rather than looping forever.
bool TRvReportRenderer::PlaceRow(double dHeight, const TRvProgress &progress)
{
    // The lowest point a row may reach. On A4 portrait with a 10 mm bottom margin and an 8 mm
    // footer it is 2870 - 80 = 2790.
    const double dBottom = Units(PageSizeMM().height() - fReport.MarginBottom) - (*fBands)[kPageFooter].Height();
    TPage *page = &fPages.back();
    const double dHeader = page->DetailHeader ? 0.0 : (*fBands)[kDetailHeader].Height();
    // The detail header counts only while the page does not have it yet. With the cursor at 2700
    // and the limit at 2790, a row of 100 starts a new page.
    if (fCursor + dHeader + dHeight > dBottom && page->RowCount > 0) {
        StartPage();
        // StartPage points one past the stored rows, but the row being placed is already among
        // them.
        fPages.back().FirstRow = int(fDetailRows.size()) - 1;
        // StartPage adds to the vector, which may move its elements, so the old pointer must not
        // be used again.
        page = &fPages.back();
        if (progress && !progress(PageCount()))
            return false;
    }
    if (!page->DetailHeader) {
        page->DetailHeader = true;
        fCursor += (*fBands)[kDetailHeader].Height();
    }
    page->RowCount++;
    fCursor += dHeight;
    return true;
}

void TRvReportRenderer::PlaceSummary()
{
    if (fReport.Detail.Present && fPages.size() == 1 && !fPages.back().DetailHeader) {
        // A report without rows still shows its column headings.
        fPages.back().DetailHeader = true;
        fCursor += (*fBands)[kDetailHeader].Height();
    }
    if (!fReport.Summary.Present)
        return;
    const double dBottom = Units(PageSizeMM().height() - fReport.MarginBottom) - (*fBands)[kPageFooter].Height();
    // The summary is kept in one piece and moves to a new page when it does not fit. That page has
    // no rows and no detail header.
    if (fCursor + (*fBands)[kSummary].Height() > dBottom && (fPages.back().RowCount > 0 || fPages.size() == 1)) {
        StartPage();
        fPages.back().FirstRow = int(fDetailRows.size());
    }
    fPages.back().Summary = true;
}

// Joins the parts into one string. Static bands pass a null detailRow, so fields of the detail
// view are blank there. The page count is final only once Prepare has finished.
QString TRvReportRenderer::ItemText(const TCompiledItem &item, const TRow *detailRow, int iPage) const
{
    QString sText;
    for (const TCompiledPart &part : item.Parts) {
        switch (part.Kind) {
        case TRvTextPart::Literal:
            sText += part.Text;
            break;
        case TRvTextPart::PageNumber:
            sText += QString::number(iPage + 1);
            break;
        case TRvTextPart::PageCount:
            sText += QString::number(PageCount());
            break;
        case TRvTextPart::Field: {
            const TRow *row = part.View == fDetailView ? detailRow : &fMasterRows[part.View];
            const int iColumn = fColumnMaps[part.View][part.Field];
            // Leaves the field blank for an undeclared column, an empty master row or a row
            // shorter than expected. The break leaves the switch only, so later parts still
            // follow.
            if (!row || iColumn < 0 || iColumn >= row->size())
                break;
            const TRvFieldValue &value = row->at(iColumn);
            if (value.HasFormatted() || !item.Def->BlankNativeOnly)
                sText += value.DisplayText();
            break;
        }
        }
    }
    return sText;
}

// Paints nothing for a page number out of range, and gives the painter back in the state it came
// in.
void TRvReportRenderer::RenderPage(QPainter &painter, int iPage, double dScaleX, double dScaleY) const
{
    if (iPage < 0 || iPage >= PageCount())
        return;
    const TPage &page = fPages[size_t(iPage)];
    painter.save();
    // The scales are device pixels per millimetre: at 300 dpi, 11.81 pixels per mm become 1.181
    // pixels per layout unit.
    painter.scale(dScaleX / kUnitsPerMM, dScaleY / kUnitsPerMM);
    painter.setRenderHint(QPainter::Antialiasing);
    double dTop = Units(fReport.MarginTop);
    // Draws a band without a detail row and moves dTop down by its height, just as the layout pass
    // moved fCursor.
    auto drawStatic = [&](int iBand) {
        const TCompiledBand &band = (*fBands)[iBand];
        DrawBand(painter, band, dTop, band.Height(), nullptr, iPage);
        dTop += band.Height();
    };
    drawStatic(kPageHeader);
    if (iPage == 0)
        drawStatic(kTitle);
    if (page.DetailHeader)
        drawStatic(kDetailHeader);
    for (int iRow = page.FirstRow; iRow < page.FirstRow + page.RowCount; ++iRow) {
        const double dHeight = fRowHeights[size_t(iRow)];
        DrawBand(painter, (*fBands)[kDetail], dTop, dHeight, &fDetailRows[iRow], iPage);
        dTop += dHeight;
    }
    if (page.Summary)
        drawStatic(kSummary);
    const TCompiledBand &footer = (*fBands)[kPageFooter];
    // The footer hangs from the bottom margin instead of following the last band; its top is the
    // limit that PlaceRow keeps rows above.
    DrawBand(painter, footer, Units(PageSizeMM().height() - fReport.MarginBottom) - footer.Height(), footer.Height(),
             nullptr, iPage);
    painter.restore();
}

// Items are painted in the order of their definition, so later ones cover earlier ones.
void TRvReportRenderer::DrawBand(QPainter &painter, const TCompiledBand &band, double dTop, double dHeight,
                                 const TRow *detailRow, int iPage) const
{
    for (const TCompiledItem &item : band.Items)
        DrawItem(painter, item, dTop, dHeight, detailRow, iPage);
}

void TRvReportRenderer::DrawItem(QPainter &painter, const TCompiledItem &item, double dTop, double dBandHeight,
                                 const TRow *detailRow, int iPage) const
{
    const TRvItemDef &def = *item.Def;
    const double dLeft = Units(fReport.MarginLeft);
    const QRectF rect(dLeft + Units(def.X), dTop + Units(def.Y), Units(def.Width), Units(def.Height));
    switch (def.ItemKind) {
    case TRvItemDef::Line:
        // A width of 0 still draws here, as Qt makes such a pen one device pixel wide. For a Rect
        // the same value means no outline.
        painter.setPen(QPen(def.Color, Units(def.LineWidth)));
        painter.drawLine(QPointF(dLeft + Units(def.X), dTop + Units(def.Y)),
                         QPointF(dLeft + Units(def.X2), dTop + Units(def.Y2)));
        return;
    case TRvItemDef::Rect:
        painter.setPen(def.LineWidth > 0 ? QPen(def.Color, Units(def.LineWidth)) : QPen(Qt::NoPen));
        painter.setBrush(def.Fill.isValid() ? QBrush(def.Fill) : QBrush(Qt::NoBrush));
        painter.drawRect(rect);
        painter.setBrush(Qt::NoBrush);
        return;
    case TRvItemDef::Text: {
        const QString sText = ItemText(item, detailRow, iPage);
        if (sText.isEmpty())
            return;
        painter.setFont(item.Font);
        painter.setPen(def.Color);
        // The same quick test as in MeasureRow, so only a text that might be too wide is passed on
        // for shortening.
        const QString sShown = sText.size() * item.MaxCharWidth > rect.width() ? ElidedToWidth(item.Font, sText, rect.width()) : sText;
        DrawTextCached(painter, rect, int(def.Align) | Qt::TextSingleLine | Qt::TextDontClip, sShown);
        return;
    }
    case TRvItemDef::Memo: {
        const QString sText = ItemText(item, detailRow, iPage);
        if (sText.isEmpty())
            return;
        painter.setFont(item.Font);
        painter.setPen(def.Color);
        if (def.Grow) {
            // Stretches the box to the bottom of the grown band: with a band of 143 and Y at 20 it
            // is 123 high, the height MeasureRow allowed for the text.
            const QRectF grown(rect.topLeft(), QSizeF(rect.width(), qMax(rect.height(), dBandHeight - Units(def.Y))));
            DrawTextCached(painter, grown, int(def.Align) | Qt::TextWordWrap, sText);
            return;
        }
        painter.save();
        // A memo that does not grow is cut off at its box. Intersecting keeps a clip the caller
        // has set, and the restore below removes this one.
        painter.setClipRect(rect, Qt::IntersectClip);
        DrawTextCached(painter, rect, int(def.Align) | Qt::TextWordWrap, sText);
        painter.restore();
        return;
    }
    case TRvItemDef::Barcode:
        // Empty text is passed on as well, unlike for Text and Memo.
        fBarcodes->Draw(painter, rect, kUnitsPerMM, ItemText(item, detailRow, iPage), item.Font, def.Color,
                        def.Align);
        return;
    }
}

/*
 * Encodes text as Code 128 through the Zint library and paints the bars with the readable text
 * beneath them. Draw asks Symbol for the encoded form, which is computed once per text and then
 * kept, and scales it to the box. Symbols stay in modules, the width of the narrowest bar, until
 * they are painted, so one cached symbol serves boxes of different sizes. When encoding fails or
 * the bars would come out too small, the text is drawn alone and Notice reports why.
 */
#include "report/rvbarcode.h"

#include "report/rvtext.h"

#include <QFontMetricsF>
#include <QPainter>
#include <memory>

#include <zint.h>

namespace {

// Zint allocates the symbol with its own buffers, so it has to be released by ZBarcode_Delete and
// not by plain delete.
struct TZintDeleter {
    void operator()(zint_symbol *symbol) const { ZBarcode_Delete(symbol); }
};

// The centre of something dWidth wide placed in the box as align says (left, centre or right).
double AlignedCentre(const QRectF &box, double dWidth, Qt::Alignment align)
{
    if (align.testFlag(Qt::AlignRight))
        return box.right() - dWidth / 2;
    if (align.testFlag(Qt::AlignHCenter))
        return box.center().x();
    return box.left() + dWidth / 2;
}

} // namespace

// Gives either an Error or a filled Bars and Modules, so callers test Error first. Bars start at x
// = 0 and are one unit high; Draw supplies the real height.
TRvBarcodeSymbol EncodeCode128(const QString &sText)
{
    TRvBarcodeSymbol result;
    if (sText.isEmpty()) {
        result.Error = QStringLiteral("there is no text to encode");
        return result;
    }
    const std::unique_ptr<zint_symbol, TZintDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        result.Error = QStringLiteral("the barcode library is out of memory");
        return result;
    }
    symbol->symbology = BARCODE_CODE128;
    symbol->input_mode = UNICODE_MODE; // Latin-1 text encodes; anything else is refused
    symbol->show_hrt = 0;              // the report draws the text in its own font
    const QByteArray utf8 = sText.toUtf8();
    int iStatus = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    // Codes below ZINT_ERROR are warnings and still leave a usable symbol. A failed encode skips
    // the vector step and keeps its status for the check below.
    if (iStatus < ZINT_ERROR)
        iStatus = ZBarcode_Buffer_Vector(symbol.get(), 0);
    if (iStatus >= ZINT_ERROR || !symbol->vector || symbol->width <= 0) {
        result.Error = QString::fromLatin1(symbol->errtxt);
        if (result.Error.isEmpty())
            result.Error = QStringLiteral("the barcode library refused the text");
        return result;
    }
    // The vector output is in its own units; bars are kept in modules so the report can size them.
    double dLeft = 1e30;
    double dRight = -1e30;
    for (const zint_vector_rect *rect = symbol->vector->rectangles; rect; rect = rect->next) {
        dLeft = qMin(dLeft, double(rect->x));
        dRight = qMax(dRight, double(rect->x + rect->width));
    }
    // For example, rectangles spanning 0 to 200 units in a 100-module symbol give 2 units per
    // module, so one at x = 6 and 4 wide becomes a bar at 3, 2 wide.
    const double dUnitsPerModule = (dRight - dLeft) / symbol->width;
    for (const zint_vector_rect *rect = symbol->vector->rectangles; rect; rect = rect->next)
        result.Bars << QRectF((rect->x - dLeft) / dUnitsPerModule, 0, rect->width / dUnitsPerModule, 1);
    result.Modules = symbol->width;
    return result;
}

// The text centred on dCentre, kept inside the box (cut with an ellipsis when wider than it).
void TRvBarcodePainter::DrawText(QPainter &painter, const QRectF &box, double dCentre, const QString &sText,
                                 const QFontMetricsF &metrics)
{
    const double dTextHeight = metrics.height();
    const QString sShown = ElidedToWidth(painter.font(), sText, box.width());
    const double dWidth = TextAdvance(painter.font(), sShown);
    // A centre on the box edge is pulled inward: in a box from 0 to 100, text 30 wide centred on
    // 100 would start at 85 and is moved to 70, flush right.
    const double dLeft = qBound(box.left(), dCentre - dWidth / 2, box.right() - dWidth);
    DrawTextCached(painter, QRectF(dLeft, box.bottom() - dTextHeight, dWidth, dTextHeight),
                   Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextDontClip, sShown);
}

const TRvBarcodeSymbol &TRvBarcodePainter::Symbol(const QString &sText)
{
    auto found = fSymbols.find(sText);
    // Failed encodings are kept too, so a refused text is not tried again at each drawing.
    if (found == fSymbols.end())
        found = fSymbols.insert(sText, EncodeCode128(sText));
    return *found;
}

void TRvBarcodePainter::Notice(const QString &sText, const QString &sReason)
{
    // One notice per text, whatever the reason: a second box too small for the same text stays
    // silent.
    if (fNoticed.contains(sText))
        return;
    fNoticed.insert(sText, true);
    if (OnNotice)
        OnNotice(QStringLiteral("Barcode of \"%1\" left out, text printed alone: %2").arg(sText, sReason));
}

void TRvBarcodePainter::Draw(QPainter &painter, const QRectF &rect, double dUnitsPerMM, const QString &sText,
                             const QFont &font, const QColor &color, Qt::Alignment align)
{
    if (sText.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    const double dTextHeight = metrics.height();
    // DrawText measures with the painter's font, so it is set first. Font and pen stay changed
    // after the return.
    painter.setFont(font);
    painter.setPen(color);
    const TRvBarcodeSymbol &symbol = Symbol(sText);
    if (!symbol.Error.isEmpty()) {
        DrawText(painter, rect, AlignedCentre(rect, 0, align), sText, metrics);
        Notice(sText, symbol.Error);
        return;
    }
    const double dModule = qMin(rect.width() / (symbol.Modules + 2 * kQuietModules), kMaxModuleMM * dUnitsPerMM);
    const double dBarHeight = rect.height() - dTextHeight;
    if (dModule < kMinModuleMM * dUnitsPerMM || dBarHeight <= 0) {
        DrawText(painter, rect, AlignedCentre(rect, 0, align), sText, metrics);
        Notice(sText, QStringLiteral("%1 modules do not fit a box %2 mm wide and %3 mm high with bars of %4 mm or more")
                          .arg(symbol.Modules)
                          .arg(rect.width() / dUnitsPerMM, 0, 'f', 1)
                          .arg(rect.height() / dUnitsPerMM, 0, 'f', 1)
                          .arg(kMinModuleMM));
        return;
    }
    // The quiet zones stay inside the box, so a symbol at its edge still scans.
    const double dSymbolWidth = symbol.Modules * dModule;
    // The aligned width includes both quiet zones, so left-aligned bars begin one quiet zone
    // inside the box.
    const double dCentre = AlignedCentre(rect, dSymbolWidth + 2 * kQuietModules * dModule, align);
    const double dLeft = dCentre - dSymbolWidth / 2;
    DrawText(painter, rect, dCentre, sText, metrics);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // One call for all bars: one fill in the page stream instead of one per bar.
    QList<QRectF> bars;
    bars.reserve(symbol.Bars.size());
    // Bars take 92 percent of the height above the text, leaving a gap between the two.
    for (const QRectF &bar : symbol.Bars)
        bars.append(QRectF(dLeft + bar.x() * dModule, rect.top(), bar.width() * dModule, dBarHeight * 0.92));
    painter.drawRects(bars.constData(), int(bars.size()));
    painter.restore();
}

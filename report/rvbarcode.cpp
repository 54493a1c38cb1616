#include "report/rvbarcode.h"

#include <QFontMetricsF>
#include <QPainter>
#include <memory>

#include <zint.h>

namespace {

struct TZintDeleter {
    void operator()(zint_symbol *symbol) const { ZBarcode_Delete(symbol); }
};

} // namespace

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
    const double dUnitsPerModule = (dRight - dLeft) / symbol->width;
    for (const zint_vector_rect *rect = symbol->vector->rectangles; rect; rect = rect->next)
        result.Bars << QRectF((rect->x - dLeft) / dUnitsPerModule, 0, rect->width / dUnitsPerModule, 1);
    result.Modules = symbol->width;
    return result;
}

const TRvBarcodeSymbol &TRvBarcodePainter::Symbol(const QString &sText)
{
    auto found = fSymbols.find(sText);
    if (found == fSymbols.end())
        found = fSymbols.insert(sText, EncodeCode128(sText));
    return *found;
}

void TRvBarcodePainter::Notice(const QString &sText, const QString &sReason)
{
    if (fNoticed.contains(sText))
        return;
    fNoticed.insert(sText, true);
    if (OnNotice)
        OnNotice(QStringLiteral("Barcode of \"%1\" left out, text printed alone: %2").arg(sText, sReason));
}

void TRvBarcodePainter::Draw(QPainter &painter, const QRectF &rect, double dUnitsPerMM, const QString &sText,
                             const QFont &font, const QColor &color)
{
    if (sText.isEmpty())
        return;
    const QFontMetricsF metrics(font);
    const double dTextHeight = metrics.height();
    const QRectF textRect(rect.left(), rect.bottom() - dTextHeight, rect.width(), dTextHeight);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine | Qt::TextDontClip,
                     metrics.elidedText(sText, Qt::ElideRight, rect.width()));

    const TRvBarcodeSymbol &symbol = Symbol(sText);
    if (!symbol.Error.isEmpty()) {
        Notice(sText, symbol.Error);
        return;
    }
    const double dModule = qMin(rect.width() / (symbol.Modules + 2 * kQuietModules), kMaxModuleMM * dUnitsPerMM);
    const double dBarHeight = rect.height() - dTextHeight;
    if (dModule < kMinModuleMM * dUnitsPerMM || dBarHeight <= 0) {
        Notice(sText, QStringLiteral("%1 modules do not fit a box %2 mm wide and %3 mm high with bars of %4 mm or more")
                          .arg(symbol.Modules)
                          .arg(rect.width() / dUnitsPerMM, 0, 'f', 1)
                          .arg(rect.height() / dUnitsPerMM, 0, 'f', 1)
                          .arg(kMinModuleMM));
        return;
    }
    const double dLeft = rect.center().x() - symbol.Modules * dModule / 2;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const QRectF &bar : symbol.Bars)
        painter.drawRect(QRectF(dLeft + bar.x() * dModule, rect.top(), bar.width() * dModule, dBarHeight * 0.92));
    painter.restore();
}

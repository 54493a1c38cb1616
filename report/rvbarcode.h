#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>

class QFontMetricsF;
class QPainter;

// A Code 128 symbol as libzint encodes it: its bars in modules (1 = the narrowest bar), or why it
// cannot be made.
struct TRvBarcodeSymbol {
    QList<QRectF> Bars; // x and width in modules; y 0, height 1
    int Modules = 0;    // width of the symbol without quiet zones
    QString Error;      // non-empty: no symbol
};

TRvBarcodeSymbol EncodeCode128(const QString &sText);

// Draws the barcode elements of one report run. A symbol is encoded once per text; a text that
// cannot be drawn as a readable code (libzint refuses it, or its bars would be too narrow for the
// box) is printed alone and reported once through the notice callback.
class TRvBarcodePainter {
public:
    // Narrowest bar a 200 dpi scan or a thermal printer still resolves.
    static constexpr double kMinModuleMM = 0.25;
    static constexpr double kMaxModuleMM = 0.5;
    static constexpr int kQuietModules = 10;

    std::function<void(const QString &sMessage)> OnNotice;

    // rect in layout units, dUnitsPerMM to tell millimetres; the symbol sits left, centred or right
    // in the box as align says, its text centred under the bars.
    void Draw(QPainter &painter, const QRectF &rect, double dUnitsPerMM, const QString &sText, const QFont &font,
              const QColor &color, Qt::Alignment align);

private:
    const TRvBarcodeSymbol &Symbol(const QString &sText);
    static void DrawText(QPainter &painter, const QRectF &box, double dCentre, const QString &sText,
                         const QFontMetricsF &metrics);
    void Notice(const QString &sText, const QString &sReason);

    QHash<QString, TRvBarcodeSymbol> fSymbols;
    QHash<QString, bool> fNoticed;
};

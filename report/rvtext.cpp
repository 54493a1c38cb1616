#include "report/rvtext.h"

#include <QCache>
#include <QFont>
#include <QFontMetricsF>
#include <QHashFunctions>
#include <QPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QtMath>
#include <array>
#include <functional>
#include <memory>

namespace {

// A few pages' worth of distinct texts: a bulk run's repeated labels and values stay, one-off
// texts (descriptions, names) pass through, and memory stays flat however long the run.
constexpr int kMaxCachedTexts = 1024;

struct TTextKey {
    QString Text;
    QFont Font; // as the painter has it, resolved for its device
    int Dpi = 0;
    QSizeF Size;
    int Flags = 0;
    Qt::LayoutDirection Direction = Qt::LayoutDirectionAuto; // left to right, or taken from the text

    bool operator==(const TTextKey &other) const
    {
        return Flags == other.Flags && Dpi == other.Dpi && Direction == other.Direction && Size == other.Size && Text == other.Text && Font == other.Font;
    }
};

size_t qHash(const TTextKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.Text, key.Font, key.Dpi, key.Size.width(), key.Size.height(), key.Flags, int(key.Direction));
}

// The lines of one text, positioned from the box's top-left corner.
struct TLaidOutText {
    QTextLayout Layout;
    qreal Width = 0;  // the widest line
    qreal Height = 0; // all lines with the leading between them
};

// Whether a text with this hash was drawn before (or another text whose hash shares its slot): a
// text is kept from its second draw on, so the one-off texts of a run (descriptions, names) never
// displace the repeated ones, and the kept layouts, long-lived, are not made and freed between the
// page buffers all the time, which would spread the heap however few of them are alive.
bool SeenBefore(size_t iHash)
{
    thread_local std::array<size_t, 4096> seen{};
    size_t &iSlot = seen[iHash % seen.size()];
    const bool bSeen = iSlot == iHash;
    iSlot = iHash;
    return bSeen;
}

// A text's advance in a font, and what it is cut to in a width (Size.width(); Flags 1).
struct TAdvance {
    qreal Advance = 0;
    QString Elided;
};

QCache<TTextKey, TAdvance> &AdvanceCache()
{
    thread_local QCache<TTextKey, TAdvance> cache(kMaxCachedTexts);
    return cache;
}

TAdvance *CachedAdvance(const TTextKey &key, const std::function<TAdvance()> &measure)
{
    TAdvance *found = AdvanceCache().object(key);
    if (found || !SeenBefore(qHash(key)))
        return found; // a first sight is measured by the caller and not kept
    auto made = std::make_unique<TAdvance>(measure());
    TAdvance *result = made.get();
    return AdvanceCache().insert(key, made.release()) ? result : nullptr;
}

QCache<TTextKey, TLaidOutText> &Cache()
{
    thread_local QCache<TTextKey, TLaidOutText> cache(kMaxCachedTexts);
    return cache;
}

// Texts whose layout drawText makes in ways not repeated here.
bool NeedsPlainDrawText(const QPainter &painter, int iFlags, const QString &sText)
{
    if (painter.layoutDirection() == Qt::RightToLeft)
        return true;
    if (iFlags & (Qt::TextShowMnemonic | Qt::TextHideMnemonic | Qt::TextExpandTabs | Qt::TextJustificationForced | Qt::AlignJustify | Qt::TextWrapAnywhere | Qt::TextForceRightToLeft))
        return true;
    return sText.contains(QChar(0x9c)); // a text with length variants
}

// drawText's own preparation of the text: carriage returns and tabs as blanks, line feeds as line
// separators (blanks on a single line).
QString PreparedText(const QString &sText, bool bSingleLine)
{
    QString sPrepared = sText;
    for (QChar &chr : sPrepared) {
        if (chr == u'\r' || chr == u'\t' || (bSingleLine && chr == u'\n'))
            chr = u' ';
        else if (chr == u'\n')
            chr = QChar::LineSeparator;
    }
    return sPrepared;
}

// The lines as drawText breaks and stacks them: whole-pixel line positions, the font's leading
// between lines, and no lines past the box's bottom unless the text may overflow it.
std::unique_ptr<TLaidOutText> LayOut(const TTextKey &key)
{
    auto laidOut = std::make_unique<TLaidOutText>();
    QTextLayout &layout = laidOut->Layout;
    const int iFlags = key.Flags;
    layout.setText(PreparedText(key.Text, iFlags & Qt::TextSingleLine));
    layout.setFont(key.Font);
    QTextOption option;
    option.setTextDirection(iFlags & Qt::TextForceLeftToRight ? Qt::LeftToRight : key.Direction);
    option.setAlignment(Qt::AlignLeft); // drawText places the lines itself
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    const bool bWordWrap = iFlags & Qt::TextWordWrap;
    const bool bDontClip = iFlags & Qt::TextDontClip;
    const qreal dLineWidth = bWordWrap ? qMax<qreal>(0, key.Size.width()) : qreal(0x01000000);
    const qreal dLeading = QFontMetricsF(key.Font).leading();
    qreal dHeight = -dLeading;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(dLineWidth);
        dHeight = qCeil(dHeight + dLeading);
        line.setPosition(QPointF(0., dHeight));
        dHeight += line.ascent() + line.descent();
        laidOut->Width = qMax(laidOut->Width, line.naturalTextWidth());
        if (!bDontClip && dHeight >= key.Size.height())
            break;
    }
    layout.endLayout();
    laidOut->Height = dHeight;
    return laidOut;
}

} // namespace

void DrawTextCached(QPainter &painter, const QRectF &rect, int iFlags, const QString &sText)
{
    if (sText.isEmpty() || painter.pen().style() == Qt::NoPen)
        return;
    if (NeedsPlainDrawText(painter, iFlags, sText)) {
        painter.drawText(rect, iFlags, sText);
        return;
    }
    TTextKey key{sText, painter.font(), painter.device() ? painter.device()->logicalDpiY() : 0, rect.size(), iFlags,
                 painter.layoutDirection()};
    TLaidOutText *laidOut = Cache().object(key);
    if (!laidOut && !SeenBefore(qHash(key))) {
        painter.drawText(rect, iFlags, sText);
        return;
    }
    if (!laidOut) {
        std::unique_ptr<TLaidOutText> made = LayOut(key);
        laidOut = made.get();
        if (!Cache().insert(key, made.release()))
            return; // QCache refused (and freed) it: cannot happen with a cost of 1
    }
    const Qt::Alignment align(iFlags);
    qreal dY = 0;
    if (align & Qt::AlignBottom)
        dY = rect.height() - laidOut->Height;
    else if (align & Qt::AlignVCenter)
        dY = (rect.height() - laidOut->Height) / 2;
    // The widest line decides whether the text leaves the box, and so whether it is clipped.
    qreal dWidestX = 0;
    if (align & Qt::AlignRight)
        dWidestX = rect.width() - laidOut->Width;
    else if (align & Qt::AlignHCenter)
        dWidestX = (rect.width() - laidOut->Width) / 2;
    const bool bClip = !(iFlags & Qt::TextDontClip) && !rect.contains(QRectF(rect.x() + dWidestX, rect.y() + dY, laidOut->Width, laidOut->Height));
    if (bClip) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    for (int i = 0; i < laidOut->Layout.lineCount(); ++i) {
        const QTextLine line = laidOut->Layout.lineAt(i);
        qreal dX = 0;
        if (align & Qt::AlignRight)
            dX = rect.width() - line.horizontalAdvance();
        else if (align & Qt::AlignHCenter)
            dX = (rect.width() - line.horizontalAdvance()) / 2;
        line.draw(&painter, QPointF(rect.x() + dX, rect.y() + dY));
    }
    if (bClip)
        painter.restore();
}

qreal TextAdvance(const QFont &font, const QString &sText)
{
    const auto measure = [&]() { return TAdvance{QFontMetricsF(font).horizontalAdvance(sText), QString()}; };
    const TAdvance *advance = CachedAdvance(TTextKey{sText, font, 0, QSizeF(), 0, Qt::LayoutDirectionAuto}, measure);
    return advance ? advance->Advance : measure().Advance;
}

QString ElidedToWidth(const QFont &font, const QString &sText, qreal dWidth)
{
    const auto measure = [&]() {
        const QFontMetricsF metrics(font);
        return TAdvance{0, metrics.horizontalAdvance(sText) > dWidth ? metrics.elidedText(sText, Qt::ElideRight, dWidth) : sText};
    };
    const TAdvance *elided = CachedAdvance(TTextKey{sText, font, 0, QSizeF(dWidth, 0), 1, Qt::LayoutDirectionAuto}, measure);
    return elided ? elided->Elided : measure().Elided;
}

int CachedTextCount()
{
    return int(Cache().count());
}

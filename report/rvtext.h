#pragma once

#include <QRectF>
#include <QString>

class QPainter;

// Draws text in a box exactly as QPainter::drawText(rect, flags, text) does, but keeps the shaped
// and laid-out lines of each text (by font, device resolution, box size and flags), so that the
// labels, codes and values a long run prints on every page are shaped once: a bulk run repeats
// most of its texts hundreds of times. The lines are placed again for each box, so a text drawn in
// a box of the same size elsewhere on the page reuses them too.
//
// The cache belongs to the calling thread, keeps a text from its second draw on (a text drawn once
// is drawn by drawText and forgotten), holds a bounded number of texts (the least recently drawn
// go first), and is used only where its layout cannot differ from drawText's: a painter
// that lays out right to left, tab expansion, mnemonics, justification and length variants take
// QPainter::drawText itself.
void DrawTextCached(QPainter &painter, const QRectF &rect, int iFlags, const QString &sText);

class QFont;

// QFontMetricsF(font).horizontalAdvance(sText), and the text cut with an ellipsis to dWidth when
// wider (the text itself otherwise), kept in the same way for the texts drawn again and again.
qreal TextAdvance(const QFont &font, const QString &sText);
QString ElidedToWidth(const QFont &font, const QString &sText, qreal dWidth);

// The number of texts the calling thread's cache holds (for tests).
int CachedTextCount();

/*
 * Paints a shaded cylinder on a transparent square pixmap, back to front: the wall with its
 * rounded bottom, two bands, then the lid.
 */
#include "dbsetup/dbpicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

QPixmap DatabasePicture(int iSize)
{
    QPixmap pixmap(iSize, iSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal rMargin = iSize * 0.12;
    const qreal rWidth = iSize - 2 * rMargin;
    const qreal rEllipse = iSize * 0.22;
    // The straight part of the wall, with half an ellipse left free above and below. For iSize 100
    // it runs from y 23 to 77, and the curves reach 12 and 88.
    const QRectF body(rMargin, rMargin + rEllipse / 2, rWidth, iSize - 2 * rMargin - rEllipse);

    QLinearGradient gradient(body.topLeft(), body.topRight());
    gradient.setColorAt(0, QColor(0x2f, 0x6d, 0xb5));
    gradient.setColorAt(0.5, QColor(0x7f, 0xb2, 0xe8));
    gradient.setColorAt(1, QColor(0x24, 0x55, 0x8f));
    painter.setPen(QPen(QColor(0x1a, 0x3d, 0x66), 1));
    painter.setBrush(gradient);
    QPainterPath path;
    path.moveTo(body.topLeft());
    path.lineTo(body.bottomLeft());
    path.arcTo(QRectF(body.left(), body.bottom() - rEllipse / 2, rWidth, rEllipse), 180, 180);
    path.lineTo(body.topRight());
    painter.drawPath(path);
    // the bands that make it read as stacked disks
    painter.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 2; ++i) {
        const qreal rY = body.top() + body.height() * i / 3.0;
        // drawArc counts in sixteenths of a degree, unlike arcTo above.
        painter.drawArc(QRectF(body.left(), rY - rEllipse / 2, rWidth, rEllipse), 180 * 16, 180 * 16);
    }
    painter.setBrush(QColor(0xa9, 0xcd, 0xf2));
    // Drawn last, to cover the flat top edge of the wall.
    painter.drawEllipse(QRectF(body.left(), body.top() - rEllipse / 2, rWidth, rEllipse));
    return pixmap;
}

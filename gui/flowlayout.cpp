/*
 * Packs items left to right at their size hints and starts a new row when the next one would cross
 * the right edge. DoLayout serves both measuring and placing, so the height reported for a width
 * agrees with the rows later made in it. The layout owns its items until takeAt hands one back.
 */
#include "gui/flowlayout.h"

#include <QSpacerItem>
#include <QWidget>

TFlowLayout::TFlowLayout(QWidget *parent, int iSpacing) : QLayout(parent), fSpacing(iSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

TFlowLayout::~TFlowLayout() = default;

void TFlowLayout::AddSpacing(int iWidth)
{
    addItem(new QSpacerItem(iWidth, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

void TFlowLayout::addItem(QLayoutItem *item)
{
    fItems.emplace_back(item);
    invalidate();
}

int TFlowLayout::count() const { return int(fItems.size()); }

QLayoutItem *TFlowLayout::itemAt(int index) const
{
    // An index out of range gives null, which callers that count upwards use as the end of the
    // list.
    return index >= 0 && index < count() ? fItems[std::size_t(index)].get() : nullptr;
}

QLayoutItem *TFlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    // Ownership passes to the caller, so the pointer is released first; erase alone would delete
    // the item.
    QLayoutItem *item = fItems[std::size_t(index)].release();
    fItems.erase(fItems.begin() + index);
    invalidate();
    return item;
}

Qt::Orientations TFlowLayout::expandingDirections() const { return {}; }

bool TFlowLayout::hasHeightForWidth() const { return true; }

// The zero height does no harm: DoLayout reads just the position and width of the rectangle.
int TFlowLayout::heightForWidth(int iWidth) const { return DoLayout(QRect(0, 0, iWidth, 0), false); }

QSize TFlowLayout::minimumSize() const
{
    QSize size;
    for (const auto &item : fItems)
        size = size.expandedTo(item->minimumSize());
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

// One row, as wide as all the items side by side.
QSize TFlowLayout::sizeHint() const
{
    int iWidth = 0;
    int iHeight = 0;
    for (const auto &item : fItems) {
        if (item->isEmpty())
            continue;
        iWidth += item->sizeHint().width() + (iWidth > 0 ? fSpacing : 0);
        iHeight = qMax(iHeight, item->sizeHint().height());
    }
    const QMargins margins = contentsMargins();
    return {iWidth + margins.left() + margins.right(), iHeight + margins.top() + margins.bottom()};
}

void TFlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    DoLayout(rect, true);
}

int TFlowLayout::DoLayout(const QRect &rect, bool bPlace) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int iX = area.x();
    int iY = area.y();
    int iRowHeight = 0;
    for (const auto &item : fItems) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        const bool bSpacer = item->spacerItem() != nullptr;
        // QRect::right() is x + width - 1, hence the + 1: in a width of 100, a 40 wide item at 60
        // still fits. The first item of a row is never wrapped, however wide.
        if (iX > area.x() && iX + size.width() > area.right() + 1) {
            if (bSpacer)
                continue; // a gap at the end of a row is no use at the start of the next one
            iX = area.x();
            iY += iRowHeight + fSpacing;
            iRowHeight = 0;
        }
        if (bPlace)
            item->setGeometry(QRect(QPoint(iX, iY), size));
        iX += size.width() + fSpacing;
        iRowHeight = qMax(iRowHeight, size.height());
    }
    const QMargins margins = contentsMargins();
    // With spacing 6, no margins and width 100, items of 60x20 and 50x30 take two rows: 20 + 6 +
    // 30 = 56.
    return iY + iRowHeight - rect.y() + margins.bottom();
}

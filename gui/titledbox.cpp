#include "gui/titledbox.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

// The title bar's icon and its close, minimize and maximize boxes, about.
constexpr int kTitleBarButtons = 150;

} // namespace

void FitTitle(QMessageBox &box)
{
    QString sCaption = box.windowTitle();
    if (!QGuiApplication::applicationDisplayName().isEmpty() && sCaption != QGuiApplication::applicationDisplayName())
        sCaption += QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    // Title bars commonly use a bold face a little larger than the application's.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int iWidth = QFontMetrics(font).horizontalAdvance(sCaption) * 6 / 5 + kTitleBarButtons;
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(iWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

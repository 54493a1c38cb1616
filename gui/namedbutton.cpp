/*
 * Builds a push button under its parent, switching off the auto-default that QPushButton has
 * inside a QDialog.
 */
#include "gui/namedbutton.h"

#include <QPushButton>

QPushButton *NamedButton(const QString &sName, const QString &sText, QWidget *parent)
{
    auto *button = new QPushButton(sText, parent);
    button->setObjectName(sName);
    button->setAutoDefault(false);
    return button;
}

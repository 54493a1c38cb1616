#pragma once

#include <QString>

class QPushButton;
class QWidget;

// A push button with the object name that tests and screenshots find it by. It never becomes the
// dialog's default button on its own: Enter goes where the dialog says, not to the last one focused.
QPushButton *NamedButton(const QString &sName, const QString &sText, QWidget *parent);

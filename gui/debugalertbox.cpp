/*
 * Blocks the caller in a modal box until it is closed; without a QApplication instance it returns
 * at once.
 */
#include "gui/debugalertbox.h"

#include <QApplication>
#include <QMessageBox>

void ShowDebugAlertBox(const QString &sMessage)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Debug Alert"), sMessage, QMessageBox::Ok);
    box.exec();
}

/*
 * Resolves the desktop folder through QStandardPaths; other folder numbers give an empty path.
 */
#include "shellfolders.h"

#include <QStandardPaths>

QString GetSpecialFolderPath(int iFolder)
{
    if (iFolder != CSIDL_DESKTOP)
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

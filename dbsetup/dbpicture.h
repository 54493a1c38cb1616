#pragma once

#include <QPixmap>

// The database picture of the setup dialogs' headers: a drawn cylinder, so no image file ships.
QPixmap DatabasePicture(int iSize);

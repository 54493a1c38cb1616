#pragma once

#include <QByteArray>
#include <QStringList>

// The platform the library's own application object is given ("" for the toolkit's own choice):
// offscreen where no display can be reached, so the toolkit neither ends nor holds the host. Adds
// to notes what the settle log should say about the choice. One file per system.
QByteArray ChooseGuestPlatform(QStringList &notes);

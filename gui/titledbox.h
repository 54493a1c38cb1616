#pragma once

class QMessageBox;

// Widens a message box to the room its title bar needs: the window manager shows the caption with
// the program's display name after it ("Connection Properties — Packing List"), and a box sized to
// a short text would have that cut in the middle. Call it before the box is shown.
void FitTitle(QMessageBox &box);

#include "display_probe.h"

#include <windows.h>

namespace {

// A process of a service runs in a window station nobody sees: windows shown there would wait for
// a click that cannot come.
bool WindowStationVisible()
{
    HWINSTA station = GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (!station || !GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
        return true; // the system cannot say: the toolkit's own choice
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

} // namespace

QByteArray ChooseGuestPlatform(QStringList &notes)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || WindowStationVisible())
        return {};
    notes.append(QStringLiteral("The process has no visible desktop: the windows run offscreen, unseen"));
    return QByteArrayLiteral("offscreen");
}

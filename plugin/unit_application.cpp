#include "unit_application.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

namespace {

// The application object the library created, if any. It is destroyed when the library is unloaded
// or the process ends, whichever comes first, never earlier: the host may settle again at any time.
struct TOwnApplication {
    int iArgc = 1;
    char sProgram[20] = "TrevaliseCommerce";
    char *Argv[2] = {sProgram, nullptr};
    std::unique_ptr<QApplication> Application;

    ~TOwnApplication() { Application.reset(); }
};

TOwnApplication &OwnApplication()
{
    static TOwnApplication own;
    return own;
}

void DestroyOwnApplication()
{
    OwnApplication().Application.reset();
}

bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

bool EnsureApplication()
{
    if (QCoreApplication *pInstance = QCoreApplication::instance())
        return qobject_cast<QApplication *>(pInstance) != nullptr;
    // Without a display the windows still run their course, unseen.
    if (!HasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TOwnApplication &own = OwnApplication();
    own.Application = std::make_unique<QApplication>(own.iArgc, own.Argv);
    return true;
}

void KeepApplicationTeardownFirst()
{
    if (OwnApplication().Application)
        std::atexit(DestroyOwnApplication);
}

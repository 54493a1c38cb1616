#include "unit_application.h"

#include "display_probe.h"
#include "unit_library.h"

#include <QApplication>
#include <QStringList>
#include <QThread>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The application object the library created, if any. It is destroyed when the library is unloaded
// or the process ends, whichever comes first, never earlier: the host may settle again at any time.
// The toolkit keeps a reference to the argument count and vector: they live here as long as it.
struct TOwnApplication {
    int iArgc = 1;
    char sProgram[20] = "TrevaliseCommerce";
    char sPlatformSwitch[10] = "-platform";
    char sPlatform[32] = "offscreen";
    char *Argv[4] = {sProgram, nullptr, nullptr, nullptr};
    std::unique_ptr<QApplication> Application;
    bool bChoseOffscreen = false;
    bool bTeardownRegistered = false;
    QtMessageHandler PreviousHandler = nullptr;

    ~TOwnApplication() { Destroy(); }

    void Destroy()
    {
        if (!Application)
            return;
        Application.reset();
        qInstallMessageHandler(PreviousHandler);
    }
};

TOwnApplication &OwnApplication()
{
    static TOwnApplication own;
    return own;
}

void DestroyOwnApplication()
{
    OwnApplication().Destroy();
}

// Lines for the next settle log: what was decided at creation and the toolkit's messages that
// arrived while no log was open (or on another thread). Bounded: a chatty toolkit costs nothing.
constexpr qsizetype kMaxPendingLines = 100;

std::mutex &PendingMutex()
{
    static std::mutex mutex;
    return mutex;
}

QStringList &PendingLines()
{
    static QStringList lines;
    return lines;
}

void AddPendingLine(const QString &sLine)
{
    const std::lock_guard<std::mutex> lock(PendingMutex());
    if (PendingLines().size() < kMaxPendingLines)
        PendingLines() << sLine;
}

QString MessageTypeName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg: return QStringLiteral("debug");
    case QtInfoMsg: return QStringLiteral("info");
    case QtWarningMsg: return QStringLiteral("warning");
    case QtCriticalMsg: return QStringLiteral("critical");
    case QtFatalMsg: return QStringLiteral("fatal");
    }
    return QStringLiteral("message");
}

// Installed only while the library's own application object exists: the host's standard error is
// the host's, and these messages ("XDG_RUNTIME_DIR not set", ...) mean nothing to its users.
void RouteToolkitMessage(QtMsgType type, const QMessageLogContext &context, const QString &sMessage)
{
    const QString sLine = QStringLiteral("Toolkit ") + MessageTypeName(type) + QStringLiteral(": ") + sMessage;
    const QCoreApplication *pApplication = QCoreApplication::instance();
    if (pApplication && QThread::currentThread() == pApplication->thread() && SettleLogger())
        LogToDebugger(sLine, 1);
    else
        AddPendingLine(sLine);
    if (type == QtFatalMsg && OwnApplication().PreviousHandler)
        OwnApplication().PreviousHandler(type, context, sMessage); // the process ends: say why where it can be seen
}

void CreateOwnApplication(TOwnApplication &own)
{
    QStringList notes;
    const QByteArray platform = ChooseGuestPlatform(notes);
    for (const QString &sNote : notes)
        AddPendingLine(sNote);
    own.iArgc = 1;
    own.Argv[1] = own.Argv[2] = nullptr;
    if (!platform.isEmpty()) {
        qstrncpy(own.sPlatform, platform.constData(), sizeof own.sPlatform);
        own.Argv[1] = own.sPlatformSwitch;
        own.Argv[2] = own.sPlatform;
        own.iArgc = 3;
    }
    own.PreviousHandler = qInstallMessageHandler(RouteToolkitMessage);
    // the toolkit switches the C locale to the environment's; the host's numbers and texts rely on its own
    const std::string sHostLocale = std::setlocale(LC_ALL, nullptr);
    own.Application = std::make_unique<QApplication>(own.iArgc, own.Argv);
    std::setlocale(LC_ALL, sHostLocale.c_str());
    // the library's choice, or the fallback of a list the library gave
    own.bChoseOffscreen = !platform.isEmpty() && QGuiApplication::platformName() == QLatin1String("offscreen");
    if (own.bChoseOffscreen && platform != "offscreen")
        AddPendingLine(QStringLiteral("The toolkit cannot open windows on that display: they run offscreen, unseen"));
}

} // namespace

bool EnsureApplication()
{
    if (QCoreApplication *pInstance = QCoreApplication::instance())
        return qobject_cast<QApplication *>(pInstance) != nullptr;
    CreateOwnApplication(OwnApplication());
    return true;
}

bool LibraryChoseOffscreen()
{
    const TOwnApplication &own = OwnApplication();
    return own.Application && own.bChoseOffscreen;
}

void LogApplicationNotes()
{
    QStringList lines;
    {
        const std::lock_guard<std::mutex> lock(PendingMutex());
        lines.swap(PendingLines());
    }
    for (const QString &sLine : lines)
        LogToDebugger(sLine, 1);
}

void KeepApplicationTeardownFirst()
{
    TOwnApplication &own = OwnApplication();
    if (own.Application && !own.bTeardownRegistered) {
        own.bTeardownRegistered = true;
        std::atexit(DestroyOwnApplication);
    }
}

#pragma once

#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <memory>

class TAppendFile;

// The diagnostic logger of both deliverables. Writes time-stamped lines to a log file when debugging
// is switched on for the application (the -debug switch, or a DWORD named after the application key
// under HKEY_LOCAL_MACHINE\SOFTWARE\Trevalise Limited\Debug, which always wins), copies every message
// to the debugger output (when the environment switches it on), and can raise an alert box for
// messages of one chosen level. The log file is created readable by its owner only; each line
// reaches it whole in one appending write, so processes sharing the file never split a line.
class TwejAppDebugger {
public:
    TwejAppDebugger(const QString &AppKey, const QString &LogPath, bool bTruncateLogFile, bool bLogVersionInfo = false);
    virtual ~TwejAppDebugger();
    TwejAppDebugger(const TwejAppDebugger &) = delete;
    TwejAppDebugger &operator=(const TwejAppDebugger &) = delete;

    bool Debug(const QString &sDebugMessage, int iMessageDebugLevel);
    // printf-like: %s %d %u %x %f %g (optional '-', width and precision) and %%. A missing, surplus or
    // mistyped argument raises EConvertError and nothing is logged.
    bool Debug(const QString &sDebugMessage, std::initializer_list<QVariant> args, int iMessageDebugLevel);
    // The same, for messages that are costly to build (masked order XML): the message is built only
    // when it goes somewhere.
    bool DebugDeferred(const std::function<QString()> &message, int iMessageDebugLevel);
    // True when a message of this level goes anywhere: the file, the debugger output or an alert.
    bool WouldOutput(int iMessageDebugLevel) const;

    static bool FindSwitch(const QString &sSwitch);
    int GetWindowsVersion();

    QString LogPath() const { return sLogPath; }
    int DebugLevel() const { return iDebugLevel; }
    void SetDebugLevel(int iLevel) { iDebugLevel = iLevel; }
    int AlertLevel() const { return FAlertLevel; }
    void SetAlertLevel(int iLevel) { FAlertLevel = iLevel; }
    bool LogOpened() const { return fLogOpened; }

private:
    void SetLogOpened(bool bOpened);
    void OpenLogFile(bool bTruncateLogFile);
    void WriteLine(const QString &sMessage);

    std::unique_ptr<TAppendFile> fLogFile; // opened for appending
    QString sLogPath;
    bool fLogOpened = false;
    bool fFileAssigned = false;
    int FAlertLevel = 0;
    int iDebugLevel = 0;
};

// Where the alert of a message at the alert level goes. The logger knows no windows: a program that
// wants the alert box installs a sink that shows it (see gui/debugalertbox.h). Without a sink an alert
// goes nowhere. Process-wide, like the debugger output.
using TDebugAlertSink = std::function<void(const QString &sMessage)>;
void SetDebugAlertSink(TDebugAlertSink sink);

// Delphi-style Format over a typed argument list (shared by the logger's formatting overload).
QString FormatMessage(const QString &sFormat, std::initializer_list<QVariant> args);

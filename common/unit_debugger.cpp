/*
 * Builds log messages, stamps them with the time and sends them to up to three places: the
 * debugger output, an alert sink and a log file. The constructor settles the debug level first and
 * opens the file only when that level is above zero. Both the formatting overload and the deferred
 * one end in the plain Debug call, which alone decides where a message goes. The open flag gates
 * the file and the alerts, while the alert sink is one static object shared by all loggers in the
 * process.
 */
#include "unit_debugger.h"

#include "platform/core/errors.h"
#include "textutil.h"
#include "platform/core/ansi.h"
#include "platform/core/appendfile.h"
#include "platform/core/cmdline.h"
#include "platform/core/debugout.h"
#include "platform/core/registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <utility>

namespace {

// Level given by the command-line switch alone; a registry value read afterwards replaces it.
constexpr int kSwitchDebugLevel = 199;
const QString kDashes = QString(70, u'-');

TDebugAlertSink &AlertSink()
{
    static TDebugAlertSink sink;
    return sink;
}

QString TimeStamp(const QDateTime &now)
{
    const QLocale locale;
    QString text = locale.toString(now.date(), QLocale::ShortFormat);
    // A time of exactly midnight is left out, so such a stamp holds the date only.
    if (now.time() != QTime(0, 0)) {
        QString timeFormat = locale.timeFormat(QLocale::LongFormat);
        timeFormat.remove(u't'); // no time zone name in a log line
        text += u' ' + locale.toString(now.time(), timeFormat.trimmed());
    }
    return text;
}

// Bool and the char types are not in the list, so passing one to %d, %u or %x raises
// EConvertError.
bool IsIntegral(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

bool IsFloat(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

bool IsText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray || v.typeId() == QMetaType::QChar;
}

// Width is a minimum: longer text comes back uncut. For example, "42" at width 5 gives three
// blanks and "42", or "42" and three blanks with bLeft.
QString Pad(const QString &s, int iWidth, bool bLeft)
{
    if (iWidth <= s.size())
        return s;
    return bLeft ? s.leftJustified(iWidth) : s.rightJustified(iWidth);
}

} // namespace

void SetDebugAlertSink(TDebugAlertSink sink)
{
    AlertSink() = std::move(sink);
}

// Walks the format once and takes one argument per placeholder, strictly in order. "%-6.2f|" with
// 3.14159 reads as left-justified, width 6, precision 2, and gives "3.14  |" where the decimal
// separator is a dot.
QString FormatMessage(const QString &sFormat, std::initializer_list<QVariant> args)
{
    const QVariant *arg = args.begin();
    QString out;
    for (qsizetype i = 0; i < sFormat.size(); ++i) {
        const QChar c = sFormat[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (++i >= sFormat.size())
            throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(sFormat));
        if (sFormat[i] == u'%') {
            out += u'%';
            continue;
        }
        bool bLeft = false;
        if (sFormat[i] == u'-') {
            bLeft = true;
            ++i;
        }
        int iWidth = 0;
        while (i < sFormat.size() && sFormat[i].isDigit())
            iWidth = iWidth * 10 + sFormat[i++].digitValue();
        // -1 means no precision was written, which differs from 0: "%f" falls back to two
        // decimals, while "%.0f" and "%.f" print none.
        int iPrecision = -1;
        if (i < sFormat.size() && sFormat[i] == u'.') {
            iPrecision = 0;
            ++i;
            while (i < sFormat.size() && sFormat[i].isDigit())
                iPrecision = iPrecision * 10 + sFormat[i++].digitValue();
        }
        if (i >= sFormat.size())
            throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(sFormat));
        if (arg == args.end())
            throw EConvertError(QStringLiteral("Format '%1' has more placeholders than arguments").arg(sFormat));
        const QVariant &v = *arg++;
        const QChar kind = sFormat[i].toLower();
        QString piece;
        if (kind == u's' && IsText(v)) {
            piece = v.toString();
            // For text the precision is a maximum length: "%.3s" turns "abcdef" into "abc".
            if (iPrecision >= 0)
                piece.truncate(iPrecision);
        } else if (kind == u'd' && IsIntegral(v)) {
            piece = QString::number(v.toLongLong());
        } else if (kind == u'u' && IsIntegral(v)) {
            // Only the low 32 bits are kept, so -1 prints as 4294967295.
            piece = QString::number(quint32(v.toLongLong()));
        } else if (kind == u'x' && IsIntegral(v)) {
            // A negative Int widens to 64 bits with its sign, so the mask cuts it back: -1 prints
            // as FFFFFFFF, but as sixteen F digits when passed as a LongLong.
            piece = QString::number(v.toULongLong() & (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::ULongLong ? ~0ULL : 0xFFFFFFFFULL), 16).toUpper();
        } else if (kind == u'f' && IsFloat(v)) {
            piece = QString::number(v.toDouble(), 'f', iPrecision < 0 ? 2 : iPrecision);
            // QString::number writes a dot whatever the locale, so the separator is swapped in
            // afterwards.
            piece.replace(u'.', QLocale().decimalPoint());
        } else if (kind == u'g' && IsFloat(v)) {
            piece = FloatToStr(v.toDouble());
        } else {
            throw EConvertError(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(sFormat));
        }
        out += Pad(piece, iWidth, bLeft);
    }
    if (arg != args.end())
        throw EConvertError(QStringLiteral("Format '%1' has fewer placeholders than arguments").arg(sFormat));
    return out;
}

TwejAppDebugger::TwejAppDebugger(const QString &AppKey, const QString &LogPath, bool bTruncateLogFile, bool bLogVersionInfo)
    : fLogFile(std::make_unique<TAppendFile>())
    , sLogPath(LogPath)
{
    iDebugLevel = 0;
    if (FindSwitch(QStringLiteral("debug")))
        iDebugLevel = kSwitchDebugLevel;
    {
        // Read after the switch so that it overrides it: a stored 0 turns logging off even when
        // -debug was given.
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (registry.OpenKeyReadOnly(QStringLiteral("\\SOFTWARE\\Trevalise Limited\\Debug\\"))) {
            // a value of another type than DWORD is ignored
            if (const auto level = registry.ReadDword(AppKey))
                iDebugLevel = *level;
        }
        registry.CloseKey();
    }
    // The file is opened nowhere else, so raising the level later through SetDebugLevel does not
    // start file output.
    if (iDebugLevel <= 0)
        return;

    OpenLogFile(bTruncateLogFile);
    Debug(kDashes, 1);
    Debug(QStringLiteral("- ") + AppKey + QStringLiteral(" Debug Output BEGINNING "), 1);
    Debug(kDashes, 1);
    Debug(QStringLiteral("Debug mode is enabled at level ") + QString::number(iDebugLevel), 1);
    if (bLogVersionInfo)
        GetWindowsVersion();
}

TwejAppDebugger::~TwejAppDebugger()
{
    Debug(kDashes, 1);
    Debug(QStringLiteral("- Debug Output FINISHED "), 1);
    Debug(kDashes, 1);
    SetLogOpened(false);
}

void TwejAppDebugger::OpenLogFile(bool bTruncateLogFile)
{
    const QFileInfo info(sLogPath);
    const QString folder = info.absolutePath();
    if (!QDir(folder).exists())
        QDir().mkdir(folder); // one level only: a missing parent leaves the logger without a file
    SetLogOpened(true);
    QString sError;
    // On failure the flags are cleared directly rather than through SetLogOpened(false), which
    // would also call Close on a file that did not open.
    if (!fLogFile->Open(sLogPath, bTruncateLogFile, sError)) {
        OutputDebugString(QStringLiteral("Debug log %1 could not be opened: %2").arg(sLogPath, sError));
        fFileAssigned = false;
        fLogOpened = false;
    }
}

void TwejAppDebugger::SetLogOpened(bool bOpened)
{
    if (bOpened && !fFileAssigned) {
        fFileAssigned = true;
    } else if (!bOpened && fFileAssigned) {
        fLogFile->Close();
        fFileAssigned = false;
    }
    fLogOpened = bOpened;
}

// These conditions must cover those in Debug, because DebugDeferred drops the message without
// building it when this returns false.
bool TwejAppDebugger::WouldOutput(int iMessageDebugLevel) const
{
    const bool bWritten = fLogOpened && iDebugLevel >= iMessageDebugLevel;
    const bool bAlert = fLogOpened && FAlertLevel > 0 && iMessageDebugLevel == FAlertLevel;
    return bWritten || bAlert || DebugOutputEnabled();
}

// The result tells only whether the level admits the message; it is true even when no log file is
// open.
bool TwejAppDebugger::Debug(const QString &sDebugMessage, int iMessageDebugLevel)
{
    OutputDebugString(sDebugMessage);
    const bool bResult = iDebugLevel >= iMessageDebugLevel;
    // The alert level must match exactly and is independent of the debug level: with alert level
    // 3, messages of level 2 or 4 raise no alert.
    if (fLogOpened && FAlertLevel > 0 && iMessageDebugLevel == FAlertLevel && AlertSink())
        AlertSink()(sDebugMessage);
    if (bResult && fLogOpened)
        WriteLine(sDebugMessage);
    return bResult;
}

bool TwejAppDebugger::Debug(const QString &sDebugMessage, std::initializer_list<QVariant> args, int iMessageDebugLevel)
{
    // Formatting comes before any level check, so a bad format throws even for a message that
    // would not be logged.
    return Debug(FormatMessage(sDebugMessage, args), iMessageDebugLevel);
}

bool TwejAppDebugger::DebugDeferred(const std::function<QString()> &message, int iMessageDebugLevel)
{
    // Returns what Debug would have returned, so callers see no difference when the message is
    // skipped.
    if (!WouldOutput(iMessageDebugLevel))
        return iDebugLevel >= iMessageDebugLevel;
    return Debug(message(), iMessageDebugLevel);
}

void TwejAppDebugger::WriteLine(const QString &sMessage)
{
    QByteArray line = AnsiFromString(u'[' + TimeStamp(QDateTime::currentDateTime()) + QStringLiteral("] ") + sMessage);
    line += "\r\n";
    // One write per line: the line lands whole at the end of the file.
    fLogFile->Append(line);
}

bool TwejAppDebugger::FindSwitch(const QString &sSwitch)
{
    const QStringList args = ProcessArguments();
    // Starts at 1 to pass over the program name.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg.size() < 2 || !(arg[0] == u'-' || arg[0] == u'/' || arg[0] == u'\\'))
            continue;
        // One leading character is dropped and the rest must match in full: "-debug" and "/DEBUG"
        // match "debug", "--debug" and "-debug=1" do not.
        if (arg.mid(1).compare(sSwitch, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Logs the system name and version at level 1 and returns the major number, which the constructor
// ignores.
int TwejAppDebugger::GetWindowsVersion()
{
    const TSystemVersion version = SystemVersion();
    Debug(QStringLiteral("[VERSIONINFO] OS: %1, Version: %2.%3 ").arg(version.sName).arg(version.iMajor).arg(version.iMinor), 1);
    return version.iMajor;
}

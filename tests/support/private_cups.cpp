/*
 * Runs a cupsd out of one folder and drives it through the CUPS command-line programs, which are
 * all pointed at that folder's socket. Starting writes the configuration, launches the daemon
 * either as a child or detached, and waits for the socket file to appear; queues can be added only
 * after that. A job sent to a file-printer queue passes through a small shell filter that journals
 * it and hands its data on to the queue's output file. The child service ends with its object,
 * while a detached one is known only by the pid file in the folder, through which a later process
 * stops it.
 */
#include "private_cups.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#include <utility>

namespace {

const QString kCupsd = QStringLiteral("/usr/sbin/cupsd");
const QString kLibexec = QStringLiteral("/usr/lib/cups");

// Looks only in the two folders given, not in PATH, because a normal user's PATH often lacks the
// sbin folders. Empty when lpadmin is in neither.
QString Lpadmin()
{
    return QStandardPaths::findExecutable(QStringLiteral("lpadmin"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
}

// Filters run as the print service's own user, who must reach the folder and write its output.
constexpr QFile::Permissions kOpenToOwner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kOpenToAll = kOpenToOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

} // namespace

// The cupsFilter line sends PDF jobs to slipwise-tofile, so that name must stay equal to the
// script Prepare() writes into bin/filter.
QByteArray TPrivateCups::FilePrinterPpd(const QString &sPaper)
{
    const QByteArray paper = sPaper.toLatin1();
    // Width and height in points. "Letter" gives 612 by 792; every other name gets the A4 measure
    // of 595 by 842.
    const QByteArray size = sPaper == u"Letter" ? "612 792" : "595 842";
    QByteArray ppd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TOFILE.PPD"
*Manufacturer: "Test"
*Product: "(Test)"
*ModelName: "Test file printer"
*ShortNickName: "Test file printer"
*NickName: "Test file printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/pdf 0 slipwise-tofile"
*OpenUI *PageSize: PickOne
*DefaultPageSize: PAPER
*PageSize PAPER/PAPER: ""
*CloseUI: *PageSize
*DefaultImageableArea: PAPER
*ImageableArea PAPER/PAPER: "0 0 SIZE"
*DefaultPaperDimension: PAPER
*PaperDimension PAPER/PAPER: "SIZE"
)PPD";
    // The replacement is case-sensitive, so keywords such as PaperDimension and PageSize survive
    // while the upper-case placeholders go. With "Letter" the last line becomes *PaperDimension
    // Letter/Letter: "612 792", and the imageable area "0 0 612 792" covers the whole sheet.
    return ppd.replace("PAPER", paper).replace("SIZE", size);
}

QString TPrivateCups::Missing()
{
    if (!QFile::exists(kCupsd) || Lpadmin().isEmpty())
        return QStringLiteral("cupsd or lpadmin is not installed (scripts/install-deps.sh installs them): no print queue to test with");
    return {};
}

// Relies on fTemporary being declared before fFolder in the class: members are initialised in
// declaration order, so the path exists when it is read here.
TPrivateCups::TPrivateCups()
    : fFolder(fTemporary.path()) {}

// The path is made absolute because it goes into cupsd's command line, where StopDetached() later
// looks for the absolute folder.
TPrivateCups::TPrivateCups(const QString &sFolder)
    : fFolder(QDir(sFolder).absolutePath())
{
    // The member initialiser has already created a temporary folder; this object works in the
    // caller's, so the unused one is deleted at once.
    fTemporary.remove();
}

TPrivateCups::~TPrivateCups()
{
    // Runs before the members are destroyed, so cupsd is ended before fTemporary deletes the
    // folder it works in.
    Stop();
}

QString TPrivateCups::Path(const QString &sRelative) const
{
    return QDir(fFolder).filePath(sRelative);
}

bool TPrivateCups::WriteFile(const QString &sRelative, const QByteArray &contents, bool bExecutable) const
{
    QFile file(Path(sRelative));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(contents) != contents.size())
        return false;
    file.close();
    // Without the execute bits the mode is 0644, otherwise 0755: the service's own user can read
    // either, but only the owner can write.
    return file.setPermissions(bExecutable ? kOpenToAll : kOpenToAll & ~(QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
}

// Returns an empty string on exit code 0, otherwise the program's name and what it printed. A
// program that cannot be started and one still running after 30 seconds both give "did not
// finish", and then psOutput is left untouched.
QString TPrivateCups::Run(const QString &sProgram, const QStringList &arguments, QString *psOutput) const
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CUPS_SERVER"), Socket());
    process.setProcessEnvironment(environment);
    // The -h option comes first because the CUPS tools take the server from it before they act on
    // the options that follow.
    process.start(sProgram, QStringList{QStringLiteral("-h"), Socket()} + arguments);
    if (!process.waitForFinished(30000))
        return QStringLiteral("%1 did not finish").arg(sProgram);
    const QString sOutput = QString::fromLocal8Bit(process.readAll());
    if (psOutput)
        *psOutput = sOutput;
    return process.exitCode() == 0 ? QString() : sProgram + QStringLiteral(": ") + sOutput;
}

// The folders, the configuration (a socket, no port, no browsing, no web interface) and the
// filters: the system's own beside the file printer's.
bool TPrivateCups::Prepare(QString &sError)
{
    sError = Missing();
    if (!sError.isEmpty())
        return false;
    QDir folder(fFolder);
    if (!folder.mkpath(QStringLiteral(".")) || !QFile::setPermissions(fFolder, kOpenToAll)) {
        sError = QStringLiteral("cannot make the folder ") + fFolder;
        return false;
    }
    for (const char *pszFolder : {"conf", "spool", "tmp", "cache", "state", "log", "out", "bin/filter"})
        folder.mkpath(QString::fromLatin1(pszFolder));
    // Each hex digit holds read, write and execute for one of owner, user, group and other, so
    // everyone may write here. The filter appends its journal to "out" under the print service's
    // user, not the test's.
    for (const char *pszFolder : {"out", "tmp"})
        QFile::setPermissions(Path(QString::fromLatin1(pszFolder)), QFile::Permissions(0x7777));
    // ServerBin names a single folder for all helper programs, so the system's own are linked into
    // it.
    for (const char *pszFolder : {"daemon", "backend", "notifier"})
        QFile::link(kLibexec + u'/' + QString::fromLatin1(pszFolder), Path(QStringLiteral("bin/") + QString::fromLatin1(pszFolder)));
    // Filters are linked one by one because bin/filter has to be a real folder that can also hold
    // the test's own script.
    for (const QFileInfo &filter : QDir(kLibexec + QStringLiteral("/filter")).entryInfoList(QDir::Files))
        QFile::link(filter.filePath(), Path(QStringLiteral("bin/filter/") + filter.fileName()));
    // job user title copies options [file]; the queue is in PRINTER.
    const QByteArray filter = QStringLiteral("#!/bin/sh\necho \"$1 $4 $3\" >> '%1'/\"$PRINTER.jobs\"\n"
                                             "if [ -n \"$6\" ]; then exec cat \"$6\"; else exec cat; fi\n")
                                  .arg(Path(QStringLiteral("out")))
                                  .toUtf8();
    QString sFiles;
    for (const auto &[pszKey, pszFolder] : {std::pair{"ServerRoot", "conf"}, std::pair{"RequestRoot", "spool"}, std::pair{"TempDir", "tmp"},
                                            std::pair{"CacheDir", "cache"}, std::pair{"StateDir", "state"}, std::pair{"ServerBin", "bin"}})
        sFiles += QStringLiteral("%1 %2\n").arg(QString::fromLatin1(pszKey), Path(QString::fromLatin1(pszFolder)));
    for (const char *pszLog : {"AccessLog", "ErrorLog", "PageLog"})
        sFiles += QStringLiteral("%1 %2\n").arg(QString::fromLatin1(pszLog), Path(QStringLiteral("log/") + QString::fromLatin1(pszLog)));
    sFiles += QStringLiteral("FileDevice Yes\nSystemGroup root\n");
    // PreserveJobHistory keeps finished jobs listed, which Jobs() depends on. The /admin location
    // asks for no login, so lpadmin can add queues without a password prompt.
    const QString sConf = QStringLiteral("Listen %1\nLogLevel info\nWebInterface No\nBrowsing No\nPreserveJobHistory Yes\n"
                                         "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                         "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n")
                              .arg(Socket());
    bool bWritten = WriteFile(QStringLiteral("bin/filter/slipwise-tofile"), filter, true);
    bWritten = bWritten && WriteFile(QStringLiteral("conf/cups-files.conf"), sFiles.toUtf8());
    bWritten = bWritten && WriteFile(QStringLiteral("conf/cupsd.conf"), sConf.toUtf8());
    if (!bWritten) {
        sError = QStringLiteral("cannot write the configuration into ") + fFolder;
        return false;
    }
    return true;
}

bool TPrivateCups::Start(QString &sError, bool bDetached)
{
    if (!Prepare(sError))
        return false;
    // A socket file left by an earlier run would end the wait below at once, since the file's
    // existence is taken as the sign that cupsd is up.
    QFile::remove(Socket());
    // With -f cupsd stays in the foreground, so the pid recorded or held by fCupsd is the service
    // itself and not a parent that has already exited.
    const QStringList arguments{QStringLiteral("-f"), QStringLiteral("-c"), Path(QStringLiteral("conf/cupsd.conf")), QStringLiteral("-s"),
                                Path(QStringLiteral("conf/cups-files.conf"))};
    if (bDetached) {
        QProcess daemon;
        daemon.setProgram(kCupsd);
        daemon.setArguments(arguments);
        daemon.setStandardInputFile(QProcess::nullDevice());
        daemon.setStandardOutputFile(Path(QStringLiteral("log/cupsd.out")));
        // Appending lets both streams share one file, which is read back below if the socket never
        // appears.
        daemon.setStandardErrorFile(Path(QStringLiteral("log/cupsd.out")), QIODevice::Append);
        qint64 iPid = 0;
        if (!daemon.startDetached(&iPid) || !WriteFile(QStringLiteral("cupsd.pid"), QByteArray::number(iPid))) {
            sError = QStringLiteral("cupsd did not start");
            return false;
        }
    } else {
        fCupsd.setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_LINUX
        // A test that crashes takes its print service with it.
        fCupsd.setChildProcessModifier([]() { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
        fCupsd.start(kCupsd, arguments);
        fCupsd.waitForStarted(10000);
    }
    QElapsedTimer waited;
    waited.start();
    // Ends when the socket appears, when a child cupsd exits, or after 10 seconds. A detached
    // process has no state to watch, so its early exit is noticed only through the timeout.
    while (!QFile::exists(Socket()) && (bDetached || fCupsd.state() == QProcess::Running) && waited.elapsed() < 10000)
        QThread::msleep(50);
    if (QFile::exists(Socket()))
        return true;
    QFile log(Path(QStringLiteral("log/cupsd.out")));
    const QString sWhy = bDetached ? (log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString())
                                   : QString::fromLocal8Bit(fCupsd.readAll());
    sError = QStringLiteral("cupsd cannot run here: ") + (sWhy.trimmed().isEmpty() ? QStringLiteral("no socket after 10 s") : sWhy.trimmed());
    return false;
}

void TPrivateCups::Stop()
{
    // A detached service never runs in fCupsd, so this returns early and the destructor leaves
    // that service alone.
    if (fCupsd.state() != QProcess::Running)
        return;
    fCupsd.terminate();
    if (!fCupsd.waitForFinished(10000))
        fCupsd.kill();
}

namespace {

// Whether the process is this folder's cupsd (a process that ended has no command line).
bool RunsCupsdOf(qint64 iPid, const QString &sFolder)
{
    QFile command(QStringLiteral("/proc/%1/cmdline").arg(iPid));
    // An unreadable pid file parses to 0, and kill() treats 0 and negative values as process
    // groups, so only pids above 1 count.
    return iPid > 1 && command.open(QIODevice::ReadOnly) && command.readAll().contains(QDir(sFolder).absolutePath().toLocal8Bit());
}

} // namespace

bool TPrivateCups::StopDetached(const QString &sFolder)
{
    QFile file(QDir(sFolder).filePath(QStringLiteral("cupsd.pid")));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 iPid = file.readAll().trimmed().toLongLong();
    file.close();
    // Removed before the signal is sent, so a second call finds no pid file and returns false.
    file.remove();
    // Only the service this fixture started: its pid, and that pid still running this folder's cupsd.
    if (!RunsCupsdOf(iPid, sFolder) || ::kill(pid_t(iPid), SIGTERM) != 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    while (RunsCupsdOf(iPid, sFolder) && waited.elapsed() < 10000)
        QThread::msleep(50);
    return true;
}

void TPrivateCups::ApplyToThisProcess() const
{
    qputenv("CUPS_SERVER", Socket().toLocal8Bit());
}

QString TPrivateCups::AddQueue(const QString &sQueue, const QString &sPpdFile, const QStringList &options)
{
    // The position of -E matters: after -p it enables the queue and lets it accept jobs, while
    // before it lpadmin would read it as a request for encryption.
    QStringList arguments{QStringLiteral("-p"), sQueue, QStringLiteral("-v"), QStringLiteral("file://") + OutputFile(sQueue),
                          QStringLiteral("-P"), sPpdFile, QStringLiteral("-E")};
    for (const QString &sOption : options)
        arguments << QStringLiteral("-o") << sOption;
    QString sOutput;
    const QString sError = Run(Lpadmin(), arguments, &sOutput);
    // lpadmin warns that PPD drivers are deprecated and still succeeds.
    return sError.isEmpty() && !sOutput.contains(QStringLiteral("Error"), Qt::CaseInsensitive) ? QString() : sError + sOutput;
}

QString TPrivateCups::AddFileQueue(const QString &sQueue, const QString &sPaper)
{
    const QString sPpd = QStringLiteral("%1.ppd").arg(sQueue);
    if (!WriteFile(sPpd, FilePrinterPpd(sPaper)))
        return QStringLiteral("cannot write ") + Path(sPpd);
    return AddQueue(sQueue, Path(sPpd));
}

QString TPrivateCups::SetDefault(const QString &sQueue)
{
    return Run(Lpadmin(), {QStringLiteral("-d"), sQueue});
}

QString TPrivateCups::RejectJobs(const QString &sQueue)
{
    const QString sProgram = QStandardPaths::findExecutable(QStringLiteral("cupsreject"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    return sProgram.isEmpty() ? QStringLiteral("cupsreject is not installed") : Run(sProgram, {sQueue});
}

QString TPrivateCups::OutputFile(const QString &sQueue) const
{
    return Path(QStringLiteral("out/%1.out").arg(sQueue));
}

// Must match the "$PRINTER.jobs" name in the filter script; the file exists only once a job has
// passed through the filter.
QString TPrivateCups::JournalFile(const QString &sQueue) const
{
    return Path(QStringLiteral("out/%1.jobs").arg(sQueue));
}

bool TPrivateCups::Idle(const QString &sQueue) const
{
    QString sOutput;
    QStringList arguments{QStringLiteral("-o")};
    if (!sQueue.isEmpty())
        arguments << sQueue;
    // lpstat prints nothing when no job is waiting. A failed call counts as not idle, so a service
    // that cannot be reached is not mistaken for one that is done.
    return Run(QStringLiteral("lpstat"), arguments, &sOutput).isEmpty() && sOutput.trimmed().isEmpty();
}

bool TPrivateCups::WaitIdle(int iTimeoutMs) const
{
    QElapsedTimer waited;
    waited.start();
    // The queues are asked before the clock is checked, so even a zero timeout gets one full
    // check.
    while (!Idle()) {
        if (waited.elapsed() > iTimeoutMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}

QStringList TPrivateCups::Jobs(const QString &sQueue) const
{
    QString sOutput;
    // lpstat needs -W before -o; "all" adds the finished jobs to the pending ones.
    QStringList arguments{QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")};
    if (!sQueue.isEmpty())
        arguments << sQueue;
    Run(QStringLiteral("lpstat"), arguments, &sOutput);
    QStringList jobs;
    // The first field of a line is the job's name: "TestRunGuard-3  user  1024 ..." gives
    // "TestRunGuard-3".
    for (const QString &sLine : sOutput.split(u'\n', Qt::SkipEmptyParts))
        jobs << sLine.section(u' ', 0, 0, QString::SectionSkipEmpty);
    return jobs;
}

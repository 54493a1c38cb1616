#pragma once

// Test fixture: a print service of the test's own. cupsd runs from a folder of its own
// (configuration, spool, logs, a socket instead of a port), its queues print into files of that
// folder, and only programs told its socket (CUPS_SERVER) see it. Nothing reaches the machine's
// printers.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class TPrivateCups {
public:
    // A driver whose only filter copies each job to the queue's file and appends a line
    // "<job id> <copies> <title>" to the queue's journal (JournalFile).
    static QByteArray FilePrinterPpd(const QString &sPaper = QStringLiteral("A4"));
    // Why no private cupsd can run on this machine (not installed); empty when one can.
    static QString Missing();

    // In a new temporary folder (short, for the socket's path).
    TPrivateCups();
    // In this folder, made when missing, kept after the service stops (the test-run guard).
    explicit TPrivateCups(const QString &sFolder);
    ~TPrivateCups();
    TPrivateCups(const TPrivateCups &) = delete;
    TPrivateCups &operator=(const TPrivateCups &) = delete;

    // Starts cupsd and waits for its socket; false with sError when it cannot run. With
    // bDetached the service outlives this process (its pid in "cupsd.pid"; StopDetached ends it).
    bool Start(QString &sError, bool bDetached = false);
    void Stop();
    static bool StopDetached(const QString &sFolder);

    QString Socket() const { return Path(QStringLiteral("cups.sock")); }
    QString Path(const QString &sRelative) const;
    // Points this process's print support (and the programs it starts) at this service only.
    void ApplyToThisProcess() const;

    // A queue printing to OutputFile(sQueue) with this driver (a PPD file) and its options
    // ("PageSize=A4"); empty on success, else why not.
    QString AddQueue(const QString &sQueue, const QString &sPpdFile, const QStringList &options = {});
    // A queue with the file-printer driver above, its PPD written into the folder.
    QString AddFileQueue(const QString &sQueue, const QString &sPaper = QStringLiteral("A4"));
    QString SetDefault(const QString &sQueue);
    // The queue stays but refuses every new job (cupsreject).
    QString RejectJobs(const QString &sQueue);
    QString OutputFile(const QString &sQueue) const;
    QString JournalFile(const QString &sQueue) const;

    // True when no job of the queue (every queue when empty) is pending or printing.
    bool Idle(const QString &sQueue = {}) const;
    // Waits until every job is done; false after the timeout.
    bool WaitIdle(int iTimeoutMs = 60000) const;
    // "<queue>-<id>" of every job the service accepted (done or not), in order.
    QStringList Jobs(const QString &sQueue = {}) const;

private:
    bool Prepare(QString &sError);
    QString Run(const QString &sProgram, const QStringList &arguments, QString *psOutput = nullptr) const;
    bool WriteFile(const QString &sRelative, const QByteArray &contents, bool bExecutable = false) const;

    QTemporaryDir fTemporary{QStringLiteral("/tmp/slipwise-cups-XXXXXX")};
    QString fFolder;
    QProcess fCupsd;
};

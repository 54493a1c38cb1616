/*
 * Remembers accepted settlements in a file of JSON lines that several processes may share.
 * FindAccepted reads the whole file under a shared lock and compares every line with the request,
 * while Append adds one line under an exclusive lock and forces it to disk. Both open the file
 * anew on each call and keep nothing in memory but the path. A journal that exists but cannot be
 * read raises an exception instead of looking like "not settled yet".
 */
#include "unit_settlementjournal.h"

#include "platform/core/errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr qint64 ciWindowSecs = qint64{24} * 60 * 60;
// Amounts are money: two records of the same cent are the same amount.
constexpr double cdAmountTolerance = 0.005;

QString SystemError(const QString &sWhat, const QString &sPath)
{
    return QStringLiteral("The settlement journal %1 cannot be %2: %3").arg(sPath, sWhat, QString::fromLocal8Bit(std::strerror(errno)));
}

// An open file descriptor with a flock held on it; both released on destruction.
class TLockedFile {
public:
    TLockedFile(const QString &sPath, int iFlags, int iLock) : fPath(sPath)
    {
        // A child process that inherited the descriptor would keep the lock alive, so O_CLOEXEC
        // closes it when another program is started. The mode 0600 applies only if this call
        // creates the file.
        fFd = ::open(QFile::encodeName(sPath).constData(), iFlags | O_CLOEXEC, 0600);
        if (fFd < 0)
            return;
        // The call waits until a conflicting lock is released. A signal merely interrupts the
        // wait, so it is tried again; after any other error fFd is -1 and IsOpen gives false.
        while (::flock(fFd, iLock) != 0) {
            if (errno != EINTR) {
                ::close(fFd);
                fFd = -1;
                return;
            }
        }
    }
    ~TLockedFile()
    {
        if (fFd >= 0)
            ::close(fFd); // closing releases the lock
    }
    // A copy would close the same descriptor a second time.
    TLockedFile(const TLockedFile &) = delete;
    TLockedFile &operator=(const TLockedFile &) = delete;

    bool IsOpen() const { return fFd >= 0; }
    int Fd() const { return fFd; }

private:
    QString fPath;
    int fFd = -1;
};

QByteArray ReadAll(int iFd)
{
    QByteArray Data;
    char Buffer[65536];
    for (;;) {
        const ssize_t iRead = ::read(iFd, Buffer, sizeof Buffer);
        if (iRead < 0 && errno == EINTR)
            continue;
        if (iRead < 0)
            throw Exception(QStringLiteral("read failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        if (iRead == 0)
            return Data;
        Data.append(Buffer, iRead);
    }
}

void WriteAll(int iFd, const QByteArray &Data)
{
    // One write may take only part of the data, so the loop goes on from iDone until all of it is
    // out.
    qsizetype iDone = 0;
    while (iDone < Data.size()) {
        const ssize_t iWritten = ::write(iFd, Data.constData() + iDone, size_t(Data.size() - iDone));
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0)
            throw Exception(QStringLiteral("write failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        iDone += iWritten;
    }
}

// The last four digits, reply code and time play no part. A missing amount reads as NaN, which
// fails the comparison, so that line matches nothing. 12.50 and 12.504 count as the same amount,
// 12.50 and 12.51 do not.
bool SameRequest(const QJsonObject &Entry, const TSettlementRecord &Key)
{
    return Entry.value(QStringLiteral("reference")).toString() == Key.sReferenceNumber
           && Entry.value(QStringLiteral("operation")).toString() == Key.sOperation
           && std::abs(Entry.value(QStringLiteral("amount")).toDouble(qQNaN()) - Key.dAmount) < cdAmountTolerance
           && Entry.value(QStringLiteral("settlement_sha256")).toString() == Key.sSettlementHash
           && Entry.value(QStringLiteral("items_sha256")).toString() == Key.sItemsHash;
}

} // namespace

QString Sha256Hex(const QString &sText)
{
    return QString::fromLatin1(QCryptographicHash::hash(sText.toUtf8(), QCryptographicHash::Sha256).toHex());
}

TSettlementJournal::TSettlementJournal() : fPath(DefaultPath()) {}

TSettlementJournal::TSettlementJournal(const QString &sPath) : fPath(sPath) {}

QString TSettlementJournal::DefaultPath()
{
    QString sData = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as it would tie the journal's place to the working
    // directory.
    if (sData.isEmpty() || QDir::isRelativePath(sData))
        sData = QDir::homePath() + QStringLiteral("/.local/share");
    return sData + QStringLiteral("/trevalise/settlements.jsonl");
}

std::optional<QDateTime> TSettlementJournal::FindAccepted(const TSettlementRecord &Key) const
{
    if (!QFileInfo::exists(fPath))
        return std::nullopt; // nothing settled yet
    // Readers can share this lock, but it waits for an Append in progress, so that no half-written
    // line is read.
    const TLockedFile File(fPath, O_RDONLY, LOCK_SH);
    if (!File.IsOpen())
        throw Exception(SystemError(QStringLiteral("read"), fPath));
    QByteArray Data;
    try {
        Data = ReadAll(File.Fd());
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("The settlement journal %1 cannot be read: %2").arg(fPath, e.Message()));
    }
    const QDateTime Oldest = QDateTime::currentDateTimeUtc().addSecs(-ciWindowSecs);
    std::optional<QDateTime> Found;
    for (const QByteArray &Line : Data.split('\n')) {
        if (Line.trimmed().isEmpty())
            continue;
        const QJsonObject Entry = QJsonDocument::fromJson(Line).object(); // a damaged line matches nothing
        if (!SameRequest(Entry, Key))
            continue;
        const QDateTime Time = QDateTime::fromString(Entry.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        // The latest of several matches wins. Entries whose time is missing or unreadable are
        // passed over, as are those before Oldest: at 12:00 a record from 11:59 the day before no
        // longer counts.
        if (Time.isValid() && Time >= Oldest && (!Found || Time > *Found))
            Found = Time;
    }
    return Found;
}

void TSettlementJournal::Append(TSettlementRecord Record) const
{
    // Record is the method's own copy, so filling in the time does not reach the caller.
    if (!Record.Time.isValid())
        Record.Time = QDateTime::currentDateTimeUtc();
    const QString sFolder = QFileInfo(fPath).absolutePath();
    // O_CREAT below makes the file but not its folders, so these have to exist first.
    if (!QDir().mkpath(sFolder))
        throw Exception(QStringLiteral("The settlement journal folder %1 cannot be created").arg(sFolder));
    const QJsonObject Entry{{QStringLiteral("time"), Record.Time.toUTC().toString(Qt::ISODateWithMs)},
                            {QStringLiteral("reference"), Record.sReferenceNumber},
                            {QStringLiteral("operation"), Record.sOperation},
                            {QStringLiteral("amount"), Record.dAmount},
                            {QStringLiteral("last4"), Record.sLast4},
                            {QStringLiteral("settlement_sha256"), Record.sSettlementHash},
                            {QStringLiteral("items_sha256"), Record.sItemsHash},
                            {QStringLiteral("reply_code"), Record.sReplyCode}};
    const TLockedFile File(fPath, O_WRONLY | O_CREAT | O_APPEND, LOCK_EX);
    if (!File.IsOpen())
        throw Exception(SystemError(QStringLiteral("written"), fPath));
    try {
        // Compact JSON has no line breaks, and those inside strings are escaped, so a record takes
        // exactly one line, which is how FindAccepted splits the file.
        WriteAll(File.Fd(), QJsonDocument(Entry).toJson(QJsonDocument::Compact) + '\n');
        // Without this the record could still sit in the system's cache and be lost in a power
        // failure after Append returned.
        if (::fsync(File.Fd()) != 0)
            throw Exception(QStringLiteral("fsync failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    } catch (const Exception &e) {
        throw Exception(QStringLiteral("The settlement journal %1 cannot be written: %2").arg(fPath, e.Message()));
    }
}

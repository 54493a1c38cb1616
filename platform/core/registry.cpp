/*
 * Keeps a Windows-style registry in text files, one hive file per root. Reads go through ReadHive,
 * which hands out a shared, unchangeable parsed hive and parses again only when the file's stamp
 * differs. Writes go through ModifyHive, which takes a lock, changes a private copy, replaces the
 * file by a rename and caches the copy. TRegistry itself holds just the root, the open path and a
 * read-only flag, so each call looks its key up afresh and sees what other processes wrote. A key
 * has to be opened before its values can be read or written.
 */
#include "registry.h"
#include "registryhive.h"

#include "debugout.h"
#include "platform/core/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// What identifies one version of a hive file: a write replaces the file (new inode) or at least
// changes its size or times.
struct FileStamp {
    // False in a default stamp, which stands for a file that could not be opened. StampOf sets it
    // to true, so such a stamp never equals that of a real file.
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 mtimeNs = 0;
    // Catches a change that keeps the size and has its modification time set back, since programs
    // cannot set the change time directly.
    qint64 ctimeNs = 0;
    bool operator==(const FileStamp &) const = default;
};

FileStamp StampOf(const struct stat &st)
{
    // Both times become one count of nanoseconds: 5 s and 20 ns give 5000000020.
    return FileStamp{true, st.st_dev, st.st_ino, st.st_size,
                     qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

struct CachedHive {
    FileStamp stamp;
    std::shared_ptr<const TRegHive> hive;
};

// Parsed hives of this process by file name, reused while the file is unchanged.
class HiveCache {
public:
    static HiveCache &Instance()
    {
        static HiveCache cache;
        return cache;
    }

    // Null when the file is unknown or its stamp has changed. The caller shares ownership, so a
    // hive it is using outlives its replacement in the cache.
    std::shared_ptr<const TRegHive> Find(const QString &sFile, const FileStamp &stamp)
    {
        QMutexLocker lock(&fMutex);
        const auto it = fHives.constFind(sFile);
        return it != fHives.cend() && it->stamp == stamp ? it->hive : nullptr;
    }

    void Remember(const QString &sFile, const FileStamp &stamp, std::shared_ptr<const TRegHive> hive)
    {
        QMutexLocker lock(&fMutex);
        fHives.insert(sFile, CachedHive{stamp, std::move(hive)});
    }

private:
    QMutex fMutex;
    QHash<QString, CachedHive> fHives;
};

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// Owns one descriptor and closes it on every way out, exceptions included. Copying is barred
// because two owners would close the same number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fFd(fd) {}
    ~FileDescriptor()
    {
        if (fFd >= 0)
            ::close(fFd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int Get() const { return fFd; }
    bool Valid() const { return fFd >= 0; }

private:
    int fFd;
};

// The file's content and the stamp of exactly that content (read from the same open file).
std::shared_ptr<const TRegHive> ReadHive(TRegistryRoot root, const QString &sFile)
{
    FileDescriptor fd(::open(QFile::encodeName(sFile).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0) {
        // A file that cannot be opened counts as an empty hive rather than an error, so a first
        // run finds no keys. The empty hive is cached under the default stamp.
        if (auto cached = HiveCache::Instance().Find(sFile, FileStamp{}))
            return cached;
        auto empty = std::make_shared<const TRegHive>(root, sFile);
        HiveCache::Instance().Remember(sFile, FileStamp{}, empty);
        return empty;
    }
    const FileStamp stamp = StampOf(st);
    if (auto cached = HiveCache::Instance().Find(sFile, stamp))
        return cached;
    QFile file;
    QByteArray bytes;
    // DontCloseHandle leaves the closing to fd, the owner; otherwise the descriptor would be
    // closed twice.
    if (file.open(fd.Get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        bytes = file.readAll();
    auto hive = std::make_shared<TRegHive>(root, sFile);
    hive->Parse(bytes);
    HiveCache::Instance().Remember(sFile, stamp, hive);
    return hive;
}

// Must run before the lock is taken, since the lock file lives in the same folder. The mode is set
// on a folder that already existed as well.
void PrepareFolder(const QString &sFile)
{
    const QFileInfo info(sFile);
    QDir().mkpath(info.absolutePath());
    ::chmod(QFile::encodeName(info.absolutePath()).constData(), 0700);
}

// Held around every read-modify-write of a hive so that writers in other processes wait for it.
class HiveWriteLock {
public:
    // Locks a separate ".lock" file, because SaveHive replaces the hive by a rename: a lock on the
    // hive itself would stay with the old inode, and the next writer would lock the new one
    // without waiting.
    explicit HiveWriteLock(const QString &sFile)
        : fFd(::open(QFile::encodeName(sFile + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (!fFd.Valid())
            throw Exception(QStringLiteral("Cannot lock the registry file %1: %2").arg(sFile, ErrnoText(errno)));
        while (::flock(fFd.Get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                throw Exception(QStringLiteral("Cannot lock the registry file %1: %2").arg(sFile, ErrnoText(errno)));
        }
    }
    // closing the descriptor releases the lock

private:
    FileDescriptor fFd;
};

// 0, or the errno of the write that failed.
int WriteAll(int fd, const QByteArray &data)
{
    qsizetype written = 0;
    while (written < data.size()) {
        // A write may be partial: if 10 of 30 bytes are taken, the next call starts at offset 10
        // with 20 left.
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += n;
    }
    return 0;
}

// temp file + rename in the same folder: the old file stays whole until the new one is complete;
// the folder is synced so that the rename itself survives a power cut
void SaveHive(const TRegHive &hive, const QString &sFile)
{
    const QFileInfo info(sFile);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const QByteArray temp = target + ".tmp." + QByteArray::number(::getpid());
    {
        // The block closes the temporary file before it is renamed.
        FileDescriptor fd(::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (!fd.Valid())
            throw Exception(QStringLiteral("Cannot write the registry file %1: %2").arg(sFile, ErrnoText(errno)));
        if (const int err = WriteAll(fd.Get(), hive.Serialise())) {
            ::unlink(temp.constData());
            throw Exception(QStringLiteral("Cannot write the registry file %1: %2").arg(sFile, ErrnoText(err)));
        }
        // Syncs the content before the rename; otherwise a power cut could leave the new name
        // pointing at data that never reached the disk.
        if (::fsync(fd.Get()) != 0) {
            // Saved first, because unlink may overwrite errno and the message would give the wrong
            // reason.
            const int err = errno;
            ::unlink(temp.constData());
            throw Exception(QStringLiteral("Cannot replace the registry file %1: %2").arg(sFile, ErrnoText(err)));
        }
    }
    if (::rename(temp.constData(), target.constData()) != 0) {
        const int err = errno;
        ::unlink(temp.constData());
        throw Exception(QStringLiteral("Cannot replace the registry file %1: %2").arg(sFile, ErrnoText(err)));
    }
    FileDescriptor folder(::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Only logged: the new file is already in place, so the write is not reported as failed.
    if (!folder.Valid() || ::fsync(folder.Get()) != 0)
        OutputDebugString(QStringLiteral("registry: cannot sync the folder of %1: %2").arg(sFile, ErrnoText(errno)));
}

bool ProcessIsGone(pid_t pid)
{
    // Signal 0 delivers nothing and only tests for the process. EPERM means it exists under
    // another account, so ESRCH alone counts as gone; 0 and negative numbers would address process
    // groups.
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A writer killed between writing its temporary file and renaming it leaves "<hive>.tmp.<pid>"
// behind. Only files of processes that are gone are removed: a live writer is still using its own.
void RemoveStaleTemporaries(const QString &sFile)
{
    const QFileInfo info(sFile);
    const QString prefix = info.fileName() + QStringLiteral(".tmp.");
    const QDir folder = info.absoluteDir();
    for (const QString &name : folder.entryList({prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System)) {
        bool bNumber = false;
        const qlonglong pid = QStringView(name).mid(prefix.size()).toLongLong(&bNumber);
        // Skips suffixes that are no number and numbers that do not fit pid_t: with 32 bits,
        // 4294967297 would turn into 1 and the wrong process would be tested.
        if (!bNumber || pid <= 0 || pid != pid_t(pid) || !ProcessIsGone(pid_t(pid)))
            continue;
        if (::unlink(QFile::encodeName(folder.filePath(name)).constData()) == 0)
            OutputDebugString(QStringLiteral("registry: removed %1, left by a writer that ended while writing").arg(name));
    }
}

// Read-modify-write of a hive under its lock; change returns false when it changed nothing.
bool ModifyHive(TRegistryRoot root, const std::function<bool(TRegHive &)> &change)
{
    const QString file = RegistryHivePath(root);
    PrepareFolder(file);
    HiveWriteLock lock(file);
    RemoveStaleTemporaries(file);
    // Read only once the lock is held, so that the change builds on the last writer's result. It
    // is a copy because the cached hive is shared with readers, who must not see it change.
    auto hive = std::make_shared<TRegHive>(*ReadHive(root, file));
    // Without a change the file is not rewritten, so its stamp, and with it the caches of other
    // processes, stays valid.
    if (!change(*hive))
        return false;
    SaveHive(*hive, file);
    struct stat st {};
    // Taken while the lock is still held, so no other writer using it can slip a newer file
    // between the rename and this stamp. If stat fails, the next read parses the file again.
    if (::stat(QFile::encodeName(file).constData(), &st) == 0)
        HiveCache::Instance().Remember(file, StampOf(st), hive);
    return true;
}


std::shared_ptr<const TRegHive> LoadHive(TRegistryRoot root)
{
    return ReadHive(root, RegistryHivePath(root));
}

// The value in the open key; null when no key is open or the key or value is gone.
const TRegValue *FindValue(const TRegHive &hive, bool bKeyOpen, const QString &sPath, const QString &sName)
{
    if (!bKeyOpen)
        return nullptr;
    const TRegKey *key = hive.FindKey(sPath);
    return key ? key->FindValue(sName) : nullptr;
}

void StoreValue(TRegistryRoot root, const QString &sPath, const TRegValue &value)
{
    // Checked before anything is locked or read, so a refused name leaves the file untouched.
    const QString why = TRegHive::WhyNotStorable(value.name);
    if (!why.isEmpty())
        throw Exception(QStringLiteral("The registry cannot hold the value name \"%1\": %2").arg(value.name, why));
    ModifyHive(root, [&](TRegHive &hive) {
        // EnsureKey creates a missing key, so one deleted by another process after it was opened
        // comes back with the value. The file is rewritten even if the value was the same.
        hive.EnsureKey(sPath).SetValue(value);
        return true;
    });
}

} // namespace

// TREVALISE_REGISTRY_DIR overrides both roots: with /tmp/reg the user hive is /tmp/reg/user.reg.
// Otherwise the machine hive has a fixed place and the user hive follows XDG_CONFIG_HOME, or
// ~/.config when that is empty. The environment is read on each call.
QString RegistryHivePath(TRegistryRoot root)
{
    const QString fileName = root == HKEY_LOCAL_MACHINE ? QStringLiteral("machine.reg") : QStringLiteral("user.reg");
    const QByteArray dir = qgetenv("TREVALISE_REGISTRY_DIR");
    if (!dir.isEmpty())
        return QDir(QFile::decodeName(dir)).filePath(fileName);
    if (root == HKEY_LOCAL_MACHINE)
        return QStringLiteral("/etc/trevalise/machine.reg");
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/trevalise/user.reg");
}

TRegistry::TRegistry(TRegistryRoot root) : fRoot(root) {}

TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(const QString &sKey, bool bCanCreate)
{
    // Closing first means that a failed open leaves no key open, not the previous one.
    CloseKey();
    if (fRoot == HKEY_CURRENT_USER)
        RemoveStaleTemporaries(RegistryHivePath(fRoot));
    const QString path = NormaliseKeyPath(sKey);
    if (!LoadHive(fRoot)->KeyExists(path)) {
        // Machine keys are not created here, whatever the caller asks for.
        if (!bCanCreate || fRoot == HKEY_LOCAL_MACHINE)
            return false;
        const QString why = TRegHive::WhyNotStorable(path);
        if (!why.isEmpty()) {
            // An unusable key path is logged and answered with false, whereas StoreValue throws
            // for an unusable value name. A failure to lock or save still throws from ModifyHive.
            OutputDebugString(QStringLiteral("registry: the key \"%1\" cannot be created: %2").arg(path, why));
            return false;
        }
        ModifyHive(fRoot, [&](TRegHive &hive) {
            // Asked again under the lock, since another process may have created the key after the
            // first look. The result of ModifyHive can be ignored because the key exists either
            // way.
            if (hive.KeyExists(path))
                return false;
            hive.EnsureKey(path);
            return true;
        });
    }
    fCurrentPath = path;
    fKeyOpen = true;
    // Makes RequireWritableKey refuse writes to the machine hive even though the key was opened
    // without asking for read-only access.
    fReadOnly = fRoot == HKEY_LOCAL_MACHINE;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &sKey)
{
    CloseKey();
    const QString path = NormaliseKeyPath(sKey);
    if (!LoadHive(fRoot)->KeyExists(path))
        return false;
    fCurrentPath = path;
    fKeyOpen = true;
    fReadOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    fCurrentPath.clear();
    // Kept apart from the path, because a normalised path can itself be empty and so cannot tell
    // whether a key is open.
    fKeyOpen = false;
    fReadOnly = true;
}

bool TRegistry::KeyExists(const QString &sKey) const
{
    return LoadHive(fRoot)->KeyExists(NormaliseKeyPath(sKey));
}

bool TRegistry::DeleteKey(const QString &sKey)
{
    if (fRoot == HKEY_LOCAL_MACHINE)
        return false;
    const QString path = NormaliseKeyPath(sKey);
    // An empty path names no key below the root, so the request is refused before the hive is
    // touched.
    if (path.isEmpty())
        return false;
    return ModifyHive(fRoot, [&](TRegHive &hive) { return hive.RemoveKeyTree(path); });
}

bool TRegistry::ValueExists(const QString &sName) const
{
    return FindValue(*LoadHive(fRoot), fKeyOpen, fCurrentPath, sName) != nullptr;
}

QString TRegistry::ReadString(const QString &sName) const
{
    // Held in a variable because value points into the hive: a write in another thread may drop
    // the cache's own reference meanwhile.
    const auto hive = LoadHive(fRoot);
    const TRegValue *value = FindValue(*hive, fKeyOpen, fCurrentPath, sName);
    // A missing value and one of another kind both give a null string; a number is not converted
    // to text.
    return value && value->kind == TRegValue::String ? value->text : QString();
}

std::optional<qint32> TRegistry::ReadDword(const QString &sName) const
{
    const auto hive = LoadHive(fRoot);
    const TRegValue *value = FindValue(*hive, fKeyOpen, fCurrentPath, sName);
    // An empty optional keeps a missing value apart from a stored 0.
    if (!value || value->kind != TRegValue::Dword)
        return std::nullopt;
    return value->dword;
}

QStringList TRegistry::GetValueNames() const
{
    QStringList names;
    if (!fKeyOpen)
        return names;
    const auto hive = LoadHive(fRoot);
    if (const TRegKey *key = hive->FindKey(fCurrentPath))
        for (const TRegValue &value : key->values)
            names << value.name;
    return names;
}

QStringList TRegistry::GetKeyNames() const
{
    if (!fKeyOpen)
        return {};
    return LoadHive(fRoot)->ChildKeyNames(fCurrentPath);
}

// Writing without a writable key throws instead of returning false, and does so before any lock is
// taken.
void TRegistry::RequireWritableKey() const
{
    if (!fKeyOpen)
        throw Exception(QStringLiteral("No registry key is open for writing"));
    if (fReadOnly)
        throw Exception(QStringLiteral("The registry key %1\\%2 is open read-only").arg(RegistryRootName(fRoot), fCurrentPath));
}

void TRegistry::WriteString(const QString &sName, const QString &sValue)
{
    TRegValue value;
    value.name = sName;
    value.kind = TRegValue::String;
    value.text = sValue;
    RequireWritableKey();
    StoreValue(fRoot, fCurrentPath, value);
}

void TRegistry::WriteDword(const QString &sName, qint32 iValue)
{
    TRegValue value;
    value.name = sName;
    value.kind = TRegValue::Dword;
    value.dword = iValue;
    RequireWritableKey();
    StoreValue(fRoot, fCurrentPath, value);
}

bool TRegistry::DeleteValue(const QString &sName)
{
    RequireWritableKey();
    return ModifyHive(fRoot, [&](TRegHive &hive) {
        TRegKey *key = hive.FindKey(fCurrentPath);
        // False when the key or the value is already gone, in which case ModifyHive leaves the
        // file as it is.
        return key && key->RemoveValue(sName);
    });
}

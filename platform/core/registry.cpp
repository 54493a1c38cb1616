#include "registry.h"

#include "debugout.h"
#include "../../common/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");

QString RootName(TRegistryRoot root)
{
    return root == HKEY_LOCAL_MACHINE ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                      : QStringLiteral("HKEY_CURRENT_USER");
}

QString NormaliseKeyPath(const QString &sKey)
{
    QStringList parts;
    for (const QString &part : sKey.split(u'\\', Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts.join(u'\\');
}

} // namespace

struct TRegValue {
    enum Kind { String, Dword, Other };
    QString name;
    Kind kind = String;
    QString text;      // String: the value; Other: the raw text after '='
    qint32 dword = 0;
};

struct TRegKey {
    QString path; // as written, without the root
    QList<TRegValue> values;

    int IndexOfValue(const QString &sName) const
    {
        for (int i = 0; i < values.size(); ++i)
            if (values[i].name.compare(sName, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
};

namespace {

QString DecodeHiveBytes(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE")) {
        auto decode = QStringDecoder(QStringDecoder::Utf16LE);
        return decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    return QString::fromUtf8(bytes);
}

// Reads a quoted .reg string starting at sLine[iPos] == '"'. Returns false when it is not closed.
bool ReadQuoted(const QString &sLine, int &iPos, QString &sOut)
{
    sOut.clear();
    ++iPos;
    while (iPos < sLine.size()) {
        const QChar c = sLine[iPos];
        if (c == u'\\' && iPos + 1 < sLine.size()) {
            sOut += sLine[iPos + 1];
            iPos += 2;
            continue;
        }
        if (c == u'"') {
            ++iPos;
            return true;
        }
        sOut += c;
        ++iPos;
    }
    return false;
}

QString Escape(const QString &s)
{
    QString out = s;
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    return out;
}

void Complain(const QString &sFile, int iLine, const QString &sWhat)
{
    OutputDebugString(QStringLiteral("registry: %1 line %2: %3; line skipped").arg(sFile).arg(iLine).arg(sWhat));
}

} // namespace

struct TRegistry::Hive {
    TRegistryRoot root;
    QString file;
    QList<TRegKey> keys;

    int IndexOfKey(const QString &sPath) const
    {
        for (int i = 0; i < keys.size(); ++i)
            if (keys[i].path.compare(sPath, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }

    bool KeyExists(const QString &sPath) const
    {
        if (sPath.isEmpty())
            return true;
        const QString prefix = sPath + u'\\';
        for (const TRegKey &key : keys)
            if (key.path.compare(sPath, Qt::CaseInsensitive) == 0 || key.path.startsWith(prefix, Qt::CaseInsensitive))
                return true;
        return false;
    }

    TRegKey &EnsureKey(const QString &sPath)
    {
        int i = IndexOfKey(sPath);
        if (i < 0) {
            keys.append(TRegKey{sPath, {}});
            i = int(keys.size()) - 1;
        }
        return keys[i];
    }

    void Parse(const QString &sText)
    {
        const QStringList lines = sText.split(u'\n');
        TRegKey *current = nullptr;
        bool bSkipKey = false;
        const QString rootName = RootName(root);
        const QString shortRoot = root == HKEY_LOCAL_MACHINE ? QStringLiteral("HKLM") : QStringLiteral("HKCU");
        for (int n = 0; n < lines.size(); ++n) {
            QString line = lines[n];
            line.remove(u'\r');
            // hex values may continue over several lines ending in a backslash
            while (line.endsWith(u'\\') && line.contains(QLatin1String("=hex"), Qt::CaseInsensitive) && n + 1 < lines.size()) {
                line.chop(1);
                line += lines[++n].trimmed().remove(u'\r');
            }
            const QString trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(u';'))
                continue;
            if (trimmed == kHeader || trimmed == QLatin1String("REGEDIT4"))
                continue;
            if (trimmed.startsWith(u'[')) {
                if (!trimmed.endsWith(u']')) {
                    Complain(file, n + 1, QStringLiteral("key line without closing bracket"));
                    current = nullptr;
                    bSkipKey = true;
                    continue;
                }
                QString path = trimmed.mid(1, trimmed.size() - 2);
                if (path.startsWith(u'-')) { // deletion entries are not part of a stored hive
                    current = nullptr;
                    bSkipKey = true;
                    continue;
                }
                const QString first = path.section(u'\\', 0, 0);
                if (first.compare(rootName, Qt::CaseInsensitive) != 0 && first.compare(shortRoot, Qt::CaseInsensitive) != 0) {
                    Complain(file, n + 1, QStringLiteral("key outside %1").arg(rootName));
                    current = nullptr;
                    bSkipKey = true;
                    continue;
                }
                current = &EnsureKey(NormaliseKeyPath(path.section(u'\\', 1)));
                bSkipKey = false;
                continue;
            }
            if (!current) {
                if (!bSkipKey)
                    Complain(file, n + 1, QStringLiteral("value outside any key"));
                continue;
            }
            ParseValue(*current, trimmed, n + 1);
        }
    }

    void ParseValue(TRegKey &key, const QString &sLine, int iLine)
    {
        TRegValue value;
        int pos = 0;
        if (sLine.startsWith(u'@')) {
            pos = 1;
        } else if (sLine.startsWith(u'"')) {
            if (!ReadQuoted(sLine, pos, value.name)) {
                Complain(file, iLine, QStringLiteral("unterminated value name"));
                return;
            }
        } else {
            Complain(file, iLine, QStringLiteral("not a key, value or comment"));
            return;
        }
        while (pos < sLine.size() && sLine[pos].isSpace())
            ++pos;
        if (pos >= sLine.size() || sLine[pos] != u'=') {
            Complain(file, iLine, QStringLiteral("missing '=' after the value name"));
            return;
        }
        ++pos;
        while (pos < sLine.size() && sLine[pos].isSpace())
            ++pos;
        const QString data = sLine.mid(pos);
        if (data.startsWith(u'"')) {
            int p = 0;
            if (!ReadQuoted(data, p, value.text) || !data.mid(p).trimmed().isEmpty()) {
                Complain(file, iLine, QStringLiteral("malformed string value"));
                return;
            }
            value.kind = TRegValue::String;
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            bool ok = false;
            const QString hex = data.mid(6).trimmed();
            const uint parsed = hex.toUInt(&ok, 16);
            if (!ok || hex.size() > 8) {
                Complain(file, iLine, QStringLiteral("malformed dword value"));
                return;
            }
            value.kind = TRegValue::Dword;
            value.dword = qint32(parsed);
        } else if (data == QLatin1String("-")) {
            return; // a deletion mark
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            value.kind = TRegValue::Other;
            value.text = data;
        } else {
            Complain(file, iLine, QStringLiteral("unknown value type"));
            return;
        }
        const int existing = key.IndexOfValue(value.name);
        if (existing >= 0)
            key.values[existing] = value;
        else
            key.values.append(value);
    }

    QByteArray Serialise() const
    {
        QString out = kHeader + QStringLiteral("\r\n\r\n");
        const QString rootName = RootName(root);
        for (const TRegKey &key : keys) {
            out += u'[' + rootName + (key.path.isEmpty() ? QString() : u'\\' + key.path) + QStringLiteral("]\r\n");
            for (const TRegValue &value : key.values) {
                out += value.name.isEmpty() ? QStringLiteral("@") : u'"' + Escape(value.name) + u'"';
                out += u'=';
                switch (value.kind) {
                case TRegValue::String:
                    out += u'"' + Escape(value.text) + u'"';
                    break;
                case TRegValue::Dword:
                    out += QStringLiteral("dword:%1").arg(quint32(value.dword), 8, 16, QLatin1Char('0'));
                    break;
                case TRegValue::Other:
                    out += value.text;
                    break;
                }
                out += QStringLiteral("\r\n");
            }
            out += QStringLiteral("\r\n");
        }
        return out.toUtf8();
    }

    // temp file + rename in the same folder: the old file stays whole until the new one is complete
    void Save() const
    {
        const QFileInfo info(file);
        QDir().mkpath(info.absolutePath());
        ::chmod(QFile::encodeName(info.absolutePath()).constData(), 0700);
        const QByteArray target = QFile::encodeName(info.absoluteFilePath());
        const QByteArray temp = target + ".tmp." + QByteArray::number(::getpid());
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            throw Exception(QStringLiteral("Cannot write the registry file %1: %2").arg(file, QString::fromLocal8Bit(std::strerror(errno))));
        const QByteArray data = Serialise();
        qsizetype written = 0;
        while (written < data.size()) {
            const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                const int err = errno;
                ::close(fd);
                ::unlink(temp.constData());
                throw Exception(QStringLiteral("Cannot write the registry file %1: %2").arg(file, QString::fromLocal8Bit(std::strerror(err))));
            }
            written += n;
        }
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        if (!synced || ::rename(temp.constData(), target.constData()) != 0) {
            const int err = errno;
            ::unlink(temp.constData());
            throw Exception(QStringLiteral("Cannot replace the registry file %1: %2").arg(file, QString::fromLocal8Bit(std::strerror(err))));
        }
    }
};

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

std::shared_ptr<TRegistry::Hive> TRegistry::LoadHive() const
{
    auto hive = std::make_shared<Hive>();
    hive->root = fRoot;
    hive->file = RegistryHivePath(fRoot);
    QFile file(hive->file);
    if (file.open(QIODevice::ReadOnly))
        hive->Parse(DecodeHiveBytes(file.readAll()));
    return hive;
}

bool TRegistry::OpenKey(const QString &sKey, bool bCanCreate)
{
    CloseKey();
    const QString path = NormaliseKeyPath(sKey);
    auto hive = LoadHive();
    if (!hive->KeyExists(path)) {
        if (!bCanCreate || fRoot == HKEY_LOCAL_MACHINE)
            return false;
        hive->EnsureKey(path);
        hive->Save();
    }
    fCurrentPath = path;
    fKeyOpen = true;
    fReadOnly = fRoot == HKEY_LOCAL_MACHINE;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &sKey)
{
    CloseKey();
    const QString path = NormaliseKeyPath(sKey);
    if (!LoadHive()->KeyExists(path))
        return false;
    fCurrentPath = path;
    fKeyOpen = true;
    fReadOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    fCurrentPath.clear();
    fKeyOpen = false;
    fReadOnly = true;
}

bool TRegistry::KeyExists(const QString &sKey) const
{
    return LoadHive()->KeyExists(NormaliseKeyPath(sKey));
}

bool TRegistry::DeleteKey(const QString &sKey)
{
    if (fRoot == HKEY_LOCAL_MACHINE)
        return false;
    const QString path = NormaliseKeyPath(sKey);
    if (path.isEmpty())
        return false;
    auto hive = LoadHive();
    const QString prefix = path + u'\\';
    const qsizetype before = hive->keys.size();
    hive->keys.removeIf([&](const TRegKey &key) {
        return key.path.compare(path, Qt::CaseInsensitive) == 0 || key.path.startsWith(prefix, Qt::CaseInsensitive);
    });
    if (hive->keys.size() == before)
        return false;
    hive->Save();
    return true;
}

const TRegValue *TRegistry::FindValue(const Hive &hive, const QString &sName) const
{
    if (!fKeyOpen)
        return nullptr;
    const int k = hive.IndexOfKey(fCurrentPath);
    if (k < 0)
        return nullptr;
    const int v = hive.keys[k].IndexOfValue(sName);
    return v < 0 ? nullptr : &hive.keys[k].values[v];
}

bool TRegistry::ValueExists(const QString &sName) const
{
    return FindValue(*LoadHive(), sName) != nullptr;
}

QString TRegistry::ReadString(const QString &sName) const
{
    const auto hive = LoadHive();
    const TRegValue *value = FindValue(*hive, sName);
    return value && value->kind == TRegValue::String ? value->text : QString();
}

std::optional<qint32> TRegistry::ReadDword(const QString &sName) const
{
    const auto hive = LoadHive();
    const TRegValue *value = FindValue(*hive, sName);
    if (!value || value->kind != TRegValue::Dword)
        return std::nullopt;
    return value->dword;
}

QStringList TRegistry::GetValueNames() const
{
    QStringList names;
    if (!fKeyOpen)
        return names;
    auto hive = LoadHive();
    const int k = hive->IndexOfKey(fCurrentPath);
    if (k >= 0)
        for (const TRegValue &value : hive->keys[k].values)
            names << value.name;
    return names;
}

QStringList TRegistry::GetKeyNames() const
{
    QStringList names;
    if (!fKeyOpen)
        return names;
    auto hive = LoadHive();
    const QString prefix = fCurrentPath.isEmpty() ? QString() : fCurrentPath + u'\\';
    for (const TRegKey &key : hive->keys) {
        if (!key.path.startsWith(prefix, Qt::CaseInsensitive) || key.path.size() == prefix.size())
            continue;
        const QString child = key.path.mid(prefix.size()).section(u'\\', 0, 0);
        if (!names.contains(child, Qt::CaseInsensitive))
            names << child;
    }
    return names;
}

void TRegistry::RequireWritableKey() const
{
    if (!fKeyOpen)
        throw Exception(QStringLiteral("No registry key is open for writing"));
    if (fReadOnly)
        throw Exception(QStringLiteral("The registry key %1\\%2 is open read-only").arg(RootName(fRoot), fCurrentPath));
}

void TRegistry::StoreValue(const TRegValue &value)
{
    RequireWritableKey();
    auto hive = LoadHive();
    TRegKey &key = hive->EnsureKey(fCurrentPath);
    const int v = key.IndexOfValue(value.name);
    if (v >= 0)
        key.values[v] = value;
    else
        key.values.append(value);
    hive->Save();
}

void TRegistry::WriteString(const QString &sName, const QString &sValue)
{
    StoreValue(TRegValue{sName, TRegValue::String, sValue, 0});
}

void TRegistry::WriteDword(const QString &sName, qint32 iValue)
{
    StoreValue(TRegValue{sName, TRegValue::Dword, QString(), iValue});
}

bool TRegistry::DeleteValue(const QString &sName)
{
    RequireWritableKey();
    auto hive = LoadHive();
    const int k = hive->IndexOfKey(fCurrentPath);
    if (k < 0)
        return false;
    const int v = hive->keys[k].IndexOfValue(sName);
    if (v < 0)
        return false;
    hive->keys[k].values.removeAt(v);
    hive->Save();
    return true;
}

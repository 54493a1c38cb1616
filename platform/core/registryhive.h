#pragma once

#include "platform/core/registrypath.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// The content of one hive file, parsed. TRegistry keeps one per file and reuses it while the file
// is unchanged; the format checks (tests, fuzzing) use it on bytes directly.
struct TRegValue {
    enum Kind { String, Dword, Binary };
    QString name;
    Kind kind = String;
    QString text;              // String
    qint32 dword = 0;          // Dword
    quint32 binaryType = 3;    // Binary: the registry type written as hex(N), 3 being plain "hex:"
    QByteArray bytes;          // Binary

    bool operator==(const TRegValue &other) const = default;
};

struct TRegKey {
    QString path; // as written, without the root
    QList<TRegValue> values;

    const TRegValue *FindValue(const QString &sName) const;
    void SetValue(const TRegValue &value);
    bool RemoveValue(const QString &sName);

private:
    qsizetype PositionOf(const QString &sName) const;
    void RebuildIndex();

    QHash<QString, qsizetype> fValueIndex; // case-folded name -> position in values; many values only
};

// Both hold only implicitly shared Qt containers: a list may move them as plain bytes when it grows.
Q_DECLARE_TYPEINFO(TRegValue, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(TRegKey, Q_RELOCATABLE_TYPE);

class TRegHive {
public:
    TRegHive(TRegistryRoot root, const QString &sFile) : fRoot(root), fFile(sFile) {}

    // Reads hive file bytes (UTF-8, or UTF-16 with its byte-order mark). Lines that cannot be read
    // are reported to the debug output with their line number and skipped.
    void Parse(const QByteArray &bytes);
    QByteArray Serialise() const;

    const QList<TRegKey> &Keys() const { return fKeys; }
    const TRegKey *FindKey(const QString &sPath) const;
    TRegKey *FindKey(const QString &sPath);
    bool KeyExists(const QString &sPath) const; // the key itself or any key below it
    QStringList ChildKeyNames(const QString &sPath) const;
    // Throws Exception when the path cannot be written to a hive file.
    TRegKey &EnsureKey(const QString &sPath);
    bool RemoveKeyTree(const QString &sPath);

    // Why a key path or value name cannot be stored in a hive file; empty when it can. Value data
    // has no such limit: strings the text form cannot hold are written in hex form.
    static QString WhyNotStorable(const QString &sName);

private:
    void ParseLines(const QString &sText);
    void ParseValue(TRegKey &key, QStringView sLine, int iLine);
    void Complain(int iLine, const QString &sWhat) const;
    void Reindex();
    void IndexKey(qsizetype i, const QString &sFolded);

    TRegistryRoot fRoot;
    QString fFile;
    QList<TRegKey> fKeys;
    QHash<QString, qsizetype> fKeyIndex; // case-folded path -> position in fKeys
    QSet<QString> fParentPaths;          // case-folded paths of all parents of the keys
};

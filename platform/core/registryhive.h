#pragma once

#include "platform/core/registrypath.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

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
    QStringList keptLines; // lines in the key that could not be read, written back as they were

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

// How a hive file is written: regedit's "REGEDIT4" files are in the ANSI code page, its
// "Version 5.00" files in UTF-16LE; UTF-8 (with or without a byte-order mark) is read and kept too.
enum class THiveEncoding { Utf8, Utf8WithMark, Utf16LE, Ansi };

class TRegHive {
public:
    TRegHive(TRegistryRoot root, const QString &sFile) : fRoot(root), fFile(sFile) {}

    // Reads hive file bytes in the encoding the file declares: UTF-16LE or UTF-8 after their
    // byte-order mark, Windows-1252 after a "REGEDIT4" first line, UTF-8 otherwise. Lines that cannot
    // be read are reported to the debug output with their line number and kept as they were.
    void Parse(const QByteArray &bytes);
    // The hive in the encoding it was read in (UTF-8 for a new one). An ANSI file whose text the
    // code page cannot hold any more is written as a "Version 5.00" file in UTF-8 instead.
    QByteArray Serialise() const;
    THiveEncoding Encoding() const { return fEncoding; }
    // Lines outside any key that could be read (keys of another root, deleted keys, stray values).
    const QStringList &KeptLines() const { return fKeptLines; }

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
    bool ParseValue(TRegKey &key, QStringView sLine, int iLine);
    QString Text() const;
    void Complain(int iLine, const QString &sWhat) const;
    void Reindex();
    void IndexKey(qsizetype i, const QString &sFolded);

    TRegistryRoot fRoot;
    QString fFile;
    THiveEncoding fEncoding = THiveEncoding::Utf8;
    QStringList fKeptLines;
    QList<TRegKey> fKeys;
    QHash<QString, qsizetype> fKeyIndex; // case-folded path -> position in fKeys
    QSet<QString> fParentPaths;          // case-folded paths of all parents of the keys
};

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The name=value lists the engine and the web client pass between them. Each entry is one line,
// split into name and value at its first "="; lookups by name ignore letter case and return the
// first matching entry; duplicates are kept in order.
class THashedStringList {
public:
    void Add(const QString &sLine);
    void AddPair(const QString &sName, const QString &sValue);
    int Count() const { return int(fLines.size()); }
    QString Strings(int i) const { return fLines.at(i); }
    QString Names(int i) const;
    QString ValueFromIndex(int i) const;
    int IndexOfName(const QString &sName) const;
    QString Values(const QString &sName) const; // "" when absent
    void SetValue(const QString &sName, const QString &sValue); // replaces the first entry or appends
    void Delete(int i);
    void Clear();
    QString Text() const; // every line ended by CR LF
    QStringList Lines() const { return fLines; }

    static constexpr QChar NameValueSeparator = u'=';

private:
    void RebuildIndex() const;

    QStringList fLines;
    mutable QHash<QString, int> fIndex; // lower-cased name -> first line
    mutable bool fIndexValid = false;
};

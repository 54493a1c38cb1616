/*
 * Keeps the lines in order and finds them by name through a hash from lower-cased name to line
 * number. The hash is built by the first lookup that needs it; after that, adding and replacing
 * keep it usable, while deleting and clearing mark it stale. The lines are the real data, and the
 * hash can be rebuilt from them at any time.
 */
#include "hashedstringlist.h"

namespace {
QString NameOf(const QString &sLine)
{
    const qsizetype eq = sLine.indexOf(THashedStringList::NameValueSeparator);
    return eq < 0 ? sLine : sLine.left(eq);
}
} // namespace

void THashedStringList::Add(const QString &sLine)
{
    fLines.append(sLine);
    if (fIndexValid) {
        const QString key = NameOf(sLine).toLower();
        // A name already present keeps its lower line number, so a lookup goes on finding the
        // first of several duplicates.
        if (!fIndex.contains(key))
            fIndex.insert(key, int(fLines.size()) - 1);
    }
}

void THashedStringList::AddPair(const QString &sName, const QString &sValue)
{
    Add(sName + NameValueSeparator + sValue);
}

// A line without "=" has no name and gives "". The index must be within the list.
QString THashedStringList::Names(int i) const
{
    const QString &line = fLines.at(i);
    return line.contains(NameValueSeparator) ? NameOf(line) : QString();
}

QString THashedStringList::ValueFromIndex(int i) const
{
    const QString &line = fLines.at(i);
    const qsizetype eq = line.indexOf(NameValueSeparator);
    // Only the first "=" separates, so "a=b=c" has the value "b=c".
    return eq < 0 ? QString() : line.mid(eq + 1);
}

// Changes mutable members from const lookups, so threads sharing one list need a lock even when
// they only read.
void THashedStringList::RebuildIndex() const
{
    fIndex.clear();
    for (int i = 0; i < fLines.size(); ++i) {
        if (!fLines[i].contains(NameValueSeparator))
            continue;
        const QString key = NameOf(fLines[i]).toLower();
        if (!fIndex.contains(key))
            fIndex.insert(key, i);
    }
    fIndexValid = true;
}

int THashedStringList::IndexOfName(const QString &sName) const
{
    if (!fIndexValid)
        RebuildIndex();
    return fIndex.value(sName.toLower(), -1);
}

QString THashedStringList::Values(const QString &sName) const
{
    const int i = IndexOfName(sName);
    return i < 0 ? QString() : ValueFromIndex(i);
}

void THashedStringList::SetValue(const QString &sName, const QString &sValue)
{
    const int i = IndexOfName(sName);
    if (i < 0) {
        AddPair(sName, sValue);
        return;
    }
    // The line keeps its place and its name apart from letter case, so the index remains valid.
    fLines[i] = sName + NameValueSeparator + sValue;
}

void THashedStringList::Delete(int i)
{
    fLines.removeAt(i);
    // Every later line moves up by one, which makes the stored line numbers wrong.
    fIndexValid = false;
}

void THashedStringList::Clear()
{
    fLines.clear();
    fIndex.clear();
    fIndexValid = false;
}

QString THashedStringList::Text() const
{
    QString text;
    for (const QString &line : fLines)
        text += line + QStringLiteral("\r\n");
    return text;
}

#include "platform/db/connectionstring.h"

namespace {

// One definition of a blank for building and parsing: whatever the parser trims, the builder quotes.
bool IsBlank(QChar c)
{
    return c.isSpace();
}

QString TrimBlanks(const QString &s)
{
    qsizetype iBegin = 0;
    qsizetype iEnd = s.size();
    while (iBegin < iEnd && IsBlank(s.at(iBegin)))
        ++iBegin;
    while (iEnd > iBegin && IsBlank(s.at(iEnd - 1)))
        --iEnd;
    return s.mid(iBegin, iEnd - iBegin);
}

bool IsPasswordKey(const QString &sKey)
{
    const QString sTrimmed = TrimBlanks(sKey);
    return sTrimmed.compare(u"Password", Qt::CaseInsensitive) == 0 || sTrimmed.compare(u"PWD", Qt::CaseInsensitive) == 0;
}

// One entry of a connection string as the parser sees it. The parser and the password masker both
// walk the text with ReadEntry, so they can never disagree about where a value ends.
struct TEntryScan {
    enum Fault { NoFault, NoEquals, EmptyKey, UnclosedQuote, TextAfterQuote };
    bool Blank = false;     // nothing but blanks before the next ';' (allowed, skipped)
    Fault Problem = NoFault;
    qsizetype KeyEnd = 0;   // position of the '=' (or of the entry's end when there is none)
    qsizetype End = 0;      // position of the ';' that ends the entry, or the text's size
    QString Key;            // trimmed
    QString Value;          // unquoted, or trimmed when written without quotes
};

// Reads a quoted value starting at the opening quote; returns the position after the closing
// quote, or -1 when the text ends first.
qsizetype ReadQuotedValue(const QString &s, qsizetype i, QString &sValue)
{
    const QChar cQuote = s.at(i);
    ++i;
    while (i < s.size()) {
        if (s.at(i) == cQuote) {
            if (i + 1 < s.size() && s.at(i + 1) == cQuote) {
                sValue += cQuote;
                i += 2;
                continue;
            }
            return i + 1;
        }
        sValue += s.at(i);
        ++i;
    }
    return -1;
}

qsizetype EndOfEntry(const QString &s, qsizetype i)
{
    const qsizetype iSemicolon = s.indexOf(u';', i);
    return iSemicolon < 0 ? s.size() : iSemicolon;
}

TEntryScan ReadEntry(const QString &s, qsizetype iBegin)
{
    TEntryScan scan;
    const qsizetype iFirstEnd = EndOfEntry(s, iBegin);
    const qsizetype iEquals = s.indexOf(u'=', iBegin);
    scan.End = iFirstEnd;
    scan.KeyEnd = iFirstEnd;
    if (TrimBlanks(s.mid(iBegin, iFirstEnd - iBegin)).isEmpty()) {
        scan.Blank = true;
        return scan;
    }
    if (iEquals < 0 || iEquals > iFirstEnd) {
        scan.Problem = TEntryScan::NoEquals;
        return scan;
    }
    scan.KeyEnd = iEquals;
    scan.Key = TrimBlanks(s.mid(iBegin, iEquals - iBegin));
    if (scan.Key.isEmpty()) {
        scan.Problem = TEntryScan::EmptyKey;
        return scan;
    }
    qsizetype i = iEquals + 1;
    while (i < s.size() && IsBlank(s.at(i)))
        ++i;
    if (i < s.size() && (s.at(i) == u'"' || s.at(i) == u'\'')) {
        i = ReadQuotedValue(s, i, scan.Value);
        if (i < 0) {
            scan.Problem = TEntryScan::UnclosedQuote;
            scan.End = s.size();
            return scan;
        }
        while (i < s.size() && IsBlank(s.at(i)))
            ++i;
        scan.End = EndOfEntry(s, i);
        if (i < s.size() && s.at(i) != u';')
            scan.Problem = TEntryScan::TextAfterQuote;
        return scan;
    }
    scan.Value = TrimBlanks(s.mid(i, iFirstEnd - i));
    return scan;
}

[[noreturn]] void ThrowMalformed(const QString &sWhat)
{
    throw EDatabaseError(QStringLiteral("Malformed connection string: %1.").arg(sWhat));
}

} // namespace

QList<TConnectionStringEntry> ParseConnectionString(const QString &s)
{
    QList<TConnectionStringEntry> entries;
    qsizetype i = 0;
    int iEntry = 0;
    while (i < s.size()) {
        const TEntryScan scan = ReadEntry(s, i);
        i = scan.End + 1;
        if (scan.Blank) // ";;" and a trailing ";" are allowed
            continue;
        ++iEntry;
        switch (scan.Problem) {
        case TEntryScan::NoEquals:
            ThrowMalformed(QStringLiteral("entry %1 has no \"=\" between key and value").arg(iEntry));
        case TEntryScan::EmptyKey:
            ThrowMalformed(QStringLiteral("entry %1 has an empty key").arg(iEntry));
        case TEntryScan::UnclosedQuote:
            ThrowMalformed(QStringLiteral("the value of \"%1\" has no closing quote").arg(scan.Key));
        case TEntryScan::TextAfterQuote:
            ThrowMalformed(QStringLiteral("the value of \"%1\" has text after its closing quote").arg(scan.Key));
        case TEntryScan::NoFault:
            break;
        }
        entries.append({scan.Key, scan.Value});
    }
    return entries;
}

QString QuoteConnectionStringValue(const QString &sValue)
{
    const bool bNeedsQuotes = sValue.contains(u';') || sValue.contains(u'=') || sValue.contains(u'"') ||
                              sValue.contains(u'\'') || (!sValue.isEmpty() && (IsBlank(sValue.front()) || IsBlank(sValue.back())));
    if (!bNeedsQuotes)
        return sValue;
    QString sQuoted = sValue;
    sQuoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + sQuoted + u'"';
}

QString BuildConnectionString(const QList<TConnectionStringEntry> &entries)
{
    QStringList parts;
    for (const TConnectionStringEntry &entry : entries) {
        const QString sKey = TrimBlanks(entry.Key);
        if (sKey.isEmpty() || sKey.contains(u'=') || sKey.contains(u';'))
            throw EDatabaseError(QStringLiteral("Invalid connection string key \"%1\".").arg(sKey));
        parts.append(sKey + u'=' + QuoteConnectionStringValue(entry.Value));
    }
    return parts.join(u';');
}

QString ConnectionStringValue(const QString &s, const QString &sKey)
{
    const QString sWanted = TrimBlanks(sKey);
    for (const TConnectionStringEntry &entry : ParseConnectionString(s)) {
        if (entry.Key.compare(sWanted, Qt::CaseInsensitive) == 0)
            return entry.Value;
    }
    return QString();
}

namespace {

// Position just past the closing brace of an ODBC braced value ("}}" stands for one brace) that
// starts at iOpen, or -1 when the brace is never closed.
qsizetype SkipBracedValue(const QString &s, qsizetype iOpen)
{
    for (qsizetype i = iOpen + 1; i < s.size(); ++i) {
        if (s.at(i) != u'}')
            continue;
        if (i + 1 < s.size() && s.at(i + 1) == u'}') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

// Driver messages quote ODBC strings, where PWD={...} may hold ';': such a password is masked whole
// before the entries are read as OLE DB entries.
QString MaskBracedPasswords(const QString &s)
{
    QString sResult;
    qsizetype i = 0;
    while (i < s.size()) {
        const TEntryScan scan = ReadEntry(s, i);
        qsizetype iValue = scan.KeyEnd + 1;
        while (iValue < s.size() && IsBlank(s.at(iValue)))
            ++iValue;
        const bool bBraced = !scan.Blank && scan.Problem != TEntryScan::NoEquals && iValue < s.size() && s.at(iValue) == u'{';
        const qsizetype iBraceEnd = bBraced ? SkipBracedValue(s, iValue) : -1;
        if (iBraceEnd < 0) {
            sResult += s.mid(i, scan.End - i);
        } else {
            const qsizetype iEnd = EndOfEntry(s, iBraceEnd);
            if (IsPasswordKey(s.mid(i, scan.KeyEnd - i)))
                sResult += s.mid(i, scan.KeyEnd + 1 - i) + QStringLiteral("********") + s.mid(iBraceEnd, iEnd - iBraceEnd);
            else
                sResult += s.mid(i, iEnd - i);
            i = iEnd;
            if (i < s.size())
                sResult += u';';
            i = iEnd + 1;
            continue;
        }
        if (scan.End < s.size())
            sResult += u';';
        i = scan.End + 1;
    }
    return sResult;
}

} // namespace

QString MaskConnectionStringPassword(const QString &sText)
{
    // Entries are cut exactly where the parser cuts them. A value that cannot be read (an unclosed
    // quote runs to the end of the text) is masked whatever its key.
    const QString s = MaskBracedPasswords(sText);
    QString sResult;
    qsizetype i = 0;
    while (i < s.size()) {
        const TEntryScan scan = ReadEntry(s, i);
        const bool bReadable = scan.Problem == TEntryScan::NoFault || scan.Problem == TEntryScan::TextAfterQuote;
        const bool bMask = !scan.Blank && (bReadable ? IsPasswordKey(scan.Key) : scan.Problem == TEntryScan::UnclosedQuote);
        if (bMask)
            sResult += s.mid(i, scan.KeyEnd + 1 - i) + QStringLiteral("********");
        else
            sResult += s.mid(i, scan.End - i);
        if (scan.End < s.size())
            sResult += u';';
        i = scan.End + 1;
    }
    return sResult;
}

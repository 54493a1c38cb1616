#include "platform/db/connectionstring.h"

#include <limits>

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
    qsizetype iEquals = iBegin;
    while (iEquals < iFirstEnd && s.at(iEquals) != u'=')
        ++iEquals;
    scan.End = iFirstEnd;
    scan.KeyEnd = iFirstEnd;
    if (TrimBlanks(s.mid(iBegin, iFirstEnd - iBegin)).isEmpty()) {
        scan.Blank = true;
        return scan;
    }
    if (iEquals == iFirstEnd) {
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

// Finds where ODBC braced values end ("}}" inside stands for one brace). Remembers where no closing
// brace follows any more, so that many unclosed braces cost one scan, not one each.
class TBraceScanner {
public:
    explicit TBraceScanner(const QString &s) : fText(s) {}

    // Position just past the brace that closes the one opening at iOpen, or -1 when none does.
    qsizetype SkipBracedValue(qsizetype iOpen)
    {
        if (iOpen >= fNoCloseFrom)
            return -1;
        for (qsizetype i = iOpen + 1; i < fText.size(); ++i) {
            if (fText.at(i) != u'}')
                continue;
            if (i + 1 < fText.size() && fText.at(i + 1) == u'}') {
                ++i;
                continue;
            }
            return i + 1;
        }
        fNoCloseFrom = iOpen;
        return -1;
    }

    // The same for a value that starts after blanks at iValue; -1 when it is not braced or not closed.
    qsizetype SkipValueIfBraced(qsizetype iValue)
    {
        while (iValue < fText.size() && IsBlank(fText.at(iValue)))
            ++iValue;
        return iValue < fText.size() && fText.at(iValue) == u'{' ? SkipBracedValue(iValue) : -1;
    }

private:
    const QString &fText;
    qsizetype fNoCloseFrom = std::numeric_limits<qsizetype>::max();
};

// An ODBC string (as driver messages quote them) read the ODBC way: entries end at a ';' outside
// a closed brace, quotes mean nothing. Password values are masked whole.
QString MaskOdbcPasswords(const QString &s)
{
    TBraceScanner braces(s);
    QString sResult;
    qsizetype i = 0;
    while (i < s.size()) {
        qsizetype iEnd = EndOfEntry(s, i);
        qsizetype iEquals = i;
        while (iEquals < iEnd && s.at(iEquals) != u'=')
            ++iEquals;
        if (iEquals == iEnd) {
            sResult += QStringView(s).mid(i, iEnd - i);
        } else {
            const qsizetype iBraceEnd = braces.SkipValueIfBraced(iEquals + 1);
            if (iBraceEnd >= 0)
                iEnd = EndOfEntry(s, iBraceEnd);
            if (IsPasswordKey(s.mid(i, iEquals - i)))
                sResult += s.mid(i, iEquals + 1 - i) + QStringLiteral("********");
            else
                sResult += QStringView(s).mid(i, iEnd - i);
        }
        if (iEnd < s.size())
            sResult += u';';
        i = iEnd + 1;
    }
    return sResult;
}

} // namespace

QString MaskConnectionStringPassword(const QString &s)
{
    // Entries are cut exactly where the parser cuts them. A value that cannot be read (an unclosed
    // quote runs to the end of the text) is masked whatever its key, and a password in ODBC braces
    // ("PWD={a;b}") is masked up to its closing brace, with the entries the braces span.
    TBraceScanner braces(s);
    QString sResult;
    qsizetype i = 0;
    while (i < s.size()) {
        TEntryScan scan = ReadEntry(s, i);
        const bool bReadable = scan.Problem == TEntryScan::NoFault || scan.Problem == TEntryScan::TextAfterQuote;
        const bool bPassword = !scan.Blank && bReadable && IsPasswordKey(scan.Key);
        const bool bMask = bPassword || (!scan.Blank && scan.Problem == TEntryScan::UnclosedQuote);
        if (bPassword) {
            const qsizetype iBraceEnd = braces.SkipValueIfBraced(scan.KeyEnd + 1);
            while (iBraceEnd > scan.End && scan.End < s.size())
                scan.End = ReadEntry(s, scan.End + 1).End;
        }
        if (bMask)
            sResult += s.mid(i, scan.KeyEnd + 1 - i) + QStringLiteral("********");
        else
            sResult += QStringView(s).mid(i, scan.End - i);
        if (scan.End < s.size())
            sResult += u';';
        i = scan.End + 1;
    }
    // Text that is no OLE DB connection string (a driver's message, say) may quote an ODBC one.
    try {
        ParseConnectionString(s);
    } catch (const EDatabaseError &) {
        return MaskOdbcPasswords(sResult);
    }
    return sResult;
}

#include "platform/db/connectionstring.h"

namespace {

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

bool IsPasswordKey(const QString &sKey)
{
    const QString sTrimmed = sKey.trimmed();
    return sTrimmed.compare(u"Password", Qt::CaseInsensitive) == 0 || sTrimmed.compare(u"PWD", Qt::CaseInsensitive) == 0;
}

// Position just past a value that starts at iPos (blanks before it included): a quoted value runs to
// its closing quote (doubled quotes inside), a braced ODBC value to its closing brace ("}}" inside),
// anything else to the next ';'. Used by the masker, which must cope with broken text, so an
// unterminated quote simply runs to the end.
qsizetype SkipValue(const QString &s, qsizetype iPos)
{
    qsizetype i = iPos;
    while (i < s.size() && IsBlank(s.at(i)))
        ++i;
    if (i < s.size() && (s.at(i) == u'"' || s.at(i) == u'\'' || s.at(i) == u'{')) {
        const QChar cClose = s.at(i) == u'{' ? QChar(u'}') : s.at(i);
        ++i;
        while (i < s.size()) {
            if (s.at(i) == cClose) {
                if (i + 1 < s.size() && s.at(i + 1) == cClose) {
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            ++i;
        }
    }
    while (i < s.size() && s.at(i) != u';')
        ++i;
    return i;
}

[[noreturn]] void ThrowMalformed(const QString &sWhat)
{
    throw EDatabaseError(QStringLiteral("Malformed connection string: %1.").arg(sWhat));
}

// Reads a quoted value starting at the opening quote; returns the position after the closing quote.
qsizetype ReadQuotedValue(const QString &s, qsizetype i, const QString &sKey, QString &sValue)
{
    const QChar cQuote = s.at(i);
    ++i;
    while (true) {
        if (i >= s.size())
            ThrowMalformed(QStringLiteral("the value of \"%1\" has no closing quote").arg(sKey));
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
}

} // namespace

QList<TConnectionStringEntry> ParseConnectionString(const QString &s)
{
    QList<TConnectionStringEntry> entries;
    qsizetype i = 0;
    int iEntry = 0;
    while (i < s.size()) {
        const qsizetype iEntryEnd = s.indexOf(u'=', i);
        const qsizetype iSemicolon = s.indexOf(u';', i);
        const bool bEmptyEntry = s.mid(i, (iSemicolon < 0 ? s.size() : iSemicolon) - i).trimmed().isEmpty();
        if (bEmptyEntry) { // ";;" and a trailing ";" are allowed
            if (iSemicolon < 0)
                break;
            i = iSemicolon + 1;
            continue;
        }
        ++iEntry;
        if (iEntryEnd < 0 || (iSemicolon >= 0 && iSemicolon < iEntryEnd))
            ThrowMalformed(QStringLiteral("entry %1 has no \"=\" between key and value").arg(iEntry));
        const QString sKey = s.mid(i, iEntryEnd - i).trimmed();
        if (sKey.isEmpty())
            ThrowMalformed(QStringLiteral("entry %1 has an empty key").arg(iEntry));

        i = iEntryEnd + 1;
        while (i < s.size() && IsBlank(s.at(i)))
            ++i;
        QString sValue;
        if (i < s.size() && (s.at(i) == u'"' || s.at(i) == u'\'')) {
            i = ReadQuotedValue(s, i, sKey, sValue);
            while (i < s.size() && IsBlank(s.at(i)))
                ++i;
            if (i < s.size() && s.at(i) != u';')
                ThrowMalformed(QStringLiteral("the value of \"%1\" has text after its closing quote").arg(sKey));
        } else {
            const qsizetype iEnd = s.indexOf(u';', i);
            sValue = s.mid(i, (iEnd < 0 ? s.size() : iEnd) - i).trimmed();
            i = iEnd < 0 ? s.size() : iEnd;
        }
        entries.append({sKey, sValue});
        if (i < s.size()) // at the ';'
            ++i;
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
        const QString sKey = entry.Key.trimmed();
        if (sKey.isEmpty() || sKey.contains(u'=') || sKey.contains(u';'))
            throw EDatabaseError(QStringLiteral("Invalid connection string key \"%1\".").arg(sKey));
        parts.append(sKey + u'=' + QuoteConnectionStringValue(entry.Value));
    }
    return parts.join(u';');
}

QString ConnectionStringValue(const QString &s, const QString &sKey)
{
    const QString sWanted = sKey.trimmed();
    for (const TConnectionStringEntry &entry : ParseConnectionString(s)) {
        if (entry.Key.compare(sWanted, Qt::CaseInsensitive) == 0)
            return entry.Value;
    }
    return QString();
}

QString MaskConnectionStringPassword(const QString &s)
{
    QString sResult;
    qsizetype i = 0;
    while (i < s.size()) {
        const qsizetype iEquals = s.indexOf(u'=', i);
        const qsizetype iSemicolon = s.indexOf(u';', i);
        if (iEquals < 0) { // no more values: the rest is copied as it is
            sResult += s.mid(i);
            break;
        }
        if (iSemicolon >= 0 && iSemicolon < iEquals) { // an entry without a value
            sResult += s.mid(i, iSemicolon + 1 - i);
            i = iSemicolon + 1;
            continue;
        }
        const QString sKey = s.mid(i, iEquals - i);
        const qsizetype iValueEnd = SkipValue(s, iEquals + 1);
        sResult += sKey + u'=';
        sResult += IsPasswordKey(sKey) ? QStringLiteral("********") : s.mid(iEquals + 1, iValueEnd - iEquals - 1);
        if (iValueEnd < s.size())
            sResult += u';';
        i = iValueEnd + 1;
    }
    return sResult;
}

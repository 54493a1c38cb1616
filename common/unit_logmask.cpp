#include "unit_logmask.h"

#include "xmlbounds.h"

#include <QList>
#include <QXmlStreamReader>

namespace {

const QString kEncryptedMarker = QStringLiteral("ENCRYPTED:");
const QString kMask = QStringLiteral("****");

// Settlement data inside settlement data is read this many levels deep; deeper text is masked by
// its shape only.
constexpr int kMaxNestedDepth = 2;
constexpr qsizetype kMinCardDigits = 12;
constexpr qsizetype kKeptDigits = 4;

bool IsEncryptedText(const QString &sText)
{
    return sText.trimmed().startsWith(kEncryptedMarker);
}

// Expiry dates and security codes are short: even their length says too much.
QString MaskWhole(const QString &sValue)
{
    if (sValue.isEmpty())
        return sValue;
    return IsEncryptedText(sValue) ? kEncryptedMarker + kMask : kMask;
}

enum class TFieldKind { Other, CardNumber, Secret, SettlementData };

// Names under which orders and payment gateways carry card data, lower case without underscores.
// Looked up for every element and attribute, so without allocating.
TFieldKind KindOfName(QStringView sName)
{
    struct TKnownName {
        QStringView Name;
        TFieldKind Kind;
    };
    static constexpr TKnownName known[] = {
        {u"cardnum", TFieldKind::CardNumber},    {u"cardnumber", TFieldKind::CardNumber},
        {u"ccnum", TFieldKind::CardNumber},      {u"ccnumber", TFieldKind::CardNumber},
        {u"creditcard", TFieldKind::CardNumber}, {u"creditcardnumber", TFieldKind::CardNumber},
        {u"accountnumber", TFieldKind::CardNumber}, {u"acct", TFieldKind::CardNumber},
        {u"pan", TFieldKind::CardNumber},        {u"cvv", TFieldKind::Secret},
        {u"cvv2", TFieldKind::Secret},           {u"cvc", TFieldKind::Secret},
        {u"cvc2", TFieldKind::Secret},           {u"cv2", TFieldKind::Secret},
        {u"cid", TFieldKind::Secret},            {u"csc", TFieldKind::Secret},
        {u"securitycode", TFieldKind::Secret},   {u"cardcode", TFieldKind::Secret},
        {u"additional", TFieldKind::Secret},     {u"exp", TFieldKind::Secret},
        {u"expiry", TFieldKind::Secret},         {u"expirydate", TFieldKind::Secret},
        {u"expiration", TFieldKind::Secret},     {u"expirationdate", TFieldKind::Secret},
        {u"expdate", TFieldKind::Secret},        {u"expmonth", TFieldKind::Secret},
        {u"expyear", TFieldKind::Secret},        {u"cardexpiry", TFieldKind::Secret},
        {u"ccexp", TFieldKind::Secret},          {u"ccexpiry", TFieldKind::Secret},
        {u"transactiondata", TFieldKind::SettlementData}};
    constexpr qsizetype kLongestName = 24;
    char16_t key[kLongestName];
    qsizetype n = 0;
    for (const QChar c : sName) {
        if (c == u'_')
            continue;
        if (n == kLongestName || c.unicode() > 0x7f)
            return TFieldKind::Other;
        key[n++] = (c >= u'A' && c <= u'Z') ? char16_t(c.unicode() + (u'a' - u'A')) : c.unicode();
    }
    const QStringView sKey(key, n);
    for (const TKnownName &name : known)
        if (name.Name == sKey)
            return name.Kind;
    return TFieldKind::Other;
}

QString MaskByKind(TFieldKind kind, const QString &sValue)
{
    return kind == TFieldKind::CardNumber ? MaskCardNumber(sValue) : MaskWhole(sValue);
}

bool IsCardField(TFieldKind kind)
{
    return kind == TFieldKind::CardNumber || kind == TFieldKind::Secret;
}

// Escaped for element text, or for an attribute value too (either quote) with bAttribute.
QString EscapeXml(const QString &sText, bool bAttribute = false)
{
    QString sOut;
    sOut.reserve(sText.size());
    for (const QChar c : sText) {
        if (c == u'&')
            sOut += QLatin1String("&amp;");
        else if (c == u'<')
            sOut += QLatin1String("&lt;");
        else if (c == u'>')
            sOut += QLatin1String("&gt;");
        else if (bAttribute && c == u'"')
            sOut += QLatin1String("&quot;");
        else if (bAttribute && c == u'\'')
            sOut += QLatin1String("&apos;");
        else
            sOut += c;
    }
    return sOut;
}

// ---- masking by shape, for text that does not parse ----------------------------------------------

bool IsDigitSeparator(QChar c)
{
    return c == u' ' || c == u'-';
}

// Digits with single blanks or hyphens between them, as card numbers are written.
void MaskDigitRuns(QString &sText)
{
    qsizetype i = 0;
    const qsizetype n = sText.size();
    while (i < n) {
        if (!sText.at(i).isDigit()) {
            ++i;
            continue;
        }
        const qsizetype iBegin = i;
        qsizetype iDigits = 0;
        qsizetype iEnd = i;
        while (iEnd < n) {
            if (sText.at(iEnd).isDigit()) {
                ++iDigits;
                ++iEnd;
            } else if (IsDigitSeparator(sText.at(iEnd)) && iEnd + 1 < n && sText.at(iEnd + 1).isDigit()) {
                ++iEnd;
            } else {
                break;
            }
        }
        if (iDigits >= kMinCardDigits) {
            qsizetype iToMask = iDigits - kKeptDigits;
            for (qsizetype k = iBegin; k < iEnd && iToMask > 0; ++k) {
                if (sText.at(k).isDigit()) {
                    sText[k] = u'*';
                    --iToMask;
                }
            }
        }
        i = iEnd;
    }
}

// The quote that opens a value at iPos: a quote character or its entity form ("&quot;", "&#34;"),
// empty when the value is not quoted.
QString OpeningQuote(const QString &sText, qsizetype iPos)
{
    if (iPos >= sText.size())
        return QString();
    const QChar c = sText.at(iPos);
    if (c == u'"' || c == u'\'')
        return QString(c);
    if (c != u'&')
        return QString();
    constexpr qsizetype kLongestEntity = 8;
    for (qsizetype i = iPos + 1; i < sText.size() && i - iPos <= kLongestEntity; ++i)
        if (sText.at(i) == u';')
            return sText.mid(iPos, i + 1 - iPos);
    return QString();
}

bool IsValueEnd(QChar c)
{
    return c.isSpace() || c == u'>' || c == u'<' || c == u';' || c == u',' || c == u'&';
}

// Masks the value after "name=" at iValue; returns where scanning goes on.
qsizetype MaskValueAt(const QString &sText, qsizetype iValue, QString &sOut)
{
    const QString sQuote = OpeningQuote(sText, iValue);
    qsizetype iEnd = iValue;
    if (!sQuote.isEmpty()) {
        sOut += sQuote;
        const qsizetype iClose = sText.indexOf(sQuote, iValue + sQuote.size());
        const qsizetype iValueEnd = iClose < 0 ? sText.size() : iClose; // no closing quote: the rest goes
        if (iValueEnd > iValue + sQuote.size())
            sOut += kMask;
        return iValueEnd;
    }
    while (iEnd < sText.size() && (iEnd == iValue || !IsValueEnd(sText.at(iEnd))))
        ++iEnd;
    if (iEnd > iValue)
        sOut += kMask;
    return iEnd;
}

// Every "expiration=" and "additional=" value (blanks around '=' allowed, any case, and the JSON form
// "expiration": "...") masked whole.
QString MaskNamedValues(const QString &sText)
{
    static const QString names[] = {QStringLiteral("expiration"), QStringLiteral("additional")};
    QString sOut;
    sOut.reserve(sText.size());
    qsizetype iCopied = 0;
    qsizetype iNext[2] = {sText.indexOf(names[0], 0, Qt::CaseInsensitive), sText.indexOf(names[1], 0, Qt::CaseInsensitive)};
    while (iNext[0] >= 0 || iNext[1] >= 0) {
        const int which = (iNext[1] < 0 || (iNext[0] >= 0 && iNext[0] < iNext[1])) ? 0 : 1;
        const qsizetype iName = iNext[which];
        qsizetype i = iName + names[which].size();
        if (i < sText.size() && (sText.at(i) == u'"' || sText.at(i) == u'\''))
            ++i; // a quoted name, as in JSON
        while (i < sText.size() && sText.at(i).isSpace())
            ++i;
        qsizetype iResume = iName + 1;
        if (i < sText.size() && (sText.at(i) == u'=' || sText.at(i) == u':')) {
            ++i;
            while (i < sText.size() && sText.at(i).isSpace())
                ++i;
            sOut += QStringView(sText).mid(iCopied, i - iCopied);
            iCopied = MaskValueAt(sText, i, sOut);
            iResume = std::max(iResume, iCopied);
        }
        for (int k = 0; k < 2; ++k)
            if (iNext[k] >= 0 && iNext[k] < iResume)
                iNext[k] = sText.indexOf(names[k], iResume, Qt::CaseInsensitive);
    }
    sOut += QStringView(sText).mid(iCopied);
    return sOut;
}

QString MaskByShape(const QString &sText)
{
    QString sOut = MaskNamedValues(sText);
    MaskDigitRuns(sOut);
    return sOut;
}

// ---- masking from a streaming parse ----------------------------------------------------------------

struct TReplacement {
    qsizetype Begin;
    qsizetype End;
    QString Text;
};

struct TOpenElement {
    TFieldKind Kind = TFieldKind::Other;
    qsizetype ContentBegin = 0; // just past the start tag
    bool HasChildren = false;
    QString Text; // the element's own text, decoded
};

QString MaskText(const QString &sText, int iDepth);

// Blanks between the parts of a tag, as the XML reader counts them: other characters that Unicode
// calls space (a vertical tab, a no-break space) belong to the name the reader reads.
bool IsXmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// The start tag's attributes as written: name positions and value spans, for a tag the reader has
// already found well-formed (so quotes always close and no '<' hides in a value). False when the tag
// does not read as the reader read it.
bool MaskStartTagAttributes(const QString &sDoc, qsizetype iTagBegin, qsizetype iTagEnd, const QXmlStreamAttributes &attributes,
                            QList<TReplacement> &replacements)
{
    bool bAnyMasked = false;
    for (const QXmlStreamAttribute &attribute : attributes)
        bAnyMasked = bAnyMasked || IsCardField(KindOfName(attribute.name()));
    if (!bAnyMasked)
        return true;
    qsizetype i = iTagBegin + 1;
    while (i < iTagEnd && !IsXmlSpace(sDoc.at(i)) && sDoc.at(i) != u'>' && sDoc.at(i) != u'/')
        ++i; // the element name
    qsizetype iAttribute = 0;
    while (i < iTagEnd) {
        while (i < iTagEnd && (IsXmlSpace(sDoc.at(i)) || sDoc.at(i) == u'/' || sDoc.at(i) == u'>'))
            ++i;
        if (i >= iTagEnd)
            break;
        const qsizetype iNameBegin = i;
        while (i < iTagEnd && !IsXmlSpace(sDoc.at(i)) && sDoc.at(i) != u'=')
            ++i;
        const QStringView sRawName = QStringView(sDoc).mid(iNameBegin, i - iNameBegin);
        while (i < iTagEnd && sDoc.at(i) != u'"' && sDoc.at(i) != u'\'')
            ++i;
        if (i >= iTagEnd)
            return false;
        const QChar cQuote = sDoc.at(i);
        const qsizetype iValueBegin = i + 1;
        const qsizetype iValueEnd = sDoc.indexOf(cQuote, iValueBegin);
        if (iValueEnd < 0 || iValueEnd >= iTagEnd)
            return false;
        i = iValueEnd + 1;
        // The reader lists the attributes in the order written, without the namespace declarations.
        if (sRawName == u"xmlns" || sRawName.startsWith(u"xmlns:"))
            continue;
        if (iAttribute >= attributes.size() || attributes[iAttribute].qualifiedName() != sRawName)
            return false;
        const QXmlStreamAttribute *pAttribute = &attributes[iAttribute++];
        const TFieldKind kind = KindOfName(pAttribute->name());
        if (!IsCardField(kind) || iValueEnd == iValueBegin)
            continue;
        const QString sValue = pAttribute->value().toString();
        replacements.append({iValueBegin, iValueEnd, EscapeXml(MaskByKind(kind, sValue), true)});
    }
    return true;
}

// The text of a closed element, masked, or a null string when it stays as written.
QString MaskedContent(const TOpenElement &element, int iDepth)
{
    if (IsCardField(element.Kind)) {
        const QString sMasked = MaskByKind(element.Kind, element.Text);
        return sMasked == element.Text && !element.HasChildren ? QString() : sMasked;
    }
    // Settlement data carried as text; other text is read as such when it holds markup.
    const bool bSettlementData = element.Kind == TFieldKind::SettlementData;
    if (element.HasChildren || (!bSettlementData && !element.Text.contains(u'<')))
        return QString();
    const QString sMasked = MaskText(element.Text, iDepth + 1);
    return sMasked == element.Text ? QString() : sMasked;
}

// Adds the replacement of an element's whole content; replacements inside it are dropped.
void ReplaceContent(QList<TReplacement> &replacements, qsizetype iBegin, qsizetype iEnd, const QString &sText)
{
    while (!replacements.isEmpty() && replacements.back().Begin >= iBegin)
        replacements.removeLast();
    replacements.append({iBegin, iEnd, EscapeXml(sText)});
}

// Finds what to mask in a well-formed document; false when it does not parse. All text inside the
// outermost open card element belongs to it, and it alone is replaced.
bool FindReplacements(const QString &sDoc, int iDepth, QList<TReplacement> &replacements)
{
    QXmlStreamReader reader(sDoc);
    QList<TOpenElement> open;
    qsizetype iCardOwner = -1;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const qsizetype iTagEnd = reader.characterOffset();
            const qsizetype iTagBegin = sDoc.lastIndexOf(u'<', iTagEnd - 1);
            if (iTagBegin < 0)
                return false;
            if (iCardOwner < 0 && !MaskStartTagAttributes(sDoc, iTagBegin, iTagEnd, reader.attributes(), replacements))
                return false;
            if (!open.isEmpty())
                open.back().HasChildren = true;
            open.append(TOpenElement{KindOfName(reader.name()), iTagEnd, false, QString()});
            if (iCardOwner < 0 && IsCardField(open.back().Kind))
                iCardOwner = open.size() - 1;
            break;
        }
        case QXmlStreamReader::EndElement: {
            if (open.isEmpty())
                return false;
            const TOpenElement element = std::move(open.back());
            open.removeLast();
            if (iCardOwner >= 0 && open.size() > iCardOwner)
                break; // inside a card element: its owner replaces the whole content
            iCardOwner = -1;
            const qsizetype iTagEnd = reader.characterOffset();
            const bool bSelfClosing = iTagEnd == element.ContentBegin;
            const qsizetype iContentEnd = bSelfClosing ? iTagEnd : sDoc.lastIndexOf(u'<', iTagEnd - 1);
            if (iContentEnd < element.ContentBegin)
                return false;
            const QString sMasked = MaskedContent(element, iDepth);
            if (!sMasked.isNull())
                ReplaceContent(replacements, element.ContentBegin, iContentEnd, sMasked);
            break;
        }
        case QXmlStreamReader::Characters:
            if (iCardOwner >= 0)
                open[iCardOwner].Text += reader.text();
            else if (!open.isEmpty())
                open.back().Text += reader.text();
            break;
        case QXmlStreamReader::DTD:
            return false; // declared entities could carry card data outside any element
        default:
            break;
        }
    }
    return !reader.hasError();
}

QString ApplyReplacements(const QString &sDoc, const QList<TReplacement> &replacements, qsizetype iFrom, qsizetype iTo)
{
    QString sOut;
    sOut.reserve(iTo - iFrom);
    qsizetype iPos = iFrom;
    for (const TReplacement &replacement : replacements) {
        sOut += QStringView(sDoc).mid(iPos, replacement.Begin - iPos);
        sOut += replacement.Text;
        iPos = replacement.End;
    }
    sOut += QStringView(sDoc).mid(iPos, iTo - iPos);
    return sOut;
}

bool IsWholeDocument(const QString &sText)
{
    for (const QChar c : sText) {
        if (c.isSpace())
            continue;
        return c == u'<' && sText.trimmed().startsWith(QLatin1String("<?xml"));
    }
    return false;
}

// A whole document is read as it is; a fragment (settlement data often has several top elements,
// or text around them) is read inside a wrapper element that the result leaves out again.
QString MaskText(const QString &sText, int iDepth)
{
    if (iDepth > kMaxNestedDepth || (iDepth > 0 && !sText.contains(u'<')))
        return MaskByShape(sText); // deeper than we read, or settlement data that is no XML at all
    // A document beyond the bounds of outside XML would cost the reader quadratic time.
    if (FindXmlBoundsProblem(sText))
        return MaskByShape(sText);
    QList<TReplacement> replacements;
    if (iDepth == 0 || IsWholeDocument(sText)) {
        if (FindReplacements(sText, iDepth, replacements))
            return ApplyReplacements(sText, replacements, 0, sText.size());
        return MaskByShape(sText);
    }
    const QString sOpen = QStringLiteral("<w>");
    const QString sWrapped = sOpen + sText + QStringLiteral("</w>");
    if (FindReplacements(sWrapped, iDepth, replacements))
        return ApplyReplacements(sWrapped, replacements, sOpen.size(), sOpen.size() + sText.size());
    return MaskByShape(sText);
}

} // namespace

QString MaskCardNumber(const QString &sCardNumber)
{
    if (IsEncryptedText(sCardNumber))
        return kEncryptedMarker + kMask;
    qsizetype iDigitsLeft = 0;
    for (const QChar c : sCardNumber)
        if (c.isDigit())
            ++iDigitsLeft;
    QString sOut = sCardNumber;
    for (QChar &c : sOut) {
        if (!c.isDigit())
            continue;
        if (iDigitsLeft-- > kKeptDigits)
            c = u'*';
    }
    return sOut;
}

QString MaskCardDataForLog(const QString &sOrderXML)
{
    return MaskText(sOrderXML, 0);
}

QString MaskSettlementDataForLog(const QString &sXML)
{
    return MaskText(sXML, 1);
}

#include "unit_logmask.h"

#include "xmlbounds.h"

#include <algorithm>

#include <QList>
#include <QXmlStreamNamespaceDeclaration>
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

// Names under which orders and payment gateways carry card data, lower case without underscores
// or hyphens.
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
        {u"additional", TFieldKind::Secret},     {u"additionaldata", TFieldKind::Secret},
        {u"exp", TFieldKind::Secret},
        {u"expiry", TFieldKind::Secret},         {u"expirydate", TFieldKind::Secret},
        {u"expiration", TFieldKind::Secret},     {u"expirationdate", TFieldKind::Secret},
        {u"expdate", TFieldKind::Secret},        {u"expmonth", TFieldKind::Secret},
        {u"expires", TFieldKind::Secret},
        {u"expyear", TFieldKind::Secret},        {u"cardexpiry", TFieldKind::Secret},
        {u"ccexp", TFieldKind::Secret},          {u"ccexpiry", TFieldKind::Secret},
        {u"transactiondata", TFieldKind::SettlementData}};
    constexpr qsizetype kLongestName = 24;
    char16_t key[kLongestName];
    qsizetype n = 0;
    for (const QChar c : sName) {
        if (c == u'_' || c == u'-')
            continue;
        if (n == kLongestName || c.unicode() > 0x7f)
            return TFieldKind::Other;
        key[n++] = (c >= u'A' && c <= u'Z') ? char16_t(c.unicode() + (u'a' - u'A')) : c.unicode();
    }
    const auto Lookup = [](QStringView sKey) {
        for (const TKnownName &name : known)
            if (name.Name == sKey)
                return name.Kind;
        return TFieldKind::Other;
    };
    const QStringView sKey(key, n);
    const TFieldKind kind = Lookup(sKey);
    if (kind != TFieldKind::Other)
        return kind;
    // "card_cvv", "card-expiry", "cc_number": a card's own field under a prefix
    for (const QStringView sPrefix : {QStringView(u"card"), QStringView(u"cc"), QStringView(u"creditcard")}) {
        if (!sKey.startsWith(sPrefix) || sKey.size() == sPrefix.size())
            continue;
        const QStringView sRest = sKey.mid(sPrefix.size());
        if (sRest == u"number" || sRest == u"num" || sRest == u"no")
            return TFieldKind::CardNumber;
        if (Lookup(sRest) == TFieldKind::Secret)
            return TFieldKind::Secret;
    }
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

// ---- masking by shape ---------------------------------------------------------------------------

// A character reference ("&#52;", "&#x34;") at iPos: its length and the character it stands for, or
// 0 when there is none. Raw text that did not parse still carries them.
qsizetype CharacterReferenceAt(const QString &sText, qsizetype iPos, char32_t &cOut)
{
    constexpr qsizetype kLongestReference = 12;
    if (iPos + 3 >= sText.size() || sText.at(iPos) != u'&' || sText.at(iPos + 1) != u'#')
        return 0;
    qsizetype i = iPos + 2;
    const bool bHex = sText.at(i) == u'x' || sText.at(i) == u'X';
    if (bHex)
        ++i;
    char32_t code = 0;
    const qsizetype iDigitsBegin = i;
    for (; i < sText.size() && i - iPos < kLongestReference; ++i) {
        const QChar c = sText.at(i);
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c.unicode() - u'0';
        else if (bHex && c >= u'a' && c <= u'f')
            digit = c.unicode() - u'a' + 10;
        else if (bHex && c >= u'A' && c <= u'F')
            digit = c.unicode() - u'A' + 10;
        if (digit < 0)
            break;
        code = code * (bHex ? 16 : 10) + char32_t(digit);
    }
    if (i == iDigitsBegin || i >= sText.size() || sText.at(i) != u';' || code > 0xFFFF)
        return 0;
    cOut = code;
    return i + 1 - iPos;
}

// The length of the digit at iPos (a digit, or a reference to one), 0 when there is none.
qsizetype DigitAt(const QString &sText, qsizetype iPos)
{
    if (sText.at(iPos).isDigit())
        return 1;
    char32_t c = 0;
    const qsizetype iLength = CharacterReferenceAt(sText, iPos, c);
    return iLength > 0 && QChar(char16_t(c)).isDigit() ? iLength : 0;
}

bool IsGroupSeparator(char32_t c)
{
    return c == u' ' || c == u'\u00A0' || c == u'.' || c == u'-';
}

// The length of the separator between digit groups at iPos (a blank, dot or dash, or a reference
// to one), 0 when there is none.
qsizetype SeparatorAt(const QString &sText, qsizetype iPos)
{
    if (IsGroupSeparator(sText.at(iPos).unicode()))
        return 1;
    char32_t c = 0;
    const qsizetype iLength = CharacterReferenceAt(sText, iPos, c);
    return iLength > 0 && IsGroupSeparator(c) ? iLength : 0;
}

bool IsWordCharacter(QChar c)
{
    return c.isLetter() || c == u'_';
}

struct TDigitGroup {
    qsizetype Begin = 0;
    qsizetype End = 0;
    qsizetype FirstDigit = 0; // index into the run's digits
    qsizetype Digits = 0;
};

// Where each digit (or reference to one) of a run starts, and how long it is written.
using TDigitList = QList<std::pair<qsizetype, qsizetype>>;

// Card numbers are written as one run of 12 to 19 digits, or in groups of three to six digits
// ("4111 1111 1111 1111", "3782-822463-10005"). Groups of one or two digits are how dates, times
// and telephone numbers are written: they end a card-shaped run. One unbroken run of more than 19
// digits is a reference, not a card, and so is any run glued to a letter ("WEBSTORE2026121401001").
constexpr qsizetype kMinGroupDigits = 3;
constexpr qsizetype kMaxCardDigits = 19;

void MaskSegment(const QString &sText, const QList<TDigitGroup> &groups, const TDigitList &digits, qsizetype iFirst, qsizetype iLast,
                 TDigitList &masked)
{
    qsizetype iDigits = 0;
    for (qsizetype g = iFirst; g <= iLast; ++g)
        iDigits += groups[g].Digits;
    const bool bOneRun = iFirst == iLast;
    if (iDigits < kMinCardDigits || (bOneRun && iDigits > kMaxCardDigits))
        return;
    const qsizetype iBegin = groups[iFirst].Begin;
    const qsizetype iEnd = groups[iLast].End;
    if ((iBegin > 0 && IsWordCharacter(sText.at(iBegin - 1))) || (iEnd < sText.size() && IsWordCharacter(sText.at(iEnd))))
        return;
    const qsizetype iFirstDigit = groups[iFirst].FirstDigit;
    for (qsizetype k = 0; k < iDigits - kKeptDigits; ++k)
        masked.append(digits[iFirstDigit + k]);
}

// Runs of digits shaped like a card number keep only their last four digits.
QString MaskDigitRuns(const QString &sText)
{
    TDigitList masked; // in order
    TDigitList digits;
    QList<TDigitGroup> groups;
    const qsizetype n = sText.size();
    qsizetype i = 0;
    while (i < n) {
        if (DigitAt(sText, i) == 0) {
            ++i;
            continue;
        }
        groups.clear();
        digits.clear();
        for (;;) {
            TDigitGroup group;
            group.Begin = i;
            group.FirstDigit = digits.size();
            for (qsizetype iLength = DigitAt(sText, i); iLength > 0; iLength = i < n ? DigitAt(sText, i) : 0) {
                digits.append({i, iLength});
                i += iLength;
            }
            group.End = i;
            group.Digits = digits.size() - group.FirstDigit;
            groups.append(group);
            const qsizetype iSeparator = i < n ? SeparatorAt(sText, i) : 0;
            if (iSeparator == 0 || i + iSeparator >= n || DigitAt(sText, i + iSeparator) == 0)
                break;
            i += iSeparator;
        }
        if (digits.size() < kMinCardDigits)
            continue;
        // a short group ends a card-shaped run
        qsizetype iFirst = 0;
        for (qsizetype g = 0; g <= groups.size(); ++g) {
            if (g < groups.size() && groups[g].Digits >= kMinGroupDigits)
                continue;
            if (g > iFirst)
                MaskSegment(sText, groups, digits, iFirst, g - 1, masked);
            iFirst = g + 1;
        }
    }
    if (masked.isEmpty())
        return sText;
    QString sOut;
    sOut.reserve(n);
    qsizetype iCopied = 0;
    for (const auto &[iPos, iLength] : masked) {
        sOut += QStringView(sText).mid(iCopied, iPos - iCopied);
        sOut += u'*';
        iCopied = iPos + iLength;
    }
    sOut += QStringView(sText).mid(iCopied);
    return sOut;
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
    static const QString quoteEntities[] = {QStringLiteral("&quot;"), QStringLiteral("&apos;"), QStringLiteral("&#34;"),
                                            QStringLiteral("&#39;"), QStringLiteral("&#x22;"), QStringLiteral("&#x27;")};
    for (const QString &sEntity : quoteEntities)
        if (QStringView(sText).mid(iPos).startsWith(sEntity, Qt::CaseInsensitive))
            return sText.mid(iPos, sEntity.size());
    return QString();
}

bool IsValueEnd(QChar c)
{
    return c.isSpace() || c == u'>' || c == u'<' || c == u';' || c == u',' || c == u'&' || c == u'}' || c == u']'
        || c == u')' || c == u'"' || c == u'\'';
}

bool IsWrittenAsNumber(QStringView sValue)
{
    for (const QChar c : sValue)
        if (!c.isDigit() && !IsGroupSeparator(c.unicode()))
            return false;
    return true;
}

// A card number named in text keeps its last four digits only when it is written as a number:
// anything else after the name (a quote that closes far away, markup) is masked whole.
void AppendMasked(TFieldKind kind, QStringView sValue, QString &sOut)
{
    if (sValue.isEmpty())
        return;
    if (kind == TFieldKind::CardNumber && !IsWrittenAsNumber(sValue) && !IsEncryptedText(sValue.toString()))
        kind = TFieldKind::Secret;
    sOut += MaskByKind(kind, sValue.toString());
}

// Masks the value at iValue (after "name=", "name:" or "<name>"); returns where scanning goes on.
qsizetype MaskValueAt(const QString &sText, qsizetype iValue, TFieldKind kind, QString &sOut)
{
    const QString sQuote = OpeningQuote(sText, iValue);
    if (!sQuote.isEmpty()) {
        sOut += sQuote;
        const qsizetype iClose = sText.indexOf(sQuote, iValue + sQuote.size());
        const qsizetype iValueEnd = iClose < 0 ? sText.size() : iClose; // no closing quote: the rest goes, whole
        AppendMasked(iClose < 0 ? TFieldKind::Secret : kind, QStringView(sText).mid(iValue + sQuote.size(), iValueEnd - iValue - sQuote.size()),
                     sOut);
        return iValueEnd;
    }
    qsizetype iEnd = iValue;
    while (iEnd < sText.size() && (iEnd == iValue || !IsValueEnd(sText.at(iEnd))))
        ++iEnd;
    AppendMasked(kind, QStringView(sText).mid(iValue, iEnd - iValue), sOut);
    return iEnd;
}

// Names that people write before a security code or expiry in free text ("exp 11/28", "cvc 321").
bool IsFreeTextSecretName(QStringView sWord)
{
    static constexpr QStringView names[] = {u"cvv", u"cvv2", u"cvc", u"cvc2", u"cv2", u"csc", u"exp", u"expiry", u"expires"};
    for (const QStringView sName : names)
        if (sWord.compare(sName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

bool IsNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-';
}

qsizetype SkipBlanks(const QString &sText, qsizetype i)
{
    while (i < sText.size() && sText.at(i).isSpace())
        ++i;
    return i;
}

struct TValueStart {
    qsizetype Begin = -1; // -1 when no value follows the name
    bool FreeText = false;
};

// After a card field's name at iAfterName: where its value starts. Values follow "name=",
// "name: " (also as a quoted JSON key), a tag "<name>" or its escaped form, or, for a security code
// or expiry in free text, a blank ("cvc 321").
TValueStart ValueStartAfterName(const QString &sText, qsizetype iName, qsizetype iAfterName, QStringView sName, bool bColonAllowed)
{
    const QStringView sRest = QStringView(sText).mid(iAfterName);
    const bool bInTag = (iName > 0 && sText.at(iName - 1) == u'<' && (iName < 2 || sText.at(iName - 2) != u'/'))
        || (QStringView(sText).left(iName).endsWith(u"&lt;") && !QStringView(sText).left(iName).endsWith(u"/&lt;"));
    if (bInTag && sRest.startsWith(u'>'))
        return {iAfterName + 1};
    if (bInTag && sRest.startsWith(u"&gt;"))
        return {iAfterName + 4};
    qsizetype i = iAfterName;
    // a quoted name as in JSON, or "exp. 11/28"
    if (i < sText.size() && (sText.at(i) == u'"' || sText.at(i) == u'\'' || sText.at(i) == u'.'))
        ++i;
    else if (sRest.startsWith(u"&quot;"))
        i += 6;
    const qsizetype iBlanks = i;
    i = SkipBlanks(sText, i);
    if (i < sText.size() && (sText.at(i) == u'=' || (bColonAllowed && sText.at(i) == u':')))
        return {SkipBlanks(sText, i + 1)};
    if (i > iBlanks && i < sText.size() && sText.at(i).isDigit() && IsFreeTextSecretName(sName))
        return {i, true};
    return {};
}

// The end of a free-text value: digits with slashes, dashes or dots between them ("11/28", "321").
qsizetype FreeTextValueEnd(const QString &sText, qsizetype i)
{
    while (i < sText.size() && (sText.at(i).isDigit() || sText.at(i) == u'/' || sText.at(i) == u'-' || sText.at(i) == u'.'))
        ++i;
    return i;
}

// Values of card fields written by name, in any text: "expiration=", "cvv: 321", JSON
// ("card_number": "..."), tags of XML that did not parse, and a security code or expiry next to its
// name in free text. A card number keeps its last four digits; everything else is masked whole.
QString MaskNamedValues(const QString &sText)
{
    QString sOut;
    qsizetype iCopied = 0;
    qsizetype i = 0;
    const qsizetype n = sText.size();
    while (i < n) {
        const QChar c = sText.at(i);
        const bool bWordStart = ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) && (i == 0 || !IsNameCharacter(sText.at(i - 1)));
        if (!bWordStart) {
            ++i;
            continue;
        }
        const qsizetype iName = i;
        while (i < n && IsNameCharacter(sText.at(i)))
            ++i;
        const QStringView sName = QStringView(sText).mid(iName, i - iName);
        const TFieldKind kind = KindOfName(sName);
        if (!IsCardField(kind))
            continue;
        // "additional" is a word of prose too: only its attribute form counts
        const bool bColonAllowed = sName.compare(u"additional", Qt::CaseInsensitive) != 0;
        const TValueStart value = ValueStartAfterName(sText, iName, i, sName, bColonAllowed);
        if (value.Begin < 0)
            continue;
        const qsizetype iValue = value.Begin;
        sOut += QStringView(sText).mid(iCopied, iValue - iCopied);
        if (value.FreeText) {
            const qsizetype iEnd = FreeTextValueEnd(sText, iValue);
            AppendMasked(kind, QStringView(sText).mid(iValue, iEnd - iValue), sOut);
            iCopied = iEnd;
        } else {
            iCopied = MaskValueAt(sText, iValue, kind, sOut);
        }
        i = std::max(i, iCopied);
    }
    if (iCopied == 0)
        return sText;
    sOut += QStringView(sText).mid(iCopied);
    return sOut;
}

bool IsBase64Character(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/' || c == u'=';
}

// Encrypted card data wherever it stands: "ENCRYPTED:" and the base64 text after it.
QString MaskEncryptedValues(const QString &sText)
{
    qsizetype iAt = sText.indexOf(kEncryptedMarker);
    if (iAt < 0)
        return sText;
    QString sOut;
    qsizetype iCopied = 0;
    while (iAt >= 0) {
        qsizetype iEnd = iAt + kEncryptedMarker.size();
        while (iEnd < sText.size() && IsBase64Character(sText.at(iEnd)))
            ++iEnd;
        sOut += QStringView(sText).mid(iCopied, iAt - iCopied);
        sOut += kEncryptedMarker;
        if (iEnd > iAt + kEncryptedMarker.size())
            sOut += kMask;
        iCopied = iEnd;
        iAt = sText.indexOf(kEncryptedMarker, iEnd);
    }
    sOut += QStringView(sText).mid(iCopied);
    return sOut;
}

// Any text at all: card fields written by name, encrypted card data, then card-shaped digit runs.
QString MaskByShape(const QString &sText)
{
    return MaskDigitRuns(MaskEncryptedValues(MaskNamedValues(sText)));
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

// An attribute value or a text as the log may show it: a card field's masked by its kind, any
// other by its shape.
QString MaskedValue(TFieldKind kind, const QString &sValue)
{
    return IsCardField(kind) ? MaskByKind(kind, sValue) : MaskByShape(sValue);
}

// The start tag's attributes as written: name positions and value spans, for a tag the reader has
// already found well-formed (so quotes always close and no '<' hides in a value). False when the tag
// does not read as the reader read it.
bool MaskStartTagAttributes(const QString &sDoc, qsizetype iTagBegin, qsizetype iTagEnd, const QXmlStreamAttributes &attributes,
                            QList<TReplacement> &replacements)
{
    QList<QString> masked; // null where the value stays as written
    bool bAnyMasked = false;
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QString sValue = attribute.value().toString();
        const QString sMasked = sValue.isEmpty() ? sValue : MaskedValue(KindOfName(attribute.name()), sValue);
        masked.append(sMasked == sValue ? QString() : sMasked);
        bAnyMasked = bAnyMasked || !masked.back().isNull();
    }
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
        const QString &sMasked = masked[iAttribute++];
        if (!sMasked.isNull())
            replacements.append({iValueBegin, iValueEnd, EscapeXml(sMasked, true)});
    }
    return iAttribute == attributes.size() || std::all_of(masked.cbegin() + iAttribute, masked.cend(), [](const QString &s) { return s.isNull(); });
}

// The text of a closed element, masked, or a null string when it stays as written. Text of an
// element with children was masked run by run as it was read.
QString MaskedContent(const TOpenElement &element, int iDepth)
{
    if (IsCardField(element.Kind)) {
        const QString sMasked = MaskByKind(element.Kind, element.Text);
        return sMasked == element.Text && !element.HasChildren ? QString() : sMasked;
    }
    if (element.HasChildren)
        return QString();
    // Settlement data carried as text; other text is read as such when it holds markup.
    const bool bAsDocument = element.Kind == TFieldKind::SettlementData || element.Text.contains(u'<');
    const QString sMasked = bAsDocument ? MaskText(element.Text, iDepth + 1) : MaskByShape(element.Text);
    return sMasked == element.Text ? QString() : sMasked;
}

// Adds the replacement of an element's whole content; replacements inside it are dropped.
void ReplaceContent(QList<TReplacement> &replacements, qsizetype iBegin, qsizetype iEnd, const QString &sText)
{
    while (!replacements.isEmpty() && replacements.back().Begin >= iBegin)
        replacements.removeLast();
    replacements.append({iBegin, iEnd, EscapeXml(sText)});
}

enum class TParse { Parsed, NotWellFormed, HasDtd };

// One run of text as the reader reported it, masked by its shape where it is written; false when
// the span does not read as the reader read it.
bool MaskTextRun(const QString &sDoc, qsizetype iBegin, qsizetype iEnd, const QXmlStreamReader &reader, QList<TReplacement> &replacements)
{
    const QStringView sRaw = QStringView(sDoc).mid(iBegin, iEnd - iBegin);
    if (reader.isCDATA() ? !sRaw.startsWith(u"<![CDATA[") : sRaw.contains(u'<'))
        return false;
    if (reader.isWhitespace())
        return true;
    const QString sText = reader.text().toString();
    const QString sMasked = MaskByShape(sText);
    if (sMasked != sText)
        replacements.append({iBegin, iEnd, EscapeXml(sMasked)});
    return true;
}

// Comments and processing instructions are masked by their shape like any text.
bool MaskCommentOrInstruction(const QString &sDoc, qsizetype iBegin, qsizetype iEnd, const QXmlStreamReader &reader,
                              QList<TReplacement> &replacements)
{
    const QStringView sRaw = QStringView(sDoc).mid(iBegin, iEnd - iBegin);
    const bool bComment = reader.tokenType() == QXmlStreamReader::Comment;
    if (bComment ? !sRaw.startsWith(u"<!--") || !sRaw.endsWith(u"-->") : !sRaw.startsWith(u"<?") || !sRaw.endsWith(u"?>"))
        return false;
    const QString sText = (bComment ? reader.text() : reader.processingInstructionData()).toString();
    QString sMasked = MaskByShape(sText);
    if (sMasked == sText)
        return true;
    // masking only turns characters into '*': it cannot end a comment or an instruction early
    if (bComment)
        replacements.append({iBegin, iEnd, QStringLiteral("<!--") + sMasked + QStringLiteral("-->")});
    else
        replacements.append({iBegin, iEnd, QStringLiteral("<?") + reader.processingInstructionTarget().toString() + u' ' + sMasked + QStringLiteral("?>")});
    return true;
}

// Finds what to mask in a well-formed document without a DTD. All text inside the outermost open
// card element belongs to it, and it alone is replaced.
TParse FindReplacements(const QString &sDoc, int iDepth, QList<TReplacement> &replacements)
{
    QXmlStreamReader reader(sDoc);
    QList<TOpenElement> open;
    qsizetype iCardOwner = -1;
    qsizetype iTokenBegin = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        qsizetype iTokenEnd = reader.characterOffset();
        // the reader has read the '<' that ends a text before it reports the text
        if (token == QXmlStreamReader::Characters && !reader.isCDATA() && iTokenEnd > iTokenBegin && sDoc.at(iTokenEnd - 1) == u'<')
            --iTokenEnd;
        // without a declaration the document starts where it starts, whatever the reader read ahead
        if (token == QXmlStreamReader::StartDocument && reader.documentVersion().isEmpty())
            iTokenEnd = iTokenBegin;
        switch (token) {
        case QXmlStreamReader::StartElement: {
            const qsizetype iTagBegin = sDoc.lastIndexOf(u'<', iTokenEnd - 1);
            if (iTagBegin < 0)
                return TParse::NotWellFormed;
            if (iCardOwner < 0 && !MaskStartTagAttributes(sDoc, iTagBegin, iTokenEnd, reader.attributes(), replacements))
                return TParse::NotWellFormed;
            if (!open.isEmpty())
                open.back().HasChildren = true;
            open.append(TOpenElement{KindOfName(reader.name()), iTokenEnd, false, QString()});
            if (iCardOwner < 0 && IsCardField(open.back().Kind))
                iCardOwner = open.size() - 1;
            break;
        }
        case QXmlStreamReader::EndElement: {
            if (open.isEmpty())
                return TParse::NotWellFormed;
            const TOpenElement element = std::move(open.back());
            open.removeLast();
            if (iCardOwner >= 0 && open.size() > iCardOwner)
                break; // inside a card element: its owner replaces the whole content
            iCardOwner = -1;
            const bool bSelfClosing = iTokenEnd == element.ContentBegin;
            const qsizetype iContentEnd = bSelfClosing ? iTokenEnd : sDoc.lastIndexOf(u'<', iTokenEnd - 1);
            if (iContentEnd < element.ContentBegin)
                return TParse::NotWellFormed;
            const QString sMasked = MaskedContent(element, iDepth);
            if (!sMasked.isNull())
                ReplaceContent(replacements, element.ContentBegin, iContentEnd, sMasked);
            break;
        }
        case QXmlStreamReader::Characters:
            if (iCardOwner >= 0) {
                open[iCardOwner].Text += reader.text();
            } else if (!open.isEmpty()) {
                open.back().Text += reader.text();
                if (!MaskTextRun(sDoc, iTokenBegin, iTokenEnd, reader, replacements))
                    return TParse::NotWellFormed;
            }
            break;
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::ProcessingInstruction:
            if (iCardOwner < 0 && !MaskCommentOrInstruction(sDoc, iTokenBegin, iTokenEnd, reader, replacements))
                return TParse::NotWellFormed;
            break;
        case QXmlStreamReader::DTD:
            return TParse::HasDtd; // declared entities could carry card data anywhere
        default:
            break;
        }
        iTokenBegin = iTokenEnd;
    }
    return reader.hasError() ? TParse::NotWellFormed : TParse::Parsed;
}

// A document with a DTD written again without it, its entities expanded as the reader expands them
// (within the reader's expansion limit), so that a number split over entities is masked whole. False
// when it does not parse.
bool WithoutDtd(const QString &sDoc, QString &sOut)
{
    QXmlStreamReader reader(sDoc);
    sOut.clear();
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            sOut += u'<' + reader.qualifiedName().toString();
            for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations())
                sOut += QStringLiteral(" xmlns") + (declaration.prefix().isEmpty() ? QString() : u':' + declaration.prefix().toString())
                    + QStringLiteral("=\"") + EscapeXml(declaration.namespaceUri().toString(), true) + u'"';
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                sOut += u' ' + attribute.qualifiedName().toString() + QStringLiteral("=\"") + EscapeXml(attribute.value().toString(), true) + u'"';
            sOut += u'>';
            break;
        case QXmlStreamReader::EndElement:
            sOut += QStringLiteral("</") + reader.qualifiedName().toString() + u'>';
            break;
        case QXmlStreamReader::Characters:
            sOut += EscapeXml(reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            sOut += QStringLiteral("<!--") + reader.text().toString() + QStringLiteral("-->");
            break;
        case QXmlStreamReader::ProcessingInstruction:
            sOut += QStringLiteral("<?") + reader.processingInstructionTarget().toString()
                + (reader.processingInstructionData().isEmpty() ? QString() : u' ' + reader.processingInstructionData().toString())
                + QStringLiteral("?>");
            break;
        default:
            break; // the declaration, the DTD, entities the reader does not expand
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
    // The reader skips a byte-order mark without counting it: offsets must start after it.
    qsizetype iMarks = 0;
    while (iMarks < sText.size() && sText.at(iMarks) == QChar(0xFEFF))
        ++iMarks;
    if (iMarks > 0)
        return sText.left(iMarks) + MaskText(sText.mid(iMarks), iDepth);
    if (iDepth > kMaxNestedDepth || (iDepth > 0 && !sText.contains(u'<')))
        return MaskByShape(sText); // deeper than we read, or settlement data that is no XML at all
    // A document beyond the bounds of outside XML would cost the reader quadratic time.
    if (FindXmlBoundsProblem(sText))
        return MaskByShape(sText);
    const bool bWrapped = iDepth > 0 && !IsWholeDocument(sText);
    const QString sOpen = QStringLiteral("<w>");
    const QString sDoc = bWrapped ? sOpen + sText + QStringLiteral("</w>") : sText;
    QList<TReplacement> replacements;
    switch (FindReplacements(sDoc, iDepth, replacements)) {
    case TParse::Parsed:
        return bWrapped ? ApplyReplacements(sDoc, replacements, sOpen.size(), sOpen.size() + sText.size())
                        : ApplyReplacements(sDoc, replacements, 0, sDoc.size());
    case TParse::HasDtd:
        if (QString sExpanded; WithoutDtd(sDoc, sExpanded) && FindReplacements(sExpanded, iDepth, replacements = {}) == TParse::Parsed)
            return ApplyReplacements(sExpanded, replacements, 0, sExpanded.size());
        break;
    case TParse::NotWellFormed:
        break;
    }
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

QString MaskNamedValueForLog(const QString &sName, const QString &sValue)
{
    const TFieldKind kind = KindOfName(sName);
    return IsCardField(kind) ? MaskByKind(kind, sValue) : MaskSettlementDataForLog(sValue);
}

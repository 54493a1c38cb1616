// Log masking: whatever the text, no card number, expiry or security code survives. For a document
// that parses, the masked document still parses, its card elements and attributes are masked and no
// text, attribute, comment or instruction holds a card-shaped number; for text that does not, no
// card-shaped number and no expiration= or additional= value is left.
#include "common/unit_logmask.h"
#include "common/xmlbounds.h"

#include <QXmlStreamReader>

#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool bHolds)
{
    if (!bHolds)
        std::abort();
}

bool IsMaskedWhole(QStringView sValue)
{
    return sValue.isEmpty() || sValue == u"****" || sValue == u"ENCRYPTED:****";
}

bool Parses(const QString &sText)
{
    if (FindXmlBoundsProblem(sText))
        return false; // masked by shape, like any text that does not parse
    QXmlStreamReader reader(sText);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::DTD)
            return false;
    }
    return !reader.hasError();
}

qsizetype DigitCount(const QString &sText)
{
    qsizetype n = 0;
    for (const QChar c : sText)
        n += c.isDigit() ? 1 : 0;
    return n;
}

// Numeric character references replaced by what they stand for, as far as the masker reads them.
QString WithReferencesDecoded(const QString &sText)
{
    QString sOut;
    for (qsizetype i = 0; i < sText.size(); ++i) {
        if (sText.at(i) == u'&' && i + 3 < sText.size() && sText.at(i + 1) == u'#') {
            const bool bHex = sText.at(i + 2) == u'x' || sText.at(i + 2) == u'X';
            const qsizetype iNumber = i + (bHex ? 3 : 2);
            qsizetype iEnd = iNumber;
            uint code = 0;
            while (iEnd < sText.size() && iEnd - i < 12) {
                const QChar c = sText.at(iEnd);
                int digit = -1;
                if (c >= u'0' && c <= u'9')
                    digit = c.unicode() - u'0';
                else if (bHex && c >= u'a' && c <= u'f')
                    digit = c.unicode() - u'a' + 10;
                else if (bHex && c >= u'A' && c <= u'F')
                    digit = c.unicode() - u'A' + 10;
                if (digit < 0)
                    break;
                code = code * (bHex ? 16 : 10) + uint(digit);
                ++iEnd;
            }
            if (iEnd > iNumber && iEnd < sText.size() && sText.at(iEnd) == u';' && code <= 0xFFFF) {
                sOut += QChar(char16_t(code));
                i = iEnd;
                continue;
            }
        }
        sOut += sText.at(i);
    }
    return sOut;
}

bool IsSeparator(QChar c)
{
    return c == u' ' || c == u'\u00A0' || c == u'.' || c == u'-';
}

bool IsGlue(QChar c)
{
    return c.isLetter() || c == u'_';
}

// The shape the masker leaves none of: 12 or more digits in one run of at most 19, or in groups of
// three or more digits joined by single blanks, dots or dashes, not glued to a word.
void RequireNoCardShapedNumber(const QString &sRaw)
{
    const QString sText = WithReferencesDecoded(sRaw);
    const qsizetype n = sText.size();
    qsizetype i = 0;
    while (i < n) {
        if (!sText.at(i).isDigit()) {
            ++i;
            continue;
        }
        qsizetype iSegmentBegin = -1;
        qsizetype iDigits = 0;
        qsizetype iGroups = 0;
        const auto Close = [&](qsizetype iEnd) {
            if (iSegmentBegin >= 0) {
                const bool bGlued = (iSegmentBegin > 0 && IsGlue(sText.at(iSegmentBegin - 1))) || (iEnd < n && IsGlue(sText.at(iEnd)));
                Require(bGlued || iDigits < 12 || (iGroups == 1 && iDigits > 19));
            }
            iSegmentBegin = -1;
            iDigits = 0;
            iGroups = 0;
        };
        for (;;) {
            const qsizetype iGroupBegin = i;
            while (i < n && sText.at(i).isDigit())
                ++i;
            if (i - iGroupBegin >= 3) {
                if (iSegmentBegin < 0)
                    iSegmentBegin = iGroupBegin;
                iDigits += i - iGroupBegin;
                ++iGroups;
            } else {
                Close(iGroupBegin > 0 ? iGroupBegin - 1 : 0);
            }
            if (i + 1 < n && IsSeparator(sText.at(i)) && sText.at(i + 1).isDigit()) {
                ++i;
                continue;
            }
            Close(i);
            break;
        }
    }
}

void CheckMaskedDocument(const QString &sMasked)
{
    QXmlStreamReader reader(sMasked);
    int iInCard = 0;
    QString sCardText;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (attribute.name() == u"expiration" || attribute.name() == u"additional")
                    Require(IsMaskedWhole(attribute.value()));
                RequireNoCardShapedNumber(attribute.value().toString());
            }
            if (reader.name() == u"CreditCard" && iInCard++ == 0)
                sCardText.clear();
            break;
        case QXmlStreamReader::EndElement:
            if (reader.name() == u"CreditCard" && --iInCard == 0)
                Require(sCardText.startsWith(u"ENCRYPTED:****") || DigitCount(sCardText) <= 4);
            break;
        case QXmlStreamReader::Characters:
            if (iInCard > 0)
                sCardText += reader.text();
            else
                RequireNoCardShapedNumber(reader.text().toString());
            break;
        case QXmlStreamReader::Comment:
            RequireNoCardShapedNumber(reader.text().toString());
            break;
        case QXmlStreamReader::ProcessingInstruction:
            RequireNoCardShapedNumber(reader.processingInstructionData().toString());
            break;
        default:
            break;
        }
    }
    Require(!reader.hasError());
}

// Values named expiration= or additional= (as names of their own) start with the mask.
void CheckMaskedText(const QString &sMasked)
{
    RequireNoCardShapedNumber(sMasked);
    for (const QString &sName : {QStringLiteral("expiration"), QStringLiteral("additional")}) {
        for (qsizetype at = sMasked.indexOf(sName, 0, Qt::CaseInsensitive); at >= 0;
             at = sMasked.indexOf(sName, at + 1, Qt::CaseInsensitive)) {
            const QChar cBefore = at > 0 ? sMasked.at(at - 1) : QChar(u' ');
            if (cBefore.isLetterOrNumber() || cBefore == u'_' || cBefore == u'-')
                continue; // part of another name
            qsizetype i = at + sName.size();
            while (i < sMasked.size() && sMasked.at(i).isSpace())
                ++i;
            if (i >= sMasked.size() || sMasked.at(i) != u'=')
                continue;
            ++i;
            while (i < sMasked.size() && sMasked.at(i).isSpace())
                ++i;
            if (i < sMasked.size() && (sMasked.at(i) == u'"' || sMasked.at(i) == u'\''))
                ++i;
            else if (const qsizetype iSemicolon = sMasked.indexOf(u';', i);
                     i < sMasked.size() && sMasked.at(i) == u'&' && iSemicolon > i && iSemicolon - i <= 8)
                i = iSemicolon + 1; // an entity standing for a quote
            const QStringView sRest = QStringView(sMasked).mid(i, 4);
            Require(sRest.isEmpty() || sRest == u"****" || !sRest.front().isLetterOrNumber() || sRest.front() == u'*'
                    || QStringView(sMasked).mid(i).startsWith(u"ENCRYPTED:****"));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sText = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString sMasked = MaskCardDataForLog(sText);
    if (Parses(sText))
        CheckMaskedDocument(sMasked);
    else
        CheckMaskedText(sMasked);
    return 0;
}

// Log masking: whatever the text, no card number, expiry or security code survives. For a document
// that parses, the masked document still parses and its card elements and attributes are masked; for
// text that does not, no long digit run and no expiration= or additional= value is left.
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

void CheckMaskedDocument(const QString &sMasked)
{
    QXmlStreamReader reader(sMasked);
    int iInCard = 0;
    QString sCardText;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                if (attribute.name() == u"expiration" || attribute.name() == u"additional")
                    Require(IsMaskedWhole(attribute.value()));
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
            break;
        default:
            break;
        }
    }
    Require(!reader.hasError());
}

// The shape the fallback promises: digit runs (single blanks or hyphens between digits) of 12 or
// more digits keep at most four, and named values start with the mask.
void CheckMaskedText(const QString &sMasked)
{
    qsizetype iDigits = 0;
    for (qsizetype i = 0; i < sMasked.size(); ++i) {
        const QChar c = sMasked.at(i);
        const bool bSeparator = (c == u' ' || c == u'-') && i + 1 < sMasked.size() && sMasked.at(i + 1).isDigit() && iDigits > 0;
        if (c.isDigit())
            Require(++iDigits < 12);
        else if (!bSeparator)
            iDigits = 0;
    }
    for (const QString &sName : {QStringLiteral("expiration"), QStringLiteral("additional")}) {
        for (qsizetype at = sMasked.indexOf(sName, 0, Qt::CaseInsensitive); at >= 0;
             at = sMasked.indexOf(sName, at + 1, Qt::CaseInsensitive)) {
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
            Require(sRest.isEmpty() || sRest == u"****" || !sRest.front().isLetterOrNumber() || sRest.front() == u'*');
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

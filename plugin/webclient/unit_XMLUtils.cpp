#include "unit_XMLUtils.h"

#include "common/errors.h"
#include "common/textutil.h"

#include <QDomNode>
#include <QDomText>
#include <QTextStream>

#include <limits>

namespace {

bool IsBlank(QChar c) { return c == u' '; }

int HexDigitValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Length of the hexadecimal prefix at iPos ("$", "x", "0x"), 0 when there is none.
qsizetype HexPrefixLength(const QString &sText, qsizetype iPos)
{
    if (iPos >= sText.size())
        return 0;
    const QChar c = sText.at(iPos);
    if (c == u'$' || c == u'x' || c == u'X')
        return 1;
    if (c == u'0' && iPos + 1 < sText.size() && (sText.at(iPos + 1) == u'x' || sText.at(iPos + 1) == u'X'))
        return 2;
    return 0;
}

// CDATA sections and entity references become plain text so that every reader sees one kind of
// text node. An entity whose replacement text is unknown (an external one) contributes nothing.
void FlattenTextNodes(QDomDocument &doc, QDomNode parent)
{
    QDomNode child = parent.firstChild();
    while (!child.isNull()) {
        QDomNode next = child.nextSibling();
        if (child.isCDATASection()) {
            parent.replaceChild(doc.createTextNode(child.toCDATASection().data()), child);
        } else if (child.isEntityReference()) {
            FlattenTextNodes(doc, child);
            while (child.hasChildNodes())
                parent.insertBefore(child.removeChild(child.firstChild()), child);
            parent.removeChild(child);
        } else if (child.hasChildNodes()) {
            FlattenTextNodes(doc, child);
        }
        child = next;
    }
}

} // namespace

QDomDocument TXmlToDomParser::Parse(const QString &sText, const QString &sSourceName)
{
    ++fParseCount;
    QDomDocument doc = fDomImplementation ? fDomImplementation->CreateDocument() : QDomDocument();
    QString sError;
    int iLine = 0;
    int iColumn = 0;
    if (!doc.setContent(sText, false, &sError, &iLine, &iColumn))
        throw Exception(QStringLiteral("%1: line %2, column %3: %4").arg(sSourceName).arg(iLine).arg(iColumn).arg(sError));
    FlattenTextNodes(doc, doc);
    return doc;
}

QString TDomToXmlParser::WriteToString(const QDomElement &el, const QString &sEncoding) const
{
    Q_UNUSED(sEncoding);
    if (el.isNull())
        throw Exception(QStringLiteral("There is no element to write as XML"));
    QString sResult;
    QTextStream stream(&sResult);
    el.save(stream, -1);
    return sResult;
}

std::optional<QDomDocument> parseWideStringXML(const QString &sXML, const QString &sSourceName, TXmlToDomParser *pParser)
{
    if (TrimControl(sXML).isEmpty() || !pParser)
        return std::nullopt;
    try {
        return pParser->Parse(sXML, sSourceName);
    } catch (...) {
        return std::nullopt;
    }
}

QString getAttributeStr(const QDomElement &el, const QString &sName, const QString &sDefault)
{
    if (el.isNull() || !el.hasAttribute(sName))
        return sDefault;
    return el.attribute(sName);
}

QString getAttributeUpper(const QDomElement &el, const QString &sName, const QString &sDefault)
{
    if (el.isNull())
        return sDefault;
    const QString sValue = AsciiUpper(el.attribute(sName));
    return sValue.isEmpty() ? sDefault : sValue;
}

qint64 getAttributeInt(const QDomElement &el, const QString &sName, qint64 iDefault, qint64 iLowerBound, qint64 iUpperBound)
{
    qint64 iResult = iDefault;
    qint32 iValue = 0;
    if (!el.isNull() && TryStrToInt(el.attribute(sName), iValue))
        iResult = iValue;
    if (iLowerBound >= 0 && iResult < iLowerBound)
        iResult = iLowerBound;
    if (iUpperBound >= 0 && iResult > iUpperBound)
        iResult = iUpperBound;
    return iResult;
}

bool getAttributeBool(const QDomElement &el, const QString &sName, bool bDefault)
{
    if (el.isNull() || !el.hasAttribute(sName))
        return bDefault;
    return textToBool(AsciiLower(el.attribute(sName)), bDefault);
}

bool textToBool(const QString &sText, bool bDefault)
{
    Q_UNUSED(bDefault);
    const QString sLower = AsciiLower(sText);
    return !(sLower.isEmpty() || sLower == QLatin1String("0") || sLower == QLatin1String("false"));
}

QString getElementText(const QDomElement &el, const QString &sDefault)
{
    if (el.isNull())
        return sDefault;
    return TrimControl(el.text());
}

void setElementText(QDomDocument &doc, QDomElement &el, const QString &sText)
{
    if (el.isNull())
        throw Exception(QStringLiteral("Cannot set the text of a missing element"));
    if (el.ownerDocument() != doc)
        throw Exception(QStringLiteral("Cannot set the text of element \"%1\": it belongs to another document").arg(el.tagName()));
    QDomText text = doc.createTextNode(sText);
    if (el.hasChildNodes())
        el.replaceChild(text, el.firstChild());
    else
        el.appendChild(text);
}

bool TryStrToInt(const QString &sText, qint32 &iValue)
{
    qsizetype i = 0;
    const qsizetype n = sText.size();
    while (i < n && IsBlank(sText.at(i)))
        ++i;
    bool bNegative = false;
    if (i < n && (sText.at(i) == u'+' || sText.at(i) == u'-')) {
        bNegative = sText.at(i) == u'-';
        ++i;
    }
    const qsizetype iPrefix = HexPrefixLength(sText, i);
    const int iBase = iPrefix > 0 ? 16 : 10;
    i += iPrefix;
    if (i >= n)
        return false;
    const qint64 iLimit = bNegative ? qint64(std::numeric_limits<qint32>::max()) + 1 : std::numeric_limits<qint32>::max();
    qint64 iMagnitude = 0;
    for (; i < n; ++i) {
        const int iDigit = HexDigitValue(sText.at(i));
        if (iDigit < 0 || iDigit >= iBase)
            return false;
        iMagnitude = iMagnitude * iBase + iDigit;
        if (iMagnitude > iLimit)
            return false;
    }
    iValue = qint32(bNegative ? -iMagnitude : iMagnitude);
    return true;
}

#include "unit_XMLUtils.h"

#include "platform/core/errors.h"
#include "common/textutil.h"
#include "common/xmlbounds.h"

#include <QDomNode>
#include <QDomText>
#include <QXmlStreamReader>

#include <algorithm>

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

// Builds the document from the reader's tokens. Unlike QDomDocument::setContent this keeps text
// nodes made only of blanks, so element text reads in full and "first child" means the first node of
// any kind. CDATA sections and entity references arrive as plain text; adjacent texts are merged.
//
// An element joins its parent only when it closes: the DOM looks up a node's document by walking up
// from the parent it is added to, which for a detached parent is one step, so building costs the
// same for every node however deep it lies. Elements still open when the text ends (an error) are
// dropped with their children.
class TDomBuilder {
public:
    TDomBuilder(QDomDocument &doc) : fDoc(doc) {}

    void Build(QXmlStreamReader &reader)
    {
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                StartElement(reader);
                break;
            case QXmlStreamReader::EndElement:
                EndElement();
                break;
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                if (!fOpen.isEmpty())
                    AppendText(reader.text().toString());
                break;
            case QXmlStreamReader::Comment:
                AppendNode(fDoc.createComment(reader.text().toString()));
                break;
            case QXmlStreamReader::ProcessingInstruction:
                AppendNode(fDoc.createProcessingInstruction(reader.processingInstructionTarget().toString(),
                                                            reader.processingInstructionData().toString()));
                break;
            default:
                break;  // declaration, DTD (never followed), document start and end
            }
        }
    }

private:
    QDomNode Current() { return fOpen.isEmpty() ? QDomNode(fDoc) : QDomNode(fOpen.last()); }

    // The DOM refuses some comment and instruction texts the reader lets through; those are dropped
    // (they carry no data the library reads).
    void AppendNode(const QDomNode &node)
    {
        if (!node.isNull())
            Current().appendChild(node);
    }

    void StartElement(QXmlStreamReader &reader)
    {
        // The text was measured before reading; entities the document declares can still add levels.
        if (fOpen.size() >= kMaxXmlDepth) {
            reader.raiseError(QStringLiteral("the document is nested deeper than %1 levels").arg(kMaxXmlDepth));
            return;
        }
        QDomElement el = fDoc.createElement(reader.qualifiedName().toString());
        for (const QXmlStreamAttribute &attribute : reader.attributes())
            if (!attribute.isDefault())  // only what the text specifies
                el.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
        fOpen.append(el);
    }

    void EndElement()
    {
        const QDomElement el = fOpen.takeLast();
        Current().appendChild(el);
    }

    void AppendText(const QString &sText)
    {
        if (sText.isEmpty())
            return;
        QDomNode last = fOpen.last().lastChild();
        if (last.isText())
            last.toText().appendData(sText);
        else
            fOpen.last().appendChild(fDoc.createTextNode(sText));
    }

    QDomDocument &fDoc;
    QList<QDomElement> fOpen;
};

QString EscapedText(const QString &sText, bool bAttribute)
{
    QString sOut;
    sOut.reserve(sText.size());
    for (const QChar c : sText) {
        switch (c.unicode()) {
        case u'&': sOut += QLatin1String("&amp;"); break;
        case u'<': sOut += QLatin1String("&lt;"); break;
        case u'>': sOut += QLatin1String("&gt;"); break;
        // A CR would be read back as a line feed, and blanks in attributes as spaces.
        case u'\r': sOut += QLatin1String("&#xD;"); break;
        case u'"': sOut += bAttribute ? QLatin1String("&quot;") : QLatin1String("\""); break;
        case u'\n': sOut += bAttribute ? QLatin1String("&#xA;") : QLatin1String("\n"); break;
        case u'\t': sOut += bAttribute ? QLatin1String("&#x9;") : QLatin1String("\t"); break;
        default: sOut += c;
        }
    }
    return sOut;
}

void WriteStartTag(const QDomElement &el, QString &sOut)
{
    sOut += u'<' + el.tagName();
    // The DOM keeps attributes unordered; sorting keeps the markup the same from run to run.
    const QDomNamedNodeMap attributes = el.attributes();
    QList<QDomAttr> sorted;
    for (int i = 0; i < attributes.count(); ++i)
        sorted.append(attributes.item(i).toAttr());
    std::sort(sorted.begin(), sorted.end(), [](const QDomAttr &a, const QDomAttr &b) { return a.name() < b.name(); });
    for (const QDomAttr &attribute : std::as_const(sorted))
        sOut += u' ' + attribute.name() + QStringLiteral("=\"") + EscapedText(attribute.value(), true) + u'"';
    sOut += el.hasChildNodes() ? QStringLiteral(">") : QStringLiteral("/>");
}

// A node without children of its own: text, comment, instruction, or an element written whole.
void WriteLeaf(const QDomNode &node, QString &sOut)
{
    if (node.isElement()) {
        WriteStartTag(node.toElement(), sOut);
    } else if (node.isText()) {  // CDATA sections included: written as escaped text
        sOut += EscapedText(node.toCharacterData().data(), false);
    } else if (node.isComment()) {
        sOut += QStringLiteral("<!--") + node.toComment().data() + QStringLiteral("-->");
    } else if (node.isProcessingInstruction()) {
        const QDomProcessingInstruction pi = node.toProcessingInstruction();
        // Without data it is written as it was read: the reader checks the target more strictly
        // when data follows it.
        sOut += QStringLiteral("<?") + pi.target();
        if (!pi.data().isEmpty())
            sOut += u' ' + pi.data();
        sOut += QStringLiteral("?>");
    }
}

// Writes the tree under root in document order with a loop, so that depth costs no stack: an element
// with children opens on the way down and closes when the walk climbs back out of it. An entity
// reference writes only its children.
void WriteTree(const QDomNode &root, QString &sOut)
{
    QDomNode node = root;
    while (true) {
        const bool bContainer = (node.isElement() || node.isEntityReference()) && node.hasChildNodes();
        if (bContainer) {
            if (node.isElement())
                WriteStartTag(node.toElement(), sOut);
            node = node.firstChild();
            continue;
        }
        if (!node.isEntityReference())
            WriteLeaf(node, sOut);
        // Climb out of every container whose last child this was.
        while (node != root && node.nextSibling().isNull()) {
            node = node.parentNode();
            if (node.isElement())
                sOut += QStringLiteral("</") + node.toElement().tagName() + u'>';
        }
        if (node == root)
            return;
        node = node.nextSibling();
    }
}

} // namespace

QDomDocument TXmlToDomParser::Parse(const QString &sText, const QString &sSourceName)
{
    ++fParseCount;
    if (const std::optional<TXmlBoundsProblem> problem = FindXmlBoundsProblem(sText))
        throw Exception(QStringLiteral("%1: line %2, column %3: %4")
                            .arg(sSourceName)
                            .arg(problem->Line)
                            .arg(problem->Column)
                            .arg(problem->Reason));
    QDomDocument doc = fDomImplementation ? fDomImplementation->CreateDocument() : QDomDocument();
    QXmlStreamReader reader(sText);
    reader.setNamespaceProcessing(false);
    TDomBuilder(doc).Build(reader);
    if (reader.hasError())
        throw Exception(QStringLiteral("%1: line %2, column %3: %4")
                            .arg(sSourceName)
                            .arg(reader.lineNumber())
                            .arg(reader.columnNumber())
                            .arg(reader.errorString()));
    if (doc.documentElement().isNull())
        throw Exception(QStringLiteral("%1: the text holds no element").arg(sSourceName));
    return doc;
}

QString TDomToXmlParser::WriteToString(const QDomElement &el, const QString &sEncoding) const
{
    Q_UNUSED(sEncoding);
    if (el.isNull())
        throw Exception(QStringLiteral("There is no element to write as XML"));
    QString sResult;
    WriteTree(el, sResult);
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

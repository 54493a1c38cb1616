#pragma once

// The XML helpers every XML read of the library goes through, and the three small XML objects
// (DOM implementation, text-to-DOM parser, DOM-to-text serializer) the engine window owns and hands
// to its settlement clients. QDomDocument does the real work.
//
// Rules the rest of the library relies on: parsing never raises (text that cannot be parsed gives no
// document), a missing element or attribute falls back to the caller's default, element text is
// always read trimmed (characters up to U+0020 removed at both ends). Names are case-sensitive.

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <optional>

// Owns nothing here (QDomDocument is implicitly shared); kept so that owners can mirror the
// implementation/parser/serializer trio and create their request documents in one place.
class TDomImplementation {
public:
    QDomDocument CreateDocument() const { return QDomDocument(); }
};

// Text-to-DOM parser. Parse options stay fixed the way the library needs them: CDATA sections and
// entity references become plain text; a DTD is never followed to an external file.
class TXmlToDomParser {
public:
    explicit TXmlToDomParser(TDomImplementation *pDomImplementation = nullptr)
        : fDomImplementation(pDomImplementation) {}

    TDomImplementation *DomImplementation() const { return fDomImplementation; }
    void SetDomImplementation(TDomImplementation *pDomImplementation) { fDomImplementation = pDomImplementation; }

    // Parses the whole text. Raises Exception (platform/core/errors.h) naming the source, line, column and
    // the parser's message when the text is not well-formed or leaves the bounds of outside documents
    // (common/xmlbounds.h: nesting, length, attributes, entities). Time and memory are linear in the
    // text's length.
    QDomDocument Parse(const QString &sText, const QString &sSourceName);

    // Number of Parse() calls since construction (lets callers and tests see whether parsing ran).
    int ParseCount() const { return fParseCount; }

private:
    TDomImplementation *fDomImplementation = nullptr;
    int fParseCount = 0;
};

// DOM-to-text serializer.
class TDomToXmlParser {
public:
    explicit TDomToXmlParser(TDomImplementation *pDomImplementation = nullptr)
        : fDomImplementation(pDomImplementation) {}

    TDomImplementation *DomImplementation() const { return fDomImplementation; }
    void SetDomImplementation(TDomImplementation *pDomImplementation) { fDomImplementation = pDomImplementation; }

    // The element's markup: no XML declaration, no byte-order mark, no indentation; text and
    // attribute values escaped. sEncoding names the encoding the caller puts the text on the wire in;
    // the text itself does not depend on it.
    QString WriteToString(const QDomElement &el, const QString &sEncoding) const;

private:
    TDomImplementation *fDomImplementation = nullptr;
};

// No document (std::nullopt) when the trimmed text is empty (the parser is then not called), when
// pParser is null or when the parser raises; otherwise the document of the whole, untrimmed text.
std::optional<QDomDocument> parseWideStringXML(const QString &sXML, const QString &sSourceName, TXmlToDomParser *pParser);

// Attribute and text readers. A null QDomElement stands for "no element".
QString getAttributeStr(const QDomElement &el, const QString &sName, const QString &sDefault);
QString getAttributeUpper(const QDomElement &el, const QString &sName, const QString &sDefault);
// A bound below 0 means no bound.
qint64 getAttributeInt(const QDomElement &el, const QString &sName, qint64 iDefault, qint64 iLowerBound = -1,
                       qint64 iUpperBound = -1);
bool getAttributeBool(const QDomElement &el, const QString &sName, bool bDefault);
// False for "", "0" and "false" (ASCII case ignored), true for everything else; bDefault plays no part.
bool textToBool(const QString &sText, bool bDefault);
QString getElementText(const QDomElement &el, const QString &sDefault);
// Replaces the element's first child (any kind) by a text node, or appends one when it has none.
// Raises Exception when the element is null or belongs to another document.
void setElementText(QDomDocument &doc, QDomElement &el, const QString &sText);

// The shared integer syntax: leading blanks, optional sign, decimal digits, or hex digits after "$",
// "x" or "0x" (letters in any case); nothing may follow, not even a blank; 32-bit signed range.
bool TryStrToInt(const QString &sText, qint32 &iValue);

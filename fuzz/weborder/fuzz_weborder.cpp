// The XML helpers as the web-order reader uses them: parse the text, then read the order's options,
// card tenders, lines and settlement data with the attribute and text readers. Nothing may crash,
// and the readers keep their promises (bounds, trimmed text, the integer syntax).
#include "common/xmlbounds.h"
#include "platform/core/errors.h"
#include "plugin/webclient/unit_XMLUtils.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Require(bool bHolds)
{
    if (!bHolds)
        std::abort();
}

void ReadElement(const QDomElement &el)
{
    const QString sText = getElementText(el, QStringLiteral("none"));
    Require(sText.isEmpty() || (sText.front() > u' ' && sText.back() > u' ') || sText == u"none");
    const qint64 iTender = getAttributeInt(el, QStringLiteral("tenderid"), -7, 0, 1000);
    Require(iTender == -7 || (iTender >= 0 && iTender <= 1000));
    getAttributeStr(el, QStringLiteral("expiration"), QString());
    getAttributeUpper(el, QStringLiteral("name"), QString());
    getAttributeBool(el, QStringLiteral("taxable"), false);
    qint32 iValue = 0;
    TryStrToInt(sText, iValue);
    textToBool(sText, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sXML = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    TDomImplementation implementation;
    TXmlToDomParser parser(&implementation);
    const std::optional<QDomDocument> document = parseWideStringXML(sXML, QStringLiteral("order"), &parser);
    if (!document)
        return 0;
    const QDomElement order = document->firstChildElement(QStringLiteral("Order"));
    ReadElement(order);
    int iVisited = 0;
    constexpr int kMostElements = 2000; // the reader looks at the order's own children only
    for (QDomElement child = order.firstChildElement(); !child.isNull() && iVisited < kMostElements;
         child = child.nextSiblingElement(), ++iVisited) {
        ReadElement(child);
        for (QDomElement inner = child.firstChildElement(); !inner.isNull() && iVisited < kMostElements;
             inner = inner.nextSiblingElement(), ++iVisited)
            ReadElement(inner);
    }
    TDomToXmlParser writer(&implementation);
    if (!order.isNull()) {
        const QString sWritten = writer.WriteToString(order, QStringLiteral("UTF-8"));
        TXmlToDomParser again(&implementation);
        // Escapes and expanded entities can make the written form of a document near the length bound
        // longer than the bound; a document that long is refused like any other.
        const bool bWithinLength = sWritten.size() <= kMaxXmlLength;
        Require(parseWideStringXML(sWritten, QStringLiteral("written"), &again).has_value() == bWithinLength);
    }
    return 0;
}

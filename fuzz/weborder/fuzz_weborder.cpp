// The web-order reader and the XML helpers under it: the settle's own reading of the order
// (TWebOrder: options, card tenders with their decrypted texts and settlement data), then the text
// parsed and its children read with the attribute and text readers. Nothing may crash, the reader
// never throws, and the readers keep their promises (bounds, trimmed text, the integer syntax).
#include "common/xmlbounds.h"
#include "fuzz/segment_hive.h"
#include "platform/core/errors.h"
#include "plugin/engine/weborder.h"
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

int CountChildren(const QDomElement &Parent, const QString &sTag)
{
    int iCount = 0;
    for (QDomElement Child = Parent.firstChildElement(sTag); !Child.isNull(); Child = Child.nextSiblingElement(sTag))
        ++iCount;
    return iCount;
}

// What the settle reads of the order agrees with the document: one option per element of the first
// "Options", one card per "CreditCard" child, or the reason a card could not be decrypted.
void ReadAsTheSettleDoes(const QString &sXML, const QDomElement &Order)
{
    TKestoTransactionRecord Record;
    Record.ReferenceNumber = QStringLiteral("WEBSTORE20261214010-Order #1");
    Record.XML = sXML;
    const TWebOrder WebOrder = TWebOrder::Read(Record, {});
    Require(WebOrder.HasOrder() == !Order.isNull());
    Require(!WebOrder.HasOrder() || WebOrder.HasDocument());
    if (!WebOrder.HasOrder())
        return;
    Require(WebOrder.Options().Count() == CountChildren(Order.firstChildElement(QStringLiteral("Options")), QString()));
    try {
        Require(WebOrder.Cards().Count() == CountChildren(Order, QStringLiteral("CreditCard")));
    } catch (const Exception &) {
        // a card's text looked encrypted and was not: the step that needs the cards says so
    }
    const QDomDocument Copy = WebOrder.RequestDocument();
    Require(CountChildren(Copy.firstChildElement(QStringLiteral("Order")), QString()) == CountChildren(Order, QString()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    UseSegmentIvHive(); // encrypted texts are decrypted
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sXML = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    TDomImplementation implementation;
    TXmlToDomParser parser(&implementation);
    const std::optional<QDomDocument> document = parseWideStringXML(sXML, QStringLiteral("order"), &parser);
    const QDomElement order = document ? document->firstChildElement(QStringLiteral("Order")) : QDomElement();
    ReadAsTheSettleDoes(sXML, order);
    if (!document)
        return 0;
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

// Figures for masking card data in log text: a 1 MB web order (target: under 50 ms), and the shapes
// that once made masking slow (deep nesting, unclosed tags, markup-like customer names). Prints
// timings; asserts nothing.
#include "common/unit_logmask.h"

#include <QElapsedTimer>

#include <cstdio>

namespace {

// About iBytes of order XML: card tenders with settlement data, then order lines.
QString WebOrder(qsizetype iBytes)
{
    // Text is grown by appending, and its length is counted in UTF-16 units; the content is plain
    // ASCII, so one unit is one byte of the order as sent.
    QString sXml = QStringLiteral("<?xml version=\"1.0\"?><Order domain=\"s.example.test\" reference=\"WEB-1001\">"
                                  "<Customer>Ann Example</Customer><Address>1 High Street, Example Town</Address>");
    // Each tender carries card data twice: as a plain element, and as escaped markup inside
    // TransactionData, where the card number and the cvv show up as tags once the entities are
    // decoded.
    for (int i = 0; i < 4; ++i)
        sXml += QStringLiteral("<CreditCard tenderid=\"%1\" expiration=\"12/29\" additional=\"CVV2=M\">4111111111111111</CreditCard>"
                               "<TransactionData>&lt;t&gt;&lt;cardnumber&gt;5500000000000004&lt;/cardnumber&gt;&lt;cvv&gt;123"
                               "&lt;/cvv&gt;&lt;id&gt;TX-%1&lt;/id&gt;&lt;/t&gt;</TransactionData>")
                    .arg(i);
    sXml += QStringLiteral("<Items>");
    // The size is tested before each append, so the result passes iBytes by at most one item plus
    // the closing tags.
    for (int i = 0; sXml.size() < iBytes; ++i)
        sXml += QStringLiteral("<Item><Id>%1</Id><Code>SKU-%1</Code><Quantity>2</Quantity><Unit-Price>9.99</Unit-Price>"
                               "<Taxable>YES</Taxable><Description>Item number %1 &amp; friends</Description></Item>")
                    .arg(i);
    return sXml + QStringLiteral("</Items></Order>");
}

void Measure(const char *sWhat, const QString &sText, int iRounds)
{
    // Adding up the output lengths uses each result and yields the average length printed at the
    // end.
    qsizetype iMaskedSize = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < iRounds; ++i)
        iMaskedSize += MaskCardDataForLog(sText).size();
    // An average, not a median: 20 calls taking 600,000,000 ns give 600 ms / 20 = 30 ms per call.
    const double dMilli = double(timer.nsecsElapsed()) / 1e6 / iRounds;
    std::printf("%-44s %8lld chars %9.2f ms per call (%d calls, %lld chars out)\n", sWhat, static_cast<long long>(sText.size()),
                dMilli, iRounds, static_cast<long long>(iMaskedSize / iRounds));
}

} // namespace

int main()
{
    const QString sCard = QStringLiteral("<CreditCard expiration=\"12/29\">4111111111111111</CreditCard>");
    Measure("1 MB web order (target: under 50 ms)", WebOrder(1024 * 1024), 20);
    // Cutting three characters leaves "</Ord" at the end, so the root element is never closed.
    Measure("1 MB web order, not well-formed", WebOrder(1024 * 1024).chopped(3), 20);
    Measure("20,000 levels deep", QStringLiteral("<a>").repeated(20000) + sCard + QStringLiteral("</a>").repeated(20000), 20);
    Measure("300 KB of unclosed tags", sCard + QStringLiteral("<a x='1'>").repeated(35000), 20);
    // To an XML parser the name is plain text; decoded, each repeat opens an <a> that nothing
    // closes.
    Measure("354 KB order, customer name repeating <a>x/",
            "<Order><Customer>" + QStringLiteral("&lt;a&gt;x/").repeated(35000) + "</Customer>" + sCard + "</Order>", 20);
    return 0;
}

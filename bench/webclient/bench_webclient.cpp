// Figures for the web client's local work: parsing web orders, building signed requests, decrypting
// segments. Prints timings; asserts nothing.
#include "common/hashedstringlist.h"
#include "common/xmlbounds.h"
#include "platform/crypto/aesencryption.h"
#include "plugin/webclient/QelOfflineSettlement.h"
#include "plugin/webclient/unit_XMLUtils.h"
#include "plugin/webclient/unit_segmentdecrypt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// One arg() call fills all three %1 places of an item with the same number. The &amp; in the
// description gives the parser an entity to decode in each item.
QString WebOrder(int iItems)
{
    QString sXml = QStringLiteral("<Order><Options><Option name=\"taxmodule\">QELByProvider</Option></Options><Items>");
    for (int i = 0; i < iItems; ++i)
        sXml += QStringLiteral("<Item><Id>%1</Id><Code>SKU-%1</Code><Quantity>2</Quantity><Unit-Price>9.99</Unit-Price>"
                               "<Taxable>YES</Taxable><Description>Item number %1 &amp; friends</Description></Item>")
                    .arg(i);
    return sXml + QStringLiteral("</Items></Order>");
}

// Prints the mean over all rounds, with the first, possibly slower call included. The round count
// must be above zero because it is the divisor. Whatever the work returns is dropped.
template <typename F>
void Measure(const char *sWhat, int iRounds, F &&work)
{
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < iRounds; ++i)
        work();
    const double dMicro = double(timer.nsecsElapsed()) / 1000.0 / iRounds;
    std::printf("%-52s %10.1f us per call (%d calls)\n", sWhat, dMicro, iRounds);
}

} // namespace

// Prepares the settings first, then times parsing and writing, refusals, request building and
// decryption in that order. It returns 1 only when the settings file cannot be opened.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before any client code runs, so that settings are looked up in the temporary directory
    // and the run does not depend on the machine's own.
    qputenv("TREVALISE_REGISTRY_DIR", QFile::encodeName(dir.path()));
    QFile hive(dir.filePath(QStringLiteral("machine.reg")));
    if (!hive.open(QIODevice::WriteOnly))
        return 1;
    hive.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]\r\n"
               "\"DigestSalt\"=\"BenchSalt1234\"\r\n\"SegmentIV\"=\"BenchIV-16chars!\"\r\n");
    // Closing flushes the buffered text, so a later read of the settings finds the complete file.
    hive.close();

    // Parser and writer keep a pointer to dom, which is declared first and therefore destroyed
    // last.
    TDomImplementation dom;
    TXmlToDomParser parser(&dom);
    TDomToXmlParser writer(&dom);
    for (int iItems : {10, 100, 1000}) {
        const QString sOrder = WebOrder(iItems);
        // The label is held in a named variable because Measure receives only a pointer to its
        // characters.
        const QByteArray label = QStringLiteral("parse web order, %1 items (%2 KB)").arg(iItems).arg(sOrder.size() / 1024).toLatin1();
        // Larger orders get fewer rounds, to keep the run short: 205 for 10 items, 25 for 100 and
        // 7 for 1,000.
        Measure(label.constData(), 2000 / iItems + 5, [&] { parseWideStringXML(sOrder, QStringLiteral("order"), &parser); });
    }

    // Building is linear: the same 100,000 empty elements cost the same at level 2 as at level 255,
    // and a document at the size bound costs its length.
    auto nested = [](int iLevels, const QString &sInner) {
        return QStringLiteral("<a>").repeated(iLevels) + sInner + QStringLiteral("</a>").repeated(iLevels);
    };
    for (int iElements : {10000, 100000}) {
        const QString sSiblings = QStringLiteral("<b/>").repeated(iElements);
        // The siblings sit one level below the innermost wrapper, so 1 and 254 wrappers put them
        // at levels 2 and 255.
        for (int iLevels : {1, 254}) {
            const QString sDoc = nested(iLevels, sSiblings);
            const QByteArray label = QStringLiteral("parse %1 elements at level %2").arg(iElements).arg(iLevels + 1).toLatin1();
            Measure(label.constData(), 5, [&] { parseWideStringXML(sDoc, QStringLiteral("order"), &parser); });
        }
    }
    // Parsed once outside the timing, so the next figure covers writing alone.
    const QString sDeep = nested(256, QStringLiteral("x"));
    const std::optional<QDomDocument> deepDoc = parseWideStringXML(sDeep, QStringLiteral("order"), &parser);
    Measure("write 256 levels", 200, [&] { writer.WriteToString(deepDoc->documentElement(), QStringLiteral("UTF-8")); });
    // Each run of ten x characters is replaced by an element that is also ten characters long, so
    // the length does not change. The outer <a> and </a> add 7, which makes the document
    // kMaxXmlLength - 2 characters. Fewer than ten x characters may remain as text at the end.
    const QString sLargest = nested(1, QString(kMaxXmlLength - 9, u'x').replace(QStringLiteral("xxxxxxxxxx"), QStringLiteral("<b n='1'/>")));
    const std::optional<QDomDocument> largest = parseWideStringXML(sLargest, QStringLiteral("order"), &parser);
    std::printf("1 MiB document read: %s\n", largest ? "yes" : "NO");
    Measure("parse 1 MiB of elements with an attribute", 5, [&] { parseWideStringXML(sLargest, QStringLiteral("order"), &parser); });
    Measure("write 1 MiB of elements with an attribute", 5,
            [&] { writer.WriteToString(largest->documentElement(), QStringLiteral("UTF-8")); });
    // Refused while measuring, before anything is built.
    const QString sUnclosed = QStringLiteral("<Order>") + QStringLiteral("<a x='1'>").repeated(35000);
    // The text is 7 + 35,000 * 9 = 315,007 characters, about 307 KB.
    Measure("refuse 300 KB of unclosed tags", 50, [&] { parseWideStringXML(sUnclosed, QStringLiteral("order"), &parser); });
    // Every level costs 7 characters, so this is only 140,001 characters long: far shorter than
    // the 1 MiB document above, and remarkable for its depth alone.
    const QString sTooDeep = nested(20000, QStringLiteral("x"));
    Measure("refuse 20,000 levels", 50, [&] { parseWideStringXML(sTooDeep, QStringLiteral("order"), &parser); });
    QString sAttributes = QStringLiteral("<Order");
    // The names a0 to a59999 all differ, so repeated attribute names play no part in the refusal.
    for (int i = 0; i < 60000; ++i)
        sAttributes += QStringLiteral(" a%1=''").arg(i);
    sAttributes += QStringLiteral("/>");
    Measure("refuse 60,000 attributes", 50, [&] { parseWideStringXML(sAttributes, QStringLiteral("order"), &parser); });

    TQelOfflineSettlement client;
    // The client shares the parser and writer used above, and being declared after them it is
    // destroyed before them.
    client.SetDomImplementation(&dom);
    client.SetXMLToDom(&parser);
    client.SetDomToXML(&writer);
    THashedStringList request;
    request.AddPair(QStringLiteral("requesttype"), QStringLiteral("lookup"));
    // Encoded once, outside the timed work. Base64 may end in "=", which does no harm because an
    // entry is split at its first "=" only.
    request.AddPair(QStringLiteral("orderxml"), QString::fromLatin1(WebOrder(200).toUtf8().toBase64()));
    request.AddPair(QStringLiteral("referencenumber"), QStringLiteral("WEB0000000000000001-1"));
    Measure("build signed request, 200-item orderxml", 200, [&] { client.PrepareRequestXML(&request); });

    TAESEncryption aes;
    // The same IV as in the settings file written at the start, so that the segment is encrypted
    // with the value the client is given for decrypting.
    aes.SetIV(QStringLiteral("BenchIV-16chars!"));
    aes.keyLength = kl192;
    QByteArray key("WEB0000000000000001");
    // Zero bytes fill the key up to 24 bytes, the 192 bits that kl192 selects. The key text is the
    // reference number used below without its "-1".
    key.append(QByteArray(24 - key.size(), '\0'));
    aes.SetKey(key);
    const QByteArray cipher = aes.Encrypt(QString(1024, u'x'));
    Measure("decrypt 1 KB segment", 2000, [&] {
        // The segment text is built anew in each round, so no round depends on what an earlier
        // call did to it. Building it is part of the measured time.
        QString sSegment = QStringLiteral("ENCRYPTED:") + QString::fromLatin1(cipher);
        doDecryptSegment(QStringLiteral("WEB0000000000000001-1"), sSegment);
    });
    return 0;
}

// Figures for the web client's local work: parsing web orders, building signed requests, decrypting
// segments. Prints timings; asserts nothing.
#include "common/hashedstringlist.h"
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

QString WebOrder(int iItems)
{
    QString sXml = QStringLiteral("<Order><Options><Option name=\"taxmodule\">QELByProvider</Option></Options><Items>");
    for (int i = 0; i < iItems; ++i)
        sXml += QStringLiteral("<Item><Id>%1</Id><Code>SKU-%1</Code><Quantity>2</Quantity><Unit-Price>9.99</Unit-Price>"
                               "<Taxable>YES</Taxable><Description>Item number %1 &amp; friends</Description></Item>")
                    .arg(i);
    return sXml + QStringLiteral("</Items></Order>");
}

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

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("TREVALISE_REGISTRY_DIR", QFile::encodeName(dir.path()));
    QFile hive(dir.filePath(QStringLiteral("machine.reg")));
    if (!hive.open(QIODevice::WriteOnly))
        return 1;
    hive.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]\r\n"
               "\"DigestSalt\"=\"BenchSalt1234\"\r\n\"SegmentIV\"=\"BenchIV-16chars!\"\r\n");
    hive.close();

    TDomImplementation dom;
    TXmlToDomParser parser(&dom);
    TDomToXmlParser writer(&dom);
    for (int iItems : {10, 100, 1000}) {
        const QString sOrder = WebOrder(iItems);
        const QByteArray label = QStringLiteral("parse web order, %1 items (%2 KB)").arg(iItems).arg(sOrder.size() / 1024).toLatin1();
        Measure(label.constData(), 2000 / iItems + 5, [&] { parseWideStringXML(sOrder, QStringLiteral("order"), &parser); });
    }

    TQelOfflineSettlement client;
    client.SetDomImplementation(&dom);
    client.SetXMLToDom(&parser);
    client.SetDomToXML(&writer);
    THashedStringList request;
    request.AddPair(QStringLiteral("requesttype"), QStringLiteral("lookup"));
    request.AddPair(QStringLiteral("orderxml"), QString::fromLatin1(WebOrder(200).toUtf8().toBase64()));
    request.AddPair(QStringLiteral("referencenumber"), QStringLiteral("WEB0000000000000001-1"));
    Measure("build signed request, 200-item orderxml", 200, [&] { client.PrepareRequestXML(&request); });

    TAESEncryption aes;
    aes.SetIV(QStringLiteral("BenchIV-16chars!"));
    aes.keyLength = kl192;
    QByteArray key("WEB0000000000000001");
    key.append(QByteArray(24 - key.size(), '\0'));
    aes.SetKey(key);
    const QByteArray cipher = aes.Encrypt(QString(1024, u'x'));
    Measure("decrypt 1 KB segment", 2000, [&] {
        QString sSegment = QStringLiteral("ENCRYPTED:") + QString::fromLatin1(cipher);
        doDecryptSegment(QStringLiteral("WEB0000000000000001-1"), sSegment);
    });
    return 0;
}

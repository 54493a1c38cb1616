/*
 * Feeds random, cut and odd texts to the XML reader, the integer conversion and the reply parser,
 * to show that bad input is refused in an orderly way. RandomText() glues fragments together, and
 * Exercise() reads the result, writes it back and compares the text. Each random test uses a
 * generator with a fixed seed, so a failure comes back with the same input on the next run.
 */
#include "tst_webclient.h"

#include "common/hashedstringlist.h"
#include "plugin/webclient/QelOfflineSettlement.h"
#include "plugin/webclient/unit_XMLUtils.h"

#include <QRandomGenerator>
#include <QTest>

namespace {

// The pieces can join to valid markup, such as "<", "a", "/>", or break it at awkward places.
// Among them are lone surrogates, a NUL character and &#1114112;, which is one above the highest
// Unicode code point, 1114111.
const QStringList kFragments = {
    "<", ">", "</", "/>", "a", "b", "Order", "=", "\"", "'", " ", "\r\n", "&", "&amp;", "&lt;", "&#65;", "&#x;", "&#1114112;",
    "<![CDATA[", "]]>", "<!--", "-->", "<?xml version=\"1.0\"?>", "<!DOCTYPE a [", "<!ENTITY e \"", "<!ENTITY x SYSTEM \"file:///etc/passwd\">",
    "]>", "&e;", "&x;", "\u00e9", "\u20ac", QString(QChar(0xD800)), QString(QChar(0xDC00)), "\U0001F600", QString(QChar(0)), "\x01", "x:y", "xmlns:x=\"u\"",
    "<result_code>", "</result_code>", "0", "<alerts><alert><title>", "</title></alert></alerts>"};

const QString kSample = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<!DOCTYPE Order [<!ENTITY co \"Trevalise\">]>"
    "<Order a=\"1\" b='$1A' c=\"false\"><Options><Option name=\"TaxModule\"> QELByProvider </Option></Options>"
    "<CreditCard tenderid=\"3\"><![CDATA[ENCRYPTED:abc==]]></CreditCard><Note>&co; &amp; \u00e9&#x20AC;<!-- c --></Note></Order>\r\n");

QString RandomText(QRandomGenerator &rng)
{
    QString sText;
    // The upper bound is exclusive, so a text has 1 to 39 parts.
    const int iParts = int(rng.bounded(1, 40));
    for (int i = 0; i < iParts; ++i)
        sText += kFragments.at(int(rng.bounded(qint64(kFragments.size()))));
    return sText;
}

// Reads everything a caller might read; writes and re-reads an element. Parsed input must survive a
// round trip through the serializer unchanged in its text.
void Exercise(const QString &sText, TXmlToDomParser &parser)
{
    auto doc = parseWideStringXML(sText, QStringLiteral("fuzz"), &parser);
    // Most random texts may well end here: for a text that does not parse, the test only asks that
    // the parser comes back with nothing.
    if (!doc)
        return;
    QDomElement root = doc->documentElement();
    // The walk goes down along the first child of each element and ignores siblings. The values
    // read are dropped, as only the reading itself is under test.
    for (QDomElement el = root; !el.isNull(); el = el.firstChildElement()) {
        getElementText(el, QString());
        getAttributeStr(el, QStringLiteral("a"), QString());
        getAttributeUpper(el, QStringLiteral("b"), QString());
        getAttributeInt(el, QStringLiteral("b"), 0, 0, 10);
        getAttributeBool(el, QStringLiteral("c"), true);
    }
    if (root.isNull())
        return;
    const QString sBefore = getElementText(root, QString());
    const QString sWritten = TDomToXmlParser().WriteToString(root, QStringLiteral("UTF-8"));
    const auto reread = parseWideStringXML(sWritten, QStringLiteral("again"), &parser);
    // Percent encoding keeps control characters and odd code points visible in the failure
    // message.
    QVERIFY2(reread, qPrintable(sWritten.toUtf8().toPercentEncoding()));
    QCOMPARE(getElementText(reread->documentElement(), QString()), sBefore);
    // Setting the text comes last, so whatever it changes in the tree cannot touch the comparison
    // above.
    setElementText(*doc, root, sBefore);
}

} // namespace

void TXmlRobustnessTest::randomAndTruncatedXml()
{
    TXmlToDomParser parser;
    QRandomGenerator rng(20261214);
    for (int i = 0; i < 3000; ++i) {
        Exercise(RandomText(rng), parser);
        // A failed check inside Exercise() returns only from Exercise(), so the loop has to ask
        // for the failure itself.
        if (QTest::currentTestFailed())
            return;
    }
    // Both ends are included: at cut 0 the front part is empty and the rest is the whole sample,
    // and at the last cut it is the other way round.
    for (qsizetype iCut = 0; iCut <= kSample.size(); ++iCut) {
        Exercise(kSample.left(iCut), parser);
        Exercise(kSample.mid(iCut), parser);
        if (QTest::currentTestFailed())
            return;
    }
    // The whole sample is valid; a cut version of it parsing as well would be suspicious only for
    // the few cuts that leave the root open, which must all have failed.
    QVERIFY(parseWideStringXML(kSample, QStringLiteral("sample"), &parser));
    QVERIFY(!parseWideStringXML(kSample.left(kSample.indexOf(QStringLiteral("</Order>"))), QStringLiteral("cut"), &parser));
}

void TXmlRobustnessTest::integerSyntaxAgainstReference()
{
    // Plain signed decimal texts without blanks must read exactly as the standard conversion does.
    QRandomGenerator rng(7);
    const QString sDigits = QStringLiteral("0123456789");
    for (int i = 0; i < 5000; ++i) {
        QString sText;
        const int iSign = int(rng.bounded(3));
        if (iSign == 1)
            sText += u'-';
        else if (iSign == 2)
            sText += u'+';
        // Zero to 12 digits cover the empty text, a lone sign and numbers beyond the 32-bit limit
        // of 2147483647, which has 10 digits. The reference refuses all of these, and
        // TryStrToInt() must do so too.
        const int iLength = int(rng.bounded(0, 13));
        for (int d = 0; d < iLength; ++d)
            sText += sDigits.at(int(rng.bounded(10)));
        bool bRefOk = false;
        const qint32 iRef = sText.toInt(&bRefOk, 10);
        qint32 iValue = 0;
        const bool bOk = TryStrToInt(sText, iValue);
        QVERIFY2(bOk == bRefOk, qPrintable(sText));
        if (bOk)
            QVERIFY2(iValue == iRef, qPrintable(sText));
    }
}

void TXmlRobustnessTest::randomReplies()
{
    TDomImplementation dom;
    TXmlToDomParser parser(&dom);
    TDomToXmlParser writer(&dom);
    // One client and one response list serve all rounds, so state left over from a bad reply would
    // show in a later one.
    TQelOfflineSettlement client;
    client.SetDomImplementation(&dom);
    client.SetXMLToDom(&parser);
    client.SetDomToXML(&writer);
    int iChecks = 0;
    client.OnCheckForOrderComments = [&](const QDomDocument *) { ++iChecks; };
    QRandomGenerator rng(99);
    THashedStringList response;
    int iAccepted = 0;
    for (int i = 0; i < 2000; ++i) {
        // The client holds a reply as lines, and "\r\n" is one of the fragments, so a random text
        // may become several lines.
        client.stResponse = RandomText(rng).split(QStringLiteral("\r\n"));
        const bool bAccepted = client.parseResponse(QStringLiteral("Payment Settlement"), &response);
        iAccepted += bAccepted ? 1 : 0;
        // Acceptance needs a document with a result_code entry reading 0.
        if (bAccepted) {
            QVERIFY(client.ResponseXML);
            QVERIFY(response.IndexOfName(QStringLiteral("result_code")) >= 0);
        }
    }
    // The hook has to run once for each reply, also for those that did not parse or were refused.
    QCOMPARE(iChecks, 2000);
    // Nothing of the fuzzing sticks to the client: a good reply after it is read as usual.
    client.stResponse = QStringList{QStringLiteral("<r>"), QStringLiteral("<result_code> 0 </result_code><x>1</x>"), QStringLiteral("</r>")};
    QVERIFY(client.parseResponse(QStringLiteral("Payment Settlement"), &response));
    // The blanks around the 0 are gone, the root element gives no entry of its own, and no entry
    // of an earlier random reply is left.
    QCOMPARE(response.Lines(), (QStringList{QStringLiteral("result_code=0"), QStringLiteral("x=1")}));
    Q_UNUSED(iAccepted);
}

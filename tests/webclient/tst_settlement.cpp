/*
 * Sends requests through the payment and tax settlement clients to a local web store with scripted
 * faults, then checks the return value, the response list, the client's error fields and the
 * store's journal. The store starts once with the text from Rules(), and the reference number in a
 * request picks the scripted reply. Default settings are written again before a test function or
 * data row runs, so a test may overwrite them without putting them back. Replies the store cannot
 * produce come from a small TCP listener on the test's own thread, which works because SendRequest
 * keeps the event loop running while it waits. Where a request must not leave the machine, the
 * journal length is compared before and after.
 */
#include "tst_webclient.h"

#include "common/hashedstringlist.h"
#include "common/unit_debugger.h"
#include "common/xmlbounds.h"
#include "platform/core/debugout.h"
#include "platform/core/errors.h"
#include "plugin/webclient/QelOfflineSettlement.h"
#include "plugin/webclient/QelTaxSettlement.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMap>
#include <QSet>
#include <QJsonArray>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// The first path segment is a host name because a rewritten URL has that shape: the secure server
// first, then the original host and path. The store's journal must show this path unaltered, so a
// change in the rewriting rules shows up in requestBodyIsExactAndSigned.
const QString kPayPath = QStringLiteral("/shop.example.test/store/go/pay/");
const QString kTaxPath = QStringLiteral("/shop.example.test/store/go/tax-settle/");

// Upper case matters beyond appearance: ExpectedDigest hashes this hex text a second time, so
// lower-case digits would give a different final digest.
QString Md5Upper(const QByteArray &bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper()); }

// The digest as the store computes it, written out here without the client's code.
QString ExpectedDigest(const QByteArray &joinedAnsi)
{
    // Two rounds: for the value abc the inner hash is the text 900150983CD24FB0D6963F7D28E17F72,
    // then a dot and the salt are appended and the whole is hashed again. The second round works
    // on the hex text, not on the 16 raw bytes.
    return Md5Upper(Md5Upper(joinedAnsi).toLatin1() + '.' + QByteArray(TStoreEnvironment::Salt));
}

QString Rules()
{
    // One scripted fault per reference number; everything else gets the store's normal reply.
    return QStringLiteral(R"([
      {"referencenumber": "F500", "status": 500, "reason": "Internal Server Error"},
      {"referencenumber": "F202", "status": 202, "reason": "Accepted"},
      {"referencenumber": "F401", "status": 401, "reason": "Unauthorized"},
      {"referencenumber": "FEMPTY", "body": ""},
      {"referencenumber": "FMALFORMED", "body": "<response><result_code>0</result_code>"},
      {"referencenumber": "FNOCODE", "body": "<response><result_message>No code here</result_message></response>"},
      {"referencenumber": "FREFUSE", "refuse": {"code": 7, "message": "Card declined"}},
      {"referencenumber": "FCODE00", "body": "<r><result_code>0.0</result_code></r>"},
      {"referencenumber": "FCODEOK", "body": "<r><result_code>ok</result_code></r>"},
      {"referencenumber": "FCODEEMPTY", "body": "<r><result_code/></r>"},
      {"referencenumber": "FCODEBLANKS", "body": "<r><result_code>\r\n 0 \n</result_code></r>"},
      {"referencenumber": "FCODECASE", "body": "<r><Result_Code>0</Result_Code></r>"},
      {"referencenumber": "FLATERCODE", "body": "<r><result_code>0</result_code><result_code>5</result_code></r>"},
      {"referencenumber": "FSILENCE", "silence": true},
      {"referencenumber": "FDROP", "drop": true},
      {"referencenumber": "FDELAY", "delay_ms": 700},
      {"referencenumber": "FNESTED", "body": "<reply><result_code>0</result_code><totals><tax> 1.50</tax><taxable>15 </taxable></totals><x>a</x><x>b</x></reply>"},
      {"referencenumber": "FBOM", "body": "\ufeff<r><result_code>0</result_code><name>Zo\u00eb</name></r>"},
      {"referencenumber": "FNOBOM", "body": "<r><result_code>0</result_code><name>Zo\u00eb</name></r>"},
      {"referencenumber": "FALERTS", "alerts": [{"title": "Note", "text": "Gift wrap please"}, {"text": "Leave at door"}]}
    ])");
}

// Builds the smallest request these tests use for a payment that goes through. The ordertotal line
// has to be there, since the store refuses a request without it with result code 6, and the
// reference number selects the entry in Rules().
THashedStringList PaymentRequest(const QString &sReference)
{
    THashedStringList list;
    list.Add(QStringLiteral("transactionid=T-1"));
    list.Add(QStringLiteral("ordertotal=12.5"));
    list.Add(QStringLiteral("referencenumber=") + sReference);
    return list;
}

// Hands over plain addresses, so the DOM, parser and writer must stay alive for as long as the
// client uses them. TClients sees to that by its order of members.
void AttachXml(TQelSettlementBase &client, TDomImplementation &dom, TXmlToDomParser &parser, TDomToXmlParser &writer)
{
    client.SetDomImplementation(&dom);
    client.SetXMLToDom(&parser);
    client.SetDomToXML(&writer);
}

} // namespace

// One client per test with its XML objects, as the engine window sets them up.
struct TSettlementTest::TClients {
    // The XML objects stand before the clients on purpose. Members are built in this order and
    // destroyed in reverse, so Dom exists when Parser and Writer take its address, and both
    // clients are gone before the objects they point to.
    TDomImplementation Dom;
    TXmlToDomParser Parser{&Dom};
    TDomToXmlParser Writer{&Dom};
    TQelOfflineSettlement Offline;
    TQelTaxSettlement Tax;
    TClients()
    {
        // Both clients share one DOM, one parser and one writer. Tests that use the two together
        // send their requests one after the other.
        AttachXml(Offline, Dom, Parser, Writer);
        AttachXml(Tax, Dom, Parser, Writer);
    }
};

// Qt Test runs this once before the first test function. If the store does not start, the failed
// check here keeps the test functions from running at all, and sError tells why.
void TSettlementTest::initTestCase()
{
    QString sError;
    QVERIFY2(fStore.Start(Rules(), sError), qPrintable(sError));
}

void TSettlementTest::cleanupTestCase() { fStore.Stop(); }

// Runs before a test function and again before a further data row. Several tests write settings
// that lack a domain, a salt or the CA file and leave them that way, relying on this call to
// restore the defaults for the next test.
void TSettlementTest::init() { fStore.WriteDefaultSettings(); }

// The second column holds the bytes before hashing: the values in list order, joined by dots, in
// the ANSI code page. ExpectedDigest turns them into the digest, so a row can be read without
// working out a hash.
void TSettlementTest::digest_data()
{
    QTest::addColumn<QStringList>("lstLines");
    QTest::addColumn<QByteArray>("joinedAnsi");
    QTest::newRow("single value abc") << QStringList{"v=abc"} << QByteArray("abc");
    QTest::newRow("names take no part") << QStringList{"other=abc"} << QByteArray("abc");
    QTest::newRow("values joined in order") << QStringList{"a=1", "b=2", "a=3"} << QByteArray("1.2.3");
    QTest::newRow("order matters") << QStringList{"a=3", "b=2", "a=1"} << QByteArray("3.2.1");
    QTest::newRow("empty list") << QStringList{} << QByteArray();
    // Two empty values still leave their separator, so the joined text is one dot. Dropping empty
    // values would make this list hash like the empty one above.
    QTest::newRow("empty values kept") << QStringList{"a=", "b="} << QByteArray(".");
    QTest::newRow("value split at first =") << QStringList{"a=b=c"} << QByteArray("b=c");
    // In Windows code page 1252 the byte EB is the e with diaeresis and 80 is the euro sign. The
    // digest is taken over these single bytes although the request body itself travels as UTF-8.
    QTest::newRow("ANSI bytes") << QStringList{"v=Zo\u00eb \u20ac"} << QByteArray("Zo\xeb \x80");
    // Neither character exists in the code page, so each becomes one question mark. Different
    // characters outside the code page therefore give the same digest.
    QTest::newRow("outside the code page") << QStringList{"v=\u0141\u4e2d"} << QByteArray("??");
}

void TSettlementTest::digest()
{
    QFETCH(QStringList, lstLines);
    QFETCH(QByteArray, joinedAnsi);
    THashedStringList list;
    for (const QString &sLine : lstLines)
        list.Add(sLine);
    // The call receives nothing but the list, so the salt has to come from the settings that
    // init() has just written.
    QCOMPARE(TQelSettlementBase::ComputeRequestHash(&list), ExpectedDigest(joinedAnsi));
}

void TSettlementTest::requestBodyIsExactAndSigned()
{
    TClients c;
    THashedStringList request;
    request.Add(QStringLiteral("v=abc"));
    THashedStringList response;
    // The result is not checked here because the request has no ordertotal and is refused. The
    // body and the headers are complete all the same, and they are what this test looks at.
    c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response);

    const QString sDigest = ExpectedDigest("abc");
    // The comparison covers the whole text, so the order of the attributes, the absence of an XML
    // declaration and the lack of white space between elements are all fixed by it.
    QCOMPARE(c.Offline.PostData(), QStringLiteral("<request md5hash=\"%1\" version=\"1\"><v>abc</v></request>").arg(sDigest));
    // The newest journal entry belongs to the request just sent, since SendRequest returns after
    // the store has answered. The md5hash field is what arrived, and digest is the store's own
    // verdict on it.
    const QJsonObject entry = fStore.Journal().constLast();
    QCOMPARE(entry.value("md5hash").toString(), sDigest);
    QCOMPARE(entry.value("digest").toString(), QStringLiteral("ok"));
    QCOMPARE(entry.value("path").toString(), kPayPath);
    // Header names are compared in lower case because HTTP ignores their case, while the values
    // must match exactly. A flag is set when name and value fit in the same entry, so the order of
    // the headers and extra ones do not matter.
    bool bContentType = false;
    bool bAgent = false;
    for (const QJsonValue &header : entry.value("headers").toArray()) {
        const QString sName = header.toObject().value("name").toString().toLower();
        const QString sValue = header.toObject().value("value").toString();
        bContentType |= sName == QLatin1String("content-type") && sValue == QLatin1String("text/xml");
        bAgent |= sName == QLatin1String("user-agent") && sValue == QLatin1String("Trevalise VYNLib 2.1.1654");
    }
    QVERIFY(bContentType);
    QVERIFY(bAgent);
    // No ordertotal: the store refuses, which is a refusal, not a transfer failure.
    QCOMPARE(response.Values("result_code"), QStringLiteral("6"));
    QCOMPARE(c.Offline.LastRequestErrorNo, 0);
}

void TSettlementTest::escapedNonAsciiAndRepeatedValuesArriveIntact()
{
    TClients c;
    THashedStringList request;
    request.Add(QStringLiteral("item=a<b & c>d"));
    request.Add(QStringLiteral("item=Zo\u00eb \u20ac \u0141"));
    // A conforming XML parser turns a literal CR LF into a single LF, so this value can show a
    // lost carriage return as well as badly escaped quotes when it is compared with what the store
    // read.
    request.Add(QStringLiteral("note=\"quoted\" 'single'\r\nsecond line"));
    // Colon, underscore, accented letter, hyphen, digits and dot are all permitted in an XML name
    // once the first character is valid. It is the counterpart to the rows of
    // invalidNamesFailBeforeSending, where a name check that is too strict would go unnoticed.
    request.Add(QStringLiteral("x:_caf\u00e9-1.2=unusual but valid name"));
    request.Add(QStringLiteral("ordertotal=1"));
    request.Add(QStringLiteral("referencenumber=OK-ESCAPE"));
    THashedStringList response;
    QVERIFY(c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response));

    const QString sBody = c.Offline.PostData();
    QVERIFY2(sBody.contains(QStringLiteral("<item>a&lt;b &amp; c&gt;d</item><item>Zo\u00eb \u20ac \u0141</item>")), qPrintable(sBody));
    // What went on the wire was UTF-8: the store read every value back unchanged, and the digest
    // (over ANSI bytes, '?' for the letter outside the code page) matched its own.
    const QJsonObject entry = fStore.Journal().constLast();
    QCOMPARE(entry.value("digest").toString(), QStringLiteral("ok"));
    const QJsonArray parameters = entry.value("parameters").toArray();
    // The count is checked first, so a merged or dropped item line fails here. Comparing by index
    // afterwards also proves that the two lines with the same name kept their order.
    QCOMPARE(parameters.size(), request.Count());
    for (int i = 0; i < request.Count(); ++i) {
        QCOMPARE(parameters.at(i).toObject().value("name").toString(), request.Names(i));
        QCOMPARE(parameters.at(i).toObject().value("value").toString(), request.ValueFromIndex(i));
    }
}

void TSettlementTest::successfulTaxLookup()
{
    TClients c;
    // The first item comes to 2 x 5.25 = 10.50 and is taxable, the second is not. The reply is
    // expected to carry 10.50 and a tax of 1.05, a tenth of it, so counting the untaxed 3 would
    // change both figures.
    const QByteArray order = "<Order><Items><Item><Quantity>2</Quantity><Unit-Price>5.25</Unit-Price><Taxable>YES</Taxable></Item>"
                             "<Item><Quantity>1</Quantity><Unit-Price>3</Unit-Price><Taxable>NO</Taxable></Item></Items></Order>";
    THashedStringList request;
    request.AddPair(QStringLiteral("requesttype"), QStringLiteral("lookup"));
    request.AddPair(QStringLiteral("apiurl"), fStore.Url(kTaxPath));
    // Base64 lets the order travel as a plain text value inside the request document, with none of
    // its own markup to escape.
    request.AddPair(QStringLiteral("orderxml"), QString::fromLatin1(order.toBase64()));
    request.AddPair(QStringLiteral("referencenumber"), QStringLiteral("OK-TAX"));
    THashedStringList response;
    // Put in beforehand to show that a reply replaces the contents of the list. If SendRequest
    // merely added to it, callers reusing a list would read values from an earlier answer.
    response.Add(QStringLiteral("stale=entry"));
    QVERIFY(c.Tax.SendRequest(fStore.Url(kTaxPath), &request, &response));

    QCOMPARE(response.IndexOfName(QStringLiteral("stale")), -1);
    QCOMPARE(response.Values(QStringLiteral("result_code")), QStringLiteral("0"));
    QCOMPARE(response.Values(QStringLiteral("result_message")), QStringLiteral("Tax calculated"));
    // Nested values run together; the document keeps the structure for readers of tax lines.
    QCOMPARE(response.Values(QStringLiteral("totals")), QStringLiteral("10.501.05"));
    QVERIFY(c.Tax.ResponseXML);
    const QDomElement tax = c.Tax.ResponseXML->documentElement().firstChildElement(QStringLiteral("totals")).firstChildElement(QStringLiteral("tax"));
    QCOMPARE(tax.text(), QStringLiteral("1.05"));
    QCOMPARE(c.Tax.LastRequestErrorNo, 0);
    QCOMPARE(c.Tax.LastRequestErrorMessage, QString());
    QVERIFY(!c.Tax.stResponse.isEmpty());
}

// What a response's result_message must be: no entry, exactly a text, or a text and more.
struct TResultMessage {
    // StartingWith also demands at least one character after the prefix. It serves the rows where
    // the message ends in a byte count that is not spelled out in the table.
    enum class TMatch { Absent, Exactly, StartingWith };
    TMatch Match = TMatch::Absent;
    QString sText;
    static TResultMessage Absent() { return {}; }
    static TResultMessage Exactly(const QString &sText) { return {TMatch::Exactly, sText}; }
    static TResultMessage StartingWith(const QString &sText) { return {TMatch::StartingWith, sText}; }
};

// One row per kind of bad or odd answer. The error number is the HTTP status when it is not 200,
// 404 when no answer came, and 0 when a 200 arrived, whatever its body says. The entry count is 1
// when the list holds just the message or just the code, and 2 when entries read from the reply
// stand beside it.
void TSettlementTest::failures_data()
{
    QTest::addColumn<QString>("sReference");
    QTest::addColumn<bool>("bExpected");
    QTest::addColumn<TResultMessage>("ResultMessage");
    QTest::addColumn<int>("iErrorNo");
    QTest::addColumn<int>("iEntries");
    QTest::addColumn<QString>("sAnswer"); // how the ledger records it
    const QString sUnknown = QStringLiteral("no answer from the web store (the outcome is unknown)");
    QTest::newRow("status 500") << "F500" << false << TResultMessage::Exactly(QStringLiteral("the web store answered HTTP 500 Internal Server Error (the outcome is unknown)")) << 500 << 1 << "unanswered";
    // A 2xx status other than 200 does not count as success. The payment may or may not have been
    // taken, so it is recorded as unanswered, like the 500 above, while the 401 below is a
    // definite refusal.
    QTest::newRow("status 202") << "F202" << false << TResultMessage::Exactly(QStringLiteral("the web store answered HTTP 202 Accepted (the outcome is unknown)")) << 202 << 1 << "unanswered";
    QTest::newRow("status 401") << "F401" << false << TResultMessage::Exactly(QStringLiteral("HTTP Error 401: Unauthorized")) << 401 << 1 << "refused";
    // The 404 stands for no answer at all here and in the next row; the store sent no status line.
    // Code that shows the number to a user has to use the message instead.
    QTest::newRow("silence until time-out") << "FSILENCE" << false << TResultMessage::Exactly(sUnknown) << 404 << 1 << "unanswered";
    QTest::newRow("connection dropped") << "FDROP" << false << TResultMessage::Exactly(sUnknown) << 404 << 1 << "unanswered";
    QTest::newRow("empty body") << "FEMPTY" << false << TResultMessage::Exactly(QStringLiteral("the web store's answer could not be read (HTTP 200, 0 bytes)")) << 0 << 1 << "unanswered";
    // The byte count is the length of the scripted body: 10 for the response tag, 13 for the
    // opening result_code tag, 1 for the zero and 14 for the closing tag make 38. Editing the body
    // in Rules() means counting again.
    QTest::newRow("malformed body") << "FMALFORMED" << false << TResultMessage::Exactly(QStringLiteral("the web store's answer could not be read (HTTP 200, 38 bytes)")) << 0 << 1 << "unanswered";
    // The reply's own text, No code here, must not come through. Without a result_code the
    // client's message takes its place, which is why there is one entry and not two.
    QTest::newRow("result_code missing") << "FNOCODE" << false << TResultMessage::Exactly(QStringLiteral("the web store's answer could not be read (HTTP 200, 66 bytes)")) << 0 << 1 << "unanswered";
    QTest::newRow("refused") << "FREFUSE" << false << TResultMessage::Exactly(QStringLiteral("Card declined")) << 0 << 2 << "refused";
    // The code is not read as a number: 0.0 equals zero but is not accepted as success. The entry
    // from the reply stays in the list next to the client's message, hence two entries.
    QTest::newRow("result_code 0.0") << "FCODE00" << false << TResultMessage::StartingWith(QStringLiteral("the web store's answer could not be read (HTTP 200, ")) << 0 << 2 << "unanswered";
    QTest::newRow("result_code ok") << "FCODEOK" << false << TResultMessage::StartingWith(QStringLiteral("the web store's answer could not be read (HTTP 200, ")) << 0 << 2 << "unanswered";
    QTest::newRow("result_code empty") << "FCODEEMPTY" << false << TResultMessage::StartingWith(QStringLiteral("the web store's answer could not be read (HTTP 200, ")) << 0 << 2 << "unanswered";
    // Lookups by name in the list ignore case, as replyEntries shows with X, yet this tag does not
    // count as a result code. The verdict therefore cannot rest on such a lookup.
    QTest::newRow("result_code tag in other case") << "FCODECASE" << false << TResultMessage::StartingWith(QStringLiteral("the web store's answer could not be read (HTTP 200, ")) << 0 << 2 << "unanswered";
    // Blanks and line breaks around the zero are ignored, so this is a success, unlike the row
    // with an empty code.
    QTest::newRow("result_code 0 in blanks") << "FCODEBLANKS" << true << TResultMessage::Absent() << 0 << 1 << "accepted";
    // The first result_code decides. The second one, 5, is still kept as an entry of its own, but
    // it does not turn an accepted payment into a refused one.
    QTest::newRow("later non-zero result_code") << "FLATERCODE" << true << TResultMessage::Absent() << 0 << 2 << "accepted";
}

void TSettlementTest::failures()
{
    QFETCH(QString, sReference);
    QFETCH(bool, bExpected);
    QFETCH(TResultMessage, ResultMessage);
    QFETCH(int, iErrorNo);
    QFETCH(int, iEntries);
    QFETCH(QString, sAnswer);

    TClients c;
    // Shortens the wait for the FSILENCE row, which ends by time-out, to about one second.
    c.Offline.SetTransferTimeoutMs(1000);
    int iAlertChecks = 0;
    bool bAlertDocument = false;
    c.Offline.OnCheckForOrderComments = [&](const QDomDocument *pResponse) {
        ++iAlertChecks;
        bAlertDocument = pResponse != nullptr;
    };
    QList<std::tuple<QString, bool, bool>> lstLogMessages;
    c.Offline.OnLogMessage = [&](const QString &sMessage, bool bIsError, bool bDebug) { lstLogMessages.append({sMessage, bIsError, bDebug}); };
    // A marker document put in before the request. Afterwards it tells apart three outcomes: left
    // alone, cleared, or set from the reply.
    QDomDocument kept;
    kept.setContent(QStringLiteral("<kept/>"));
    c.Offline.ResponseXML = kept;

    THashedStringList request = PaymentRequest(sReference);
    THashedStringList response;
    QCOMPARE(c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response), bExpected);

    switch (ResultMessage.Match) {
    case TResultMessage::TMatch::Absent:
        QCOMPARE(response.IndexOfName(QStringLiteral("result_message")), -1);
        break;
    case TResultMessage::TMatch::StartingWith: {
        const QString sActual = response.Values(QStringLiteral("result_message"));
        QVERIFY2(sActual.startsWith(ResultMessage.sText) && sActual.size() > ResultMessage.sText.size(), qPrintable(sActual));
        break;
    }
    case TResultMessage::TMatch::Exactly:
        QCOMPARE(response.Values(QStringLiteral("result_message")), ResultMessage.sText);
        break;
    }
    QCOMPARE(c.Offline.LastRequestErrorNo, iErrorNo);
    // A non-zero number means no usable 200 answer came. The same message must then appear in
    // three places, the response list, the error field and the single log entry, which is flagged
    // as an error.
    if (iErrorNo != 0) {
        QCOMPARE(c.Offline.LastRequestErrorMessage, response.Values(QStringLiteral("result_message")));
        QVERIFY(c.Offline.stResponse.isEmpty());
        QCOMPARE(lstLogMessages.size(), 1);
        QCOMPARE(std::get<0>(lstLogMessages.first()), c.Offline.LastRequestErrorMessage);
        QCOMPARE(std::get<1>(lstLogMessages.first()), true);
        QCOMPARE(std::get<2>(lstLogMessages.first()), true);
    } else {
        // The log entry speaks of the transfer and not of the payment, so a refused card or an
        // unreadable body still logs success once a 200 has arrived.
        QCOMPARE(lstLogMessages.size(), 1);
        QCOMPARE(std::get<0>(lstLogMessages.first()), QStringLiteral("HTTP Request SUCCESSFUL!"));
        QCOMPARE(std::get<1>(lstLogMessages.first()), false);
        QCOMPARE(std::get<2>(lstLogMessages.first()), true);
    }
    QCOMPARE(response.Count(), iEntries);
    // Turns the enumeration into the words used in the data table. A value that is not listed here
    // yields an empty text and so fails the comparison.
    static const QMap<TSettleAnswer, QString> Answers{{TSettleAnswer::NotSent, "not sent"}, {TSettleAnswer::Accepted, "accepted"},
                                                      {TSettleAnswer::Refused, "refused"}, {TSettleAnswer::Unanswered, "unanswered"}};
    QCOMPARE(Answers.value(c.Offline.LastAnswer()), sAnswer);

    // What happens to the kept document and to the alert check depends on whether text arrived.
    if (sReference == QLatin1String("FEMPTY") || iErrorNo != 0) {
        // With no text there is nothing to parse, so an earlier document stays and the alert hook
        // is not called. FEMPTY has to be named because its error number is 0 although it belongs
        // with the failed transfers in this respect.
        QVERIFY(c.Offline.ResponseXML);
        QCOMPARE(c.Offline.ResponseXML->documentElement().tagName(), QStringLiteral("kept"));
        QCOMPARE(iAlertChecks, 0);
    } else if (sReference == QLatin1String("FMALFORMED")) {
        // Text that cannot be parsed clears the earlier document, and the hook still runs once but
        // receives a null pointer. A handler for OnCheckForOrderComments must therefore test its
        // argument.
        QVERIFY(!c.Offline.ResponseXML);
        QCOMPARE(iAlertChecks, 1);
        QVERIFY(!bAlertDocument);
    } else {
        QVERIFY(c.Offline.ResponseXML);
        QCOMPARE(iAlertChecks, 1);
        QVERIFY(bAlertDocument);
    }
}

void TSettlementTest::connectionRefused()
{
    // Listening on port 0 makes the system pick a free port. Closing the listener at once leaves a
    // port number where nothing answers, so the connection attempt is refused without waiting for
    // a time-out.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 iFreePort = probe.serverPort();
    probe.close();

    TClients c;
    THashedStringList request = PaymentRequest(QStringLiteral("OK-REFUSED"));
    THashedStringList response;
    // Plain http is never rewritten, so the request goes straight to the closed port.
    QVERIFY(!c.Offline.SendRequest(QStringLiteral("http://127.0.0.1:%1%2").arg(iFreePort).arg(kPayPath), &request, &response));
    QCOMPARE(c.Offline.LastRequestErrorNo, 404);
    const QString sMessage = response.Values(QStringLiteral("result_message"));
    // No 404 came from anywhere: the cashier reads what happened, and nothing left this machine.
    QCOMPARE(sMessage, QStringLiteral("Connection refused by 127.0.0.1:%1").arg(iFreePort));
    QCOMPARE(response.Count(), 1);
    // No connection was made, so the request cannot have reached the store and the ledger may say
    // so. A connection that drops later, as in the FDROP row, gives Unanswered instead.
    QCOMPARE(c.Offline.LastAnswer(), TSettleAnswer::NotSent);
}

void TSettlementTest::unverifiedCertificate()
{
    // Without the test CA the store's certificate is not trusted: the handshake ends before the
    // request is written, and the cashier reads why, not a 404 nobody sent.
    TStoreEnvironment::TSettings Settings = fStore.DefaultSettings();
    Settings.remove(QStringLiteral("ExtraCACertificates"));
    fStore.WriteSettings(Settings);
    const int iJournalBefore = fStore.Journal().size();
    TClients c;
    THashedStringList request = PaymentRequest(QStringLiteral("OK-UNTRUSTED"));
    THashedStringList response;
    QVERIFY(!c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response));
    const QString sMessage = response.Values(QStringLiteral("result_message"));
    // The prefix is 51 characters long, so a size above 52 means that at least two characters of
    // reason follow it.
    QVERIFY2(sMessage.startsWith(QStringLiteral("the web store's certificate could not be verified: ")) &&
                 sMessage.size() > 52,
             qPrintable(sMessage));
    QCOMPARE(c.Offline.LastAnswer(), TSettleAnswer::NotSent);
    // The journal has not grown, which backs the NotSent answer: the store saw no request, not
    // even one it turned down.
    QCOMPARE(fStore.Journal().size(), iJournalBefore);
}

// The same client sends a failing and then a good request. Its error number and message belong to
// the latest request, so a success has to reset them, and the reused response list must hold the
// new message.
void TSettlementTest::errorClearedByGoodRequest()
{
    TClients c;
    THashedStringList request = PaymentRequest(QStringLiteral("F500"));
    THashedStringList response;
    QVERIFY(!c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response));
    QCOMPARE(c.Offline.LastRequestErrorNo, 500);

    request = PaymentRequest(QStringLiteral("OK-AFTER-500"));
    QVERIFY(c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response));
    QCOMPARE(c.Offline.LastRequestErrorNo, 0);
    QCOMPARE(c.Offline.LastRequestErrorMessage, QString());
    QCOMPARE(response.Values(QStringLiteral("result_message")), QStringLiteral("Payment captured"));
}

void TSettlementTest::settingErrorIsNotMaskedByEarlierStatus()
{
    TClients c;
    THashedStringList request = PaymentRequest(QStringLiteral("F500"));
    THashedStringList response;
    QVERIFY(!c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response));
    QCOMPARE(c.Offline.LastRequestErrorNo, 500);

    // Without StoreDomain an https URL cannot be checked; the caller must see that, not the old 500.
    fStore.WriteSettings({{QStringLiteral("DigestSalt"), QString::fromLatin1(TStoreEnvironment::Salt)},
                          {QStringLiteral("ExtraCACertificates"), fStore.CaFile()}});
    const int iJournalBefore = fStore.Journal().size();
    request = PaymentRequest(QStringLiteral("OK-NO-DOMAIN"));
    QVERIFY(!c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response));
    // The failure comes from a setting, not from the transfer, so the number is 0 and not the 500
    // left by the first request. The message names the missing setting, and SendRequest returns
    // false here where a missing salt makes it throw.
    QCOMPARE(c.Offline.LastRequestErrorNo, 0);
    QVERIFY2(response.Values(QStringLiteral("result_message")).contains(QStringLiteral("StoreDomain")),
             qPrintable(response.Values(QStringLiteral("result_message"))));
    QCOMPARE(fStore.Journal().size(), iJournalBefore);
}

// A missing salt is raised as an exception, not returned as a failed request, so callers need a
// handler besides checking the result. The error must name the setting, and the journal shows that
// nothing unsigned went out.
void TSettlementTest::missingSaltFailsBeforeSending()
{
    fStore.WriteSettings({{QStringLiteral("StoreDomain"), fStore.StoreDomain()}, {QStringLiteral("ExtraCACertificates"), fStore.CaFile()}});
    TClients c;
    const int iJournalBefore = fStore.Journal().size();
    THashedStringList request = PaymentRequest(QStringLiteral("OK-NO-SALT"));
    THashedStringList response;
    try {
        c.Tax.SendRequest(fStore.Url(kTaxPath), &request, &response);
        QFAIL("a request was built without the digest salt");
    } catch (const Exception &e) {
        QVERIFY2(e.Message().contains(QStringLiteral("DigestSalt")), qPrintable(e.Message()));
    }
    QCOMPARE(fStore.Journal().size(), iJournalBefore);
}

// Names become element tags in the request body, so a name that XML does not allow cannot be sent.
// A line without an equals sign is refused as well, as is one with an empty name.
void TSettlementTest::invalidNamesFailBeforeSending_data()
{
    QTest::addColumn<QString>("sLine");
    QTest::newRow("starts with a digit") << "1abc=x";
    QTest::newRow("blank inside") << "a b=x";
    QTest::newRow("markup") << "a<b=x";
    QTest::newRow("no separator") << "novalue";
    QTest::newRow("empty name") << "=x";
    // XML 1.0 has no way to write the character U+0001, not even as a character reference, so the
    // value cannot be escaped and has to be rejected.
    QTest::newRow("control character in value") << "a=x\x01y";
}

void TSettlementTest::invalidNamesFailBeforeSending()
{
    QFETCH(QString, sLine);
    TClients c;
    const int iJournalBefore = fStore.Journal().size();
    THashedStringList request = PaymentRequest(QStringLiteral("OK-BADNAME"));
    // The faulty line follows three good ones, so the exception can be put down to it alone. Both
    // clients are tried because they must agree on what they reject.
    request.Add(sLine);
    THashedStringList response;
    QVERIFY_THROWS_EXCEPTION(Exception, c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response));
    QVERIFY_THROWS_EXCEPTION(Exception, c.Tax.SendRequest(fStore.Url(kTaxPath), &request, &response));
    QCOMPARE(fStore.Journal().size(), iJournalBefore);
}

void TSettlementTest::logLinesAndTaxGuard()
{
    QStringList lstLines;
    SetDebugOutputSink([&](const QString &sLine) { lstLines.append(sLine); });
    {
        // Declared before the clients, which keep a pointer to it, so that they are destroyed
        // first. The surrounding block ends the debugger's life before the sink is taken away.
        TwejAppDebugger debugger(QStringLiteral("VYNLib"), fStore.Path(QStringLiteral("home/VYNLib.log")), true);
        TClients c;
        c.Tax.debugger = &debugger;
        c.Offline.debugger = &debugger;
        THashedStringList response;
        try {
            c.Tax.SendRequest(fStore.Url(kTaxPath), nullptr, &response);
            QFAIL("no error for a missing request list");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), QStringLiteral("arrRequestData is empty!"));
        }
        // The tax client writes its opening line before it checks the request list, and nothing
        // after that. The payment client does not write this line, as a check further down
        // confirms.
        QCOMPARE(lstLines, QStringList{QStringLiteral("[SETTLEMENT API]: SendRequest beginning")});

        lstLines.clear();
        THashedStringList request = PaymentRequest(QStringLiteral("OK-LOG"));
        QVERIFY(c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response));
        const QString sUrl = fStore.Url(kPayPath);
        const QStringList lstExpectedInOrder = {
            QStringLiteral("[SETTLEMENT API]: Preparing to POST XML!"),
            QStringLiteral("[SETTLEMENT API]: Sanitized URL is: ") + sUrl,
            QStringLiteral("[SETTLEMENT API]: Performing POST for Payment Settlement to: ") + sUrl,
            QStringLiteral("[SETTLEMENT API]: ErrCode is 0"),
            QStringLiteral("[SETTLEMENT API]: StatusCode is 200"),
            QStringLiteral("[SETTLEMENT API]: Post Complete for Payment Settlement"),
            QStringLiteral("[SETTLEMENT API]: Adding Response var: result_code"),
            QStringLiteral("[SETTLEMENT API]: Doing check for order comments..."),
            QStringLiteral("[SETTLEMENT API]: parseResponse Completed!"),
        };
        // Looks for the expected lines as an ordered subset: the search for the next one starts
        // just behind the last match. Other lines may stand between them, but two expected lines
        // in the wrong order fail.
        qsizetype iFrom = 0;
        for (const QString &sExpected : lstExpectedInOrder) {
            const qsizetype iAt = lstLines.indexOf(sExpected, iFrom);
            QVERIFY2(iAt >= 0, qPrintable(sExpected + QStringLiteral("\n---\n") + lstLines.join(u'\n')));
            iFrom = iAt + 1;
        }
        QVERIFY(!lstLines.contains(QStringLiteral("[SETTLEMENT API]: SendRequest beginning")));
        // The salt takes part in the digest and must not show up in a log, so the lines gathered
        // for the payment request are searched for it.
        for (const QString &sLine : std::as_const(lstLines))
            QVERIFY2(!sLine.contains(QLatin1String(TStoreEnvironment::Salt)), qPrintable(sLine));
    }
    SetDebugOutputSink({});
}

void TSettlementTest::alertsReachTheHook()
{
    TClients c;
    QStringList lstAlerts;
    c.Offline.OnCheckForOrderComments = [&](const QDomDocument *pResponse) {
        // Inside the lambda a failed check returns from the lambda alone. The failure is recorded,
        // and the comparison of the gathered alerts below then finds the list empty.
        QVERIFY(pResponse);
        const QDomElement alerts = pResponse->documentElement().firstChildElement(QStringLiteral("alerts"));
        // The scripted second alert has no title, so getElementText falls back to the given
        // default and the line becomes Information|Leave at door. The loop ends when there is no
        // further sibling, which gives a null element.
        for (QDomElement alert = alerts.firstChildElement(QStringLiteral("alert")); !alert.isNull(); alert = alert.nextSiblingElement())
            lstAlerts.append(getElementText(alert.firstChildElement(QStringLiteral("title")), QStringLiteral("Information")) + u'|' +
                             getElementText(alert.firstChildElement(QStringLiteral("text")), QString()));
    };
    THashedStringList request = PaymentRequest(QStringLiteral("FALERTS"));
    THashedStringList response;
    QVERIFY(c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response));
    QCOMPARE(lstAlerts, (QStringList{QStringLiteral("Note|Gift wrap please"), QStringLiteral("Information|Leave at door")}));
}

void TSettlementTest::replyEntries_data()
{
    QTest::addColumn<QString>("sReference");
    QTest::addColumn<QStringList>("lstExpected");
    // The inner texts are joined without a separator: 1.50 and 15 give 1.5015, and the blanks at
    // both ends are gone. A repeated tag gives one entry per occurrence, in document order.
    QTest::newRow("nested and repeated tags")
        << "FNESTED" << QStringList{"result_code=0", "totals=1.5015", "x=a", "x=b"};
    QTest::newRow("UTF-8 with byte-order mark") << "FBOM" << QStringList{"result_code=0", "name=Zo\u00eb"};
    // The body holds the UTF-8 bytes C3 AB for one letter. Without a byte-order mark they are read
    // as two ANSI characters, so the name comes out two letters wrong; the mark in the row above
    // is what switches to UTF-8.
    QTest::newRow("no byte-order mark: ANSI") << "FNOBOM" << QStringList{"result_code=0", "name=Zo\u00c3\u00ab"};
}

void TSettlementTest::replyEntries()
{
    QFETCH(QString, sReference);
    QFETCH(QStringList, lstExpected);
    TClients c;
    THashedStringList request = PaymentRequest(sReference);
    THashedStringList response;
    QVERIFY(c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response));
    // Comparing the complete lines also proves that there are no extra entries, for instance one
    // for the nested tax tag.
    QCOMPARE(response.Lines(), lstExpected);
    if (sReference == QLatin1String("FNESTED"))
        QCOMPARE(response.Values(QStringLiteral("X")), QStringLiteral("a"));
}

namespace {

// Answers every request the server receives with body, once it has read the whole request.
void AnswerEveryRequestWith(QTcpServer &server, const QByteArray &body)
{
    // The body is captured by value because the lambdas run later, from the event loop. The
    // listener shares the thread with the client, so it gets its turn only while SendRequest is
    // processing events.
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, body] {
        QTcpSocket *pSocket = server.nextPendingConnection();
        QObject::connect(pSocket, &QTcpSocket::readyRead, pSocket, [pSocket, body] {
            // Peeking leaves the bytes in the socket. A request may arrive in several pieces, and
            // when more data comes in the lookup starts again from the beginning of the request.
            const QByteArray request = pSocket->peek(1 << 20);
            const qsizetype iHeaderEnd = request.indexOf("\r\n\r\n");
            const qsizetype iLengthAt = request.toLower().indexOf("content-length:");
            if (iHeaderEnd < 0 || iLengthAt < 0)
                return;
            // The number starts 15 characters after the match, the length of the header name with
            // its colon. For a line Content-Length: 42 found at 100, the carriage return is at
            // 118, so three characters are taken and trimmed to 42.
            const qsizetype iLength = request.mid(iLengthAt + 15, request.indexOf('\r', iLengthAt) - iLengthAt - 15).trimmed().toLongLong();
            if (request.size() < iHeaderEnd + 4 + iLength)
                return;
            // Empties the buffer, so that a later signal finds no header end and the request is
            // not answered twice.
            pSocket->readAll();
            pSocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                           QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // The socket closes after the pending bytes have been written, so a long body is not
            // cut short. The disconnected signal then deletes the socket.
            pSocket->disconnectFromHost();
        });
        QObject::connect(pSocket, &QTcpSocket::disconnected, pSocket, &QObject::deleteLater);
    });
}

} // namespace

void TSettlementTest::bodyDecoding_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("sName");
    const QByteArray xml = QByteArray("<r><result_code>0</result_code><name>");
    const QString sZoe = QStringLiteral("Zo\u00eb \u20ac");
    auto utf16 = [](const QString &sText, QStringConverter::Encoding encoding) {
        // The flag makes the encoder write the byte-order mark in front of the text. The decoder
        // under test needs that mark to tell the two UTF-16 byte orders apart.
        QStringEncoder encoder(encoding, QStringEncoder::Flag::WriteBom);
        return QByteArray(encoder.encode(sText));
    };
    const QString sDoc = QString::fromLatin1(xml) + sZoe + QStringLiteral("</name></r>");
    QTest::newRow("UTF-16LE with byte-order mark") << utf16(sDoc, QStringConverter::Utf16LE) << sZoe;
    QTest::newRow("UTF-16BE with byte-order mark") << utf16(sDoc, QStringConverter::Utf16BE) << sZoe;
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF" + sDoc.toUtf8()) << sZoe;
    // With no mark the body is taken as ANSI, where the bytes EB and 80 give the same name as in
    // the other rows.
    QTest::newRow("ANSI bytes") << QByteArray(xml + "Zo\xEB \x80</name></r>") << sZoe;
}

void TSettlementTest::bodyDecoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, sName);
    // Replies the webstore cannot produce, from a bare HTTP listener on this thread.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    AnswerEveryRequestWith(server, body);

    TClients c;
    THashedStringList request = PaymentRequest(QStringLiteral("OK-DECODE"));
    THashedStringList response;
    QVERIFY(c.Offline.SendRequest(QStringLiteral("http://127.0.0.1:%1/pay").arg(server.serverPort()), &request, &response));
    QCOMPARE(response.Values(QStringLiteral("name")), sName);
}

// A reply beyond the bounds of an outside document is no reply: the request fails and nothing of it
// is read.
void TSettlementTest::replyBeyondBoundsIsRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("bRead");
    const QByteArray head("<r><result_code>0</result_code><x>");
    const QByteArray tail("</x></r>");
    // The outer r and x elements count as two levels, so 254 nested tags make 256, the deepest
    // reply that is still read. The next row adds one more and is refused.
    QTest::newRow("256 levels") << head + QByteArray("<a>").repeated(254) + QByteArray("</a>").repeated(254) + tail << true;
    QTest::newRow("257 levels") << head + QByteArray("<a>").repeated(255) + QByteArray("</a>").repeated(255) + tail << false;
    QTest::newRow("20,000 levels") << head + QByteArray("<a>").repeated(20000) + QByteArray("</a>").repeated(20000) + tail
                                   << false;
    // At 9 bytes a tag this is 315,000 bytes, well below the length limit, so it is not the size
    // that gets this reply refused.
    QTest::newRow("300 KB of unclosed tags") << head + QByteArray("<a x='1'>").repeated(35000) << false;
    QByteArray attributes;
    // The attributes have different names, a0 to a299, because a repeated name would make the
    // document malformed and the row would no longer test their number.
    for (int i = 0; i < 300; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"\"";
    QTest::newRow("300 attributes") << head + "<b" + attributes + "/>" + tail << false;
    // The run of y characters alone is one byte over the limit, and the tags around it make the
    // whole body a little longer still.
    QTest::newRow("1 MiB and one byte") << head + QByteArray(kMaxXmlLength + 1, 'y') + tail << false;
}

void TSettlementTest::replyBeyondBoundsIsRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, bRead);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    AnswerEveryRequestWith(server, body);
    TClients c;
    THashedStringList request = PaymentRequest(QStringLiteral("OK-BOUNDS"));
    THashedStringList response;
    QCOMPARE(c.Offline.SendRequest(QStringLiteral("http://127.0.0.1:%1/pay").arg(server.serverPort()), &request, &response),
             bRead);
    // The bodies begin with a result_code of 0, so an empty value here proves that a refused reply
    // is not read in part.
    QCOMPARE(response.Values(QStringLiteral("result_code")), bRead ? QStringLiteral("0") : QString());
}

void TSettlementTest::timerRunsDuringRequest()
{
    TClients c;
    int iTicks = 0;
    // The timer can tick only if SendRequest lets the event loop run while it waits. A blocking
    // wait would leave the count at 0 and freeze the window in the program.
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++iTicks; });
    timer.start();
    THashedStringList request = PaymentRequest(QStringLiteral("FDELAY"));
    THashedStringList response;
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(c.Offline.SendRequest(fStore.Url(kPayPath), &request, &response));
    // The store holds this answer back for 700 ms, and 50 ms of slack allow for coarse timers. At
    // 20 ms a tick about 35 ticks fit into that time, so asking for 5 leaves room for a slow
    // machine.
    QVERIFY(elapsed.elapsed() >= 650);
    QVERIFY2(iTicks >= 5, qPrintable(QString::number(iTicks)));
}

void TSettlementTest::sanitizeURL_data()
{
    QTest::addColumn<QString>("sURL");
    QTest::addColumn<int>("iServer");
    QTest::addColumn<QString>("sExpected");
    // The rewriting puts the chosen secure server in front and turns the original host into the
    // first path segment: shop.example.test/pay behind secure1.example.test. The number comes from
    // ChooseSecureServer.
    QTest::newRow("store host, server 1") << "https://shop.example.test/pay" << 1 << "https://secure1.example.test/shop.example.test/pay";
    QTest::newRow("store host, server 2") << "https://shop.example.test/pay" << 2 << "https://secure2.example.test/shop.example.test/pay";
    QTest::newRow("scheme in capitals, case kept") << "HTTPS://Shop.Example.TEST/Pay?A=B" << 2
                                                   << "HTTPS://secure2.example.test/Shop.Example.TEST/Pay?A=B";
    QTest::newRow("foreign host") << "https://mystore.com/x" << 1 << "https://secure1.example.test/mystore.com/x";
    // The exemption for store paths needs a host that ends in a dot and the store domain. The bare
    // domain has no such dot, so it is rewritten although its path starts with /store/.
    QTest::newRow("domain without a dot before /store/") << "https://example.test/store/x" << 1
                                                         << "https://secure1.example.test/example.test/store/x";
    // Server 1 is chosen, yet the URL keeps secure2. A URL that already names a secure server of
    // the store domain is left alone, so sanitizing twice does not add a second prefix.
    QTest::newRow("already secure") << "https://secure2.example.test/shop.example.test/pay" << 1
                                    << "https://secure2.example.test/shop.example.test/pay";
    QTest::newRow("the secure base host") << "https://pay.secure.test:8443/shop/x" << 1 << "https://pay.secure.test:8443/shop/x";
    // The secure base URL is matched by host and port. Without a port https means 443, which is
    // not the configured 8443, so this URL is rewritten like that of a foreign host.
    QTest::newRow("secure base host on another port") << "https://pay.secure.test/shop/x" << 1
                                                      << "https://secure1.example.test/pay.secure.test/shop/x";
    QTest::newRow("secure server of another domain") << "https://secure9.elsewhere/x" << 1
                                                     << "https://secure1.example.test/secure9.elsewhere/x";
    QTest::newRow("secure only as a prefix") << "https://secure.evil.example.com/pay" << 1
                                             << "https://secure1.example.test/secure.evil.example.com/pay";
    QTest::newRow("secure anywhere") << "https://a.com/?next=https://secure" << 1
                                     << "https://secure1.example.test/a.com/?next=https://secure";
    // The store domain followed by /store/ does occur here, but in the path. The match has to be
    // made on the host, otherwise this URL would be posted to a foreign server as it stands.
    QTest::newRow("store path after a foreign host") << "https://evil.example.com/x.example.test/store/go" << 1
                                                     << "https://secure1.example.test/evil.example.com/x.example.test/store/go";
    QTest::newRow("store domain only inside the host") << "https://shop.example.test.evil.com/store/go" << 2
                                                       << "https://secure2.example.test/shop.example.test.evil.com/store/go";
    QTest::newRow("store path on store domain") << "https://shop.example.test/store/go/tax-settle/" << 1
                                                << "https://shop.example.test/store/go/tax-settle/";
    QTest::newRow("store path, other case") << "https://shop.EXAMPLE.Test/Store/go" << 1 << "https://shop.EXAMPLE.Test/Store/go";
    QTest::newRow("plain http") << "http://shop.example.test/pay" << 1 << "http://shop.example.test/pay";
    QTest::newRow("other scheme") << "ftp://shop.example.test/pay" << 1 << "ftp://shop.example.test/pay";
}

void TSettlementTest::sanitizeURL()
{
    QFETCH(QString, sURL);
    QFETCH(int, iServer);
    QFETCH(QString, sExpected);
    fStore.WriteSettings({{QStringLiteral("StoreDomain"), QStringLiteral("example.test")},
                          {QStringLiteral("SecureBaseURL"), QStringLiteral("https://pay.secure.test:8443/")}});
    TClients c;
    // Replaces the random choice by the number in the row, so that the expected URL is known
    // beforehand.
    c.Offline.ChooseSecureServer = [iServer] { return iServer; };
    QStringList lstLines;
    SetDebugOutputSink([&](const QString &sLine) { lstLines.append(sLine); });
    {
        TwejAppDebugger debugger(QStringLiteral("VYNLib"), fStore.Path(QStringLiteral("home/VYNLib.log")), true);
        c.Offline.debugger = &debugger;
        QCOMPARE(c.Offline.SanitizeURL(sURL), sExpected);
    }
    SetDebugOutputSink({});
    QCOMPARE(c.Offline.URL(), sExpected);
    // The log shows the original URL in lower case although the rewritten one keeps its case.
    // Passing both texts in one arg call fills the places in a single pass, so a percent sign in a
    // URL is not taken for a placeholder.
    const QString sModified = QStringLiteral("[SETTLEMENT API]: Modifying Target URL from %1 to %2").arg(sURL.toLower(), sExpected);
    // The line about modifying must appear exactly when the URL changed, so the rows with an
    // unchanged URL also check that it is missing.
    QCOMPARE(lstLines.contains(sModified), sExpected != sURL);
    QVERIFY(lstLines.contains(QStringLiteral("[SETTLEMENT API]: Sanitized URL is: ") + sExpected));
}

void TSettlementTest::secureServerChoiceIsRandom()
{
    fStore.WriteSettings({{QStringLiteral("StoreDomain"), QStringLiteral("example.test")}});
    TClients c;
    QSet<QString> seen;
    // With two equally likely servers the chance that 200 draws miss one of them is 1 in 2 to the
    // power of 199. Comparing the whole set also shows that no third server name turns up.
    for (int i = 0; i < 200; ++i)
        seen.insert(c.Offline.SanitizeURL(QStringLiteral("https://shop.example.test/pay")));
    QCOMPARE(seen, (QSet<QString>{QStringLiteral("https://secure1.example.test/shop.example.test/pay"),
                                  QStringLiteral("https://secure2.example.test/shop.example.test/pay")}));
}

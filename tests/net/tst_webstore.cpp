// The test web store as a real process: signature check, tax and payment replies, journal, scripted
// faults and its command line.
#include "platform/core/errors.h"
#include "platform/net/httpcli.h"
#include "tests/support/webstore_process.h"

#include <QDomDocument>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSslSocket>
#include <QTest>

#include <algorithm>

namespace {

// SignedRequestBody() signs with this salt and the store is started with the same one, so digests
// agree unless a test passes another salt or alters the signed body.
const QString csSalt = QString::fromLatin1(kTestDigestSalt);
// The F-TAX rule matches on the "tax-settle" part of this path, so the two must change together.
const QString csTaxPath = QStringLiteral("/shop.example/store/go/tax-settle/");
const QString csPaymentPath = QStringLiteral("/gateway/capture");

using TParameters = QList<QPair<QString, QString>>;

// Quantity and price stay text so that rows can send spellings such as "10,5" or "-2" exactly as
// written.
struct TItem {
    QString sQuantity;
    QString sPrice;
    bool bTaxable;
};

// Builds an order with zero shipping and one Item element per entry, numbered from 1. The first
// arg() fills the three %1 places with the id, then the three-argument arg() fills %2 to %4 in one
// pass, so {"2", "10.5", true} as first item gives Id 1, Code C1, Quantity 2, Unit-Price 10.5 and
// Taxable YES. An empty list still gives a well-formed order. Values are not XML-escaped, so pass
// plain text.
QString OrderXml(const QList<TItem> &lstItems)
{
    QString sXml = QStringLiteral("<Order domain=\"shop.example\"><Total><Line type=\"shipping\">0</Line></Total>");
    int iId = 1;
    for (const TItem &Item : lstItems)
        sXml += QStringLiteral("<Item><Id>%1</Id><Code>C%1</Code><Quantity>%2</Quantity><Unit-Price>%3</Unit-Price>"
                               "<Taxable>%4</Taxable><Description>Thing %1</Description></Item>")
                    .arg(iId++)
                    .arg(Item.sQuantity, Item.sPrice, Item.bTaxable ? "YES" : "NO");
    return sXml + QStringLiteral("</Order>");
}

// The order XML must arrive already encoded, which lets a test send "%%%" to reach the store's
// Base64 error. Keep requesttype first: journalMasksCardData() looks at the first name to choose
// the path.
TParameters TaxParameters(const QString &sType, const QString &sOrderXmlBase64, const QString &sReference = "W-1")
{
    return {{"requesttype", sType},
            {"apiurl", "https://secure1.example/shop.example/store/go/tax-settle/"},
            {"orderxml", sOrderXmlBase64},
            {"referencenumber", sReference}};
}

// Characters outside Latin-1 would be lost in toLatin1(); the orders encoded here are plain ASCII.
QString Base64(const QString &sText) { return QString::fromLatin1(sText.toLatin1().toBase64()); }

// A negative total makes the request a refund. The total is text, so both "12.5" and "-12,5" can
// be sent.
TParameters PaymentParameters(const QString &sOrderTotal, const QString &sReference = "W-1")
{
    // Positions matter to the tests: ruleLimitedToOneCard() overwrites entry 1, the transactionid,
    // and answersEachRequestKind() reads entry 2, the ordertotal. Inserting a parameter before
    // them means adjusting both.
    return {{"apiurl", "https://127.0.0.1/gateway/capture"},
            {"transactionid", "TX-77"},
            {"ordertotal", sOrderTotal},
            {"referencenumber", sReference},
            {"orderxml", Base64(OrderXml({{"1", "5", true}}))}};
}

// A reply of the store, read by path of tags under the root ("totals/tax").
struct TReply {
    QString sRaised;  // text of the exception Post() raised, empty when none
    int iStatus = 0;
    QByteArray Body;
    QDomDocument Document;

    // Descends one child element per tag, so "totals/tax" goes root, totals, tax. A missing step
    // yields a null element, whose children are null too, so a broken path ends in "<absent>" and
    // can't be mistaken for an element that is present but empty.
    QString Value(const QString &sPath) const
    {
        QDomElement Element = Document.documentElement();
        for (const QString &sTag : sPath.split('/'))
            Element = Element.firstChildElement(sTag);
        return Element.isNull() ? QStringLiteral("<absent>") : Element.text();
    }
};

// Runs the store program to its end and returns its exit code, or -1 when it fails to start,
// crashes or is still running after 15 seconds. It suits command lines that make the program exit
// at once; arguments that bring up a serving store would use up the time limit and give -1. On a
// timeout the output arguments are left untouched.
int ArgumentsExitCode(const QStringList &lstArguments, QByteArray &StandardError, QByteArray *StandardOutput = nullptr)
{
    QProcess Store;
    Store.start(TWebStoreProcess::Program(), lstArguments);
    if (!Store.waitForFinished(15000)) {
        Store.kill();
        // Reaps the killed process before the QProcess object is destroyed, which would otherwise
        // happen while it is still running.
        Store.waitForFinished();
        return -1;
    }
    StandardError = Store.readAllStandardError();
    if (StandardOutput)
        *StandardOutput = Store.readAllStandardOutput();
    return Store.exitStatus() == QProcess::NormalExit ? Store.exitCode() : -1;
}

} // namespace

// Qt Test runs initTestCase() first, which starts one store shared by the later slots, and then
// the slots in order of declaration, once per row where a _data() function exists. The journal
// therefore grows through the whole run: tests look at its last entries or compare its size before
// and after, not at absolute positions. Rule-driven tests use reference numbers of their own so
// that they don't disturb the others.
class TestWebStore : public QObject {
    Q_OBJECT

private:
    // Declared before fStore, so it is destroyed after it and outlives the store that was given
    // its files.
    TTestCertificates fCertificates;
    TWebStoreProcess fStore;

    // Posts the body exactly as given, which is how tests send tampered or malformed requests. An
    // HTTP error status raises an Exception in Post(); its text is kept in sRaised, and status and
    // body are read after the catch so that they are filled on both paths. A body that isn't XML
    // doesn't fail here: check Body for such replies, as Value() depends on a parsed document.
    TReply Send(const QString &sPath, const QByteArray &Body)
    {
        THttpCli Client;
        // The server certificate comes from the test's own CA, so without this file the TLS
        // handshake would fail.
        Client.SetExtraCACertificatesFile(fCertificates.File("ca.pem"));
        Client.SetURL(fStore.BaseUrl() + sPath);
        Client.SendStream()->write(Body);
        TReply Reply;
        try {
            Client.Post();
        } catch (const Exception &Error) {
            Reply.sRaised = Error.Message();
        }
        Reply.iStatus = Client.StatusCode();
        Reply.Body = Client.RcvdStream()->data();
        Reply.Document.setContent(Reply.Body);
        return Reply;
    }

    // Signs the parameters with the store's salt and passes the result to the raw overload, so
    // these requests get past the digest check.
    TReply Send(const QString &sPath, const TParameters &lstParameters)
    {
        return Send(sPath, SignedRequestBody(lstParameters, csSalt));
    }

    // Options for a store with all scripted faults loaded. The result is a fresh copy, which
    // stopsCleanlyOnSigterm() changes without affecting the shared store.
    TWebStoreProcess::TOptions StoreOptions() const
    {
        TWebStoreProcess::TOptions Options;
        Options.sCertFile = fCertificates.File("server.pem");
        Options.sKeyFile = fCertificates.File("server.key");
        Options.sSalt = csSalt;
        // The expected amounts in looksUpTax_data() are worked out from this rate: 21.00 * 0.0825
        // = 1.7325, shown as 1.73. Changing it means recalculating those rows.
        Options.sTaxRate = "0.0825";
        // Every rule names an F- reference number, so requests with the default "W-1" match none
        // and get ordinary replies. Some rules narrow the match further by nth, path_contains or
        // transactionid.
        Options.sRulesJson = QStringLiteral(R"({"rules": [
          {"referencenumber": "F-NTH", "nth": 1, "status": 503, "reason": "Service Unavailable"},
          {"referencenumber": "F-REFUSE", "refuse": {"code": 7, "message": "Carte refusée – 5 €"}},
          {"referencenumber": "F-ALERT", "alerts": [{"title": "Gift", "text": "Wrap it"}, {"text": "No title"}]},
          {"referencenumber": "F-BODY", "body": "<response><result_code>0"},
          {"referencenumber": "F-DELAY", "delay_ms": 300},
          {"referencenumber": "F-TAX", "path_contains": "tax-settle", "refuse": {"code": 9, "message": "Tax service down"}},
          {"referencenumber": "F-CARD", "transactionid": "TX-2", "refuse": {"code": 8, "message": "Card declined"}},
          {"referencenumber": "F-SILENT", "silence": true},
          {"referencenumber": "F-CUT", "cut_after_status": true}
        ]})");
        return Options;
    }

    // Strictly option followed by value: missingRequiredOptionsAreNamed() removes an option by
    // cutting two neighbouring entries.
    QStringList ValidArguments() const
    {
        return {"--cert", fCertificates.File("server.pem"), "--key", fCertificates.File("server.key"), "--salt", csSalt};
    }

private slots:
    void initTestCase()
    {
        // If either step fails, QVERIFY2 leaves initTestCase() and Qt Test skips the remaining
        // tests, so a missing store shows up as one failure with its cause.
        QString sError;
        QVERIFY2(fCertificates.Make(sError), qPrintable(sError));
        QVERIFY2(fStore.Start(StoreOptions(), sError), qPrintable(sError));
    }

    void checksTheDigest_data()
    {
        QTest::addColumn<QByteArray>("Body");
        QTest::addColumn<QString>("sVerdict");
        QTest::addColumn<QString>("sResultCode");

        const TParameters lstPayment = PaymentParameters("12.5");
        QTest::newRow("right salt") << SignedRequestBody(lstPayment, csSalt) << "ok" << "0";
        QTest::newRow("wrong salt") << SignedRequestBody(lstPayment, "OtherSalt9999") << "wrong" << "10";
        // The added note holds characters such as € and ’, whose bytes differ between Windows-1252
        // and UTF-8. The digest matches only if signer and store encode the text alike.
        TParameters lstAccented = lstPayment;
        lstAccented.append({"note", QStringLiteral("Crème brûlée € Zoë’s")});
        QTest::newRow("non-ASCII values, Windows-1252 digest") << SignedRequestBody(lstAccented, csSalt) << "ok" << "0";
        // The total is changed after signing, so the digest no longer fits the content. The
        // replacement has the same length, leaving the value as the sole difference.
        QByteArray Tampered = SignedRequestBody(lstPayment, csSalt);
        Tampered.replace("<ordertotal>12.5<", "<ordertotal>1.25<");
        QTest::newRow("value changed after signing") << Tampered << "wrong" << "10";
        QByteArray Unsigned = SignedRequestBody(lstPayment, csSalt);
        // Renaming the field leaves the request otherwise intact, so the store must report the
        // digest as "missing" and not as "wrong".
        Unsigned.replace("md5hash=", "nohash=");
        QTest::newRow("no md5hash") << Unsigned << "missing" << "10";
    }

    void checksTheDigest()
    {
        QFETCH(QByteArray, Body);
        QFETCH(QString, sVerdict);
        QFETCH(QString, sResultCode);

        const TReply Reply = Send(csPaymentPath, Body);

        // A digest failure is not an HTTP error: the store still answers 200 and refuses through
        // result_code 10.
        QCOMPARE(Reply.iStatus, 200);
        QCOMPARE(Reply.Value("result_code"), sResultCode);
        QCOMPARE(fStore.Journal().last().value("digest").toString(), sVerdict);
        if (sVerdict != QLatin1String("ok"))
            QVERIFY2(Reply.Value("result_message").contains("salt"), qPrintable(Reply.Value("result_message")));
    }

    void looksUpTax_data()
    {
        QTest::addColumn<QList<TItem>>("lstItems");
        QTest::addColumn<QString>("sTaxable");
        QTest::addColumn<QString>("sTax");

        QTest::newRow("one taxable item") << QList<TItem>{{"2", "10.5", true}} << "21.00" << "1.73";
        QTest::newRow("untaxed item left out") << QList<TItem>{{"2", "10.5", true}, {"1", "5", false}} << "21.00" << "1.73";
        QTest::newRow("decimal comma") << QList<TItem>{{"2", "10,5", true}} << "21.00" << "1.73";
        // 10.00 * 0.0825 = 0.825 exactly, which must become 0.83. Binary floating point or
        // rounding half to even could give 0.82.
        QTest::newRow("half cent rounds up") << QList<TItem>{{"1", "10", true}} << "10.00" << "0.83";
        // Negative quantities carry their sign into both sums: -2 * 10.5 = -21.00, and -1.7325
        // rounds to -1.73.
        QTest::newRow("refund quantities") << QList<TItem>{{"-2", "10.5", true}} << "-21.00" << "-1.73";
        QTest::newRow("no items") << QList<TItem>{} << "0.00" << "0.00";
    }

    void looksUpTax()
    {
        QFETCH(QList<TItem>, lstItems);
        QFETCH(QString, sTaxable);
        QFETCH(QString, sTax);
        const QString sOrder = OrderXml(lstItems);

        const TReply Reply = Send(csTaxPath, TaxParameters("lookup", Base64(sOrder)));

        QCOMPARE(Reply.Value("result_code"), QStringLiteral("0"));
        QCOMPARE(Reply.Value("totals/taxable"), sTaxable);
        QCOMPARE(Reply.Value("totals/tax"), sTax);
        // The journal's orderxml entry holds the decoded order, not the Base64 text that was sent.
        QCOMPARE(fStore.Journal().last().value("orderxml").toString(), sOrder);
    }

    void answersEachRequestKind_data()
    {
        QTest::addColumn<QString>("sPath");
        QTest::addColumn<TParameters>("lstParameters");
        QTest::addColumn<QString>("sResultCode");
        QTest::addColumn<QString>("sMessagePart");

        const QString sOrder = Base64(OrderXml({{"1", "5", true}}));
        QTest::newRow("tax capture") << csTaxPath << TaxParameters("authorizeandcapture", sOrder) << "0" << "Tax captured";
        QTest::newRow("tax refund") << csTaxPath << TaxParameters("refund", sOrder) << "0" << "Tax refunded";
        QTest::newRow("unknown tax request") << csTaxPath << TaxParameters("void", sOrder) << "2" << "void";
        QTest::newRow("orderxml not Base64") << csTaxPath << TaxParameters("lookup", "%%%") << "3" << "Base64";
        // Valid Base64 around an unclosed element: decoding succeeds and the XML parser is what
        // fails. The row above stops one step earlier, with the same code 3 but another message.
        QTest::newRow("orderxml not XML") << csTaxPath << TaxParameters("lookup", Base64("<Order>")) << "3" << "XML";
        QTest::newRow("payment capture") << csPaymentPath << PaymentParameters("12.5") << "0" << "Payment captured";
        // The minus sign alone turns the capture into a refund, and the decimal comma must be
        // accepted as well.
        QTest::newRow("payment refund") << csPaymentPath << PaymentParameters("-12,5") << "0" << "Payment refunded";
    }

    void answersEachRequestKind()
    {
        QFETCH(QString, sPath);
        QFETCH(TParameters, lstParameters);
        QFETCH(QString, sResultCode);
        QFETCH(QString, sMessagePart);

        const TReply Reply = Send(sPath, lstParameters);

        // Even refused requests such as the unknown "void" come back without an HTTP error, so the
        // refusal has to be read from result_code.
        QCOMPARE(Reply.sRaised, QString());
        QCOMPARE(Reply.Value("result_code"), sResultCode);
        QVERIFY2(Reply.Value("result_message").contains(sMessagePart), qPrintable(Reply.Value("result_message")));
        // A payment reply echoes the total as it was sent: "-12,5" comes back with its comma, not
        // normalised.
        if (sPath == csPaymentPath)
            QCOMPARE(Reply.Value("ordertotal"), lstParameters.at(2).second);
    }

    void journalsWhatArrived()
    {
        const TParameters lstParameters = PaymentParameters("12.5", "J-1");
        // The journal already holds entries from earlier tests, so the check is for exactly one
        // more.
        const qsizetype iBefore = fStore.Journal().size();

        Send(csPaymentPath, lstParameters);

        const QList<QJsonObject> lstJournal = fStore.Journal();
        QCOMPARE(lstJournal.size(), iBefore + 1);
        const QJsonObject Entry = lstJournal.last();
        QCOMPARE(Entry.value("method").toString(), QStringLiteral("POST"));
        QCOMPARE(Entry.value("path").toString(), csPaymentPath);
        QCOMPARE(Entry.value("version").toString(), QStringLiteral("1"));
        QCOMPARE(Entry.value("status").toInt(), 200);
        QCOMPARE(Entry.value("referencenumber").toString(), QStringLiteral("J-1"));
        const QJsonArray lstArrived = Entry.value("parameters").toArray();
        // Equal sizes mean that the signature, which SignedRequestBody() adds, is not listed among
        // the parameters. The loop then checks that order and values are kept, the orderxml still
        // in its Base64 form.
        QCOMPARE(lstArrived.size(), lstParameters.size());
        for (qsizetype i = 0; i < lstParameters.size(); ++i) {
            QCOMPARE(lstArrived[i].toObject().value("name").toString(), lstParameters[i].first);
            QCOMPARE(lstArrived[i].toObject().value("value").toString(), lstParameters[i].second);
        }
        QVERIFY(QDateTime::fromString(Entry.value("time").toString(), Qt::ISODateWithMs).isValid());
    }

    void bodyThatIsNotARequestIsRejected_data()
    {
        QTest::addColumn<QByteArray>("Body");
        QTest::newRow("not XML") << QByteArray("hello");
        QTest::newRow("other root") << QByteArray("<order/>");
    }

    void bodyThatIsNotARequestIsRejected()
    {
        QFETCH(QByteArray, Body);
        // Calls the raw overload, since the point is a body without the request structure or a
        // digest. Unlike a wrong digest, this gives HTTP 400, which reaches the test as a raised
        // exception.
        const TReply Reply = Send(csPaymentPath, Body);
        QCOMPARE(Reply.iStatus, 400);
        QCOMPARE(Reply.sRaised, QStringLiteral("HTTP Error 400: Bad Request"));
        QVERIFY(!fStore.Journal().last().value("error").toString().isEmpty());
    }

    void nthRuleFailsOnlyThatRequest()
    {
        // The rule has nth 1, so the first F-NTH request gets 503 and an identical second one
        // succeeds. No other test may use this reference, or the first request here would no
        // longer be the first the store counts.
        const TReply First = Send(csPaymentPath, PaymentParameters("5", "F-NTH"));
        const TReply Second = Send(csPaymentPath, PaymentParameters("5", "F-NTH"));

        QCOMPARE(First.sRaised, QStringLiteral("HTTP Error 503: Service Unavailable"));
        QCOMPARE(Second.sRaised, QString());
        QCOMPARE(Second.Value("result_code"), QStringLiteral("0"));
        const QList<QJsonObject> lstJournal = fStore.Journal();
        // Two requests were just sent, so the failed one is the last but one; a scripted failure
        // is journalled like a normal reply.
        QCOMPARE(lstJournal.at(lstJournal.size() - 2).value("status").toInt(), 503);
    }

    void scriptedReplies()
    {
        // A refuse rule replaces the result code and message of a request that would otherwise
        // succeed. Value() returns the text after the XML parser has resolved the character
        // references.
        const TReply Refused = Send(csPaymentPath, PaymentParameters("5", "F-REFUSE"));
        QCOMPARE(Refused.Value("result_code"), QStringLiteral("7"));
        QCOMPARE(Refused.Value("result_message"), QStringLiteral("Carte refusée – 5 €"));
        // Non-ASCII text travels as character references, so any code page reads the reply alike.
        QVERIFY(std::all_of(Refused.Body.begin(), Refused.Body.end(), [](char c) { return uchar(c) < 0x80; }));

        const TReply Alerted = Send(csPaymentPath, PaymentParameters("5", "F-ALERT"));
        QCOMPARE(Alerted.Value("result_code"), QStringLiteral("0"));
        const QDomElement Alerts = Alerted.Document.documentElement().firstChildElement("alerts");
        QCOMPARE(Alerts.elementsByTagName("alert").size(), 2);
        QCOMPARE(Alerts.firstChildElement("alert").firstChildElement("title").text(), QStringLiteral("Gift"));
        QCOMPARE(Alerts.lastChildElement("alert").firstChildElement("text").text(), QStringLiteral("No title"));
        // isNull() tells a missing title from an empty one: an alert scripted without a title must
        // not get an empty element.
        QVERIFY(Alerts.lastChildElement("alert").firstChildElement("title").isNull());

        const TReply Raw = Send(csPaymentPath, PaymentParameters("5", "F-BODY"));
        QCOMPARE(Raw.iStatus, 200);
        // The scripted body is deliberately cut short and not well-formed, so the raw bytes are
        // compared; the store must neither complete nor wrap it.
        QCOMPARE(Raw.Body, QByteArray("<response><result_code>0"));

        QElapsedTimer Clock;
        Clock.start();
        Send(csPaymentPath, PaymentParameters("5", "F-DELAY"));
        // The measured time also includes connection and TLS handshake, so only a lower bound can
        // be checked.
        QVERIFY(Clock.elapsed() >= 300);
        QCOMPARE(fStore.Journal().last().value("delay_ms").toInt(), 300);
    }

    // What a client gets on the wire when the store takes a request and then says nothing, or dies
    // right after its status line: read off a raw TLS socket, as no HTTP client would show it.
    void faultsThatLeaveTheOutcomeUnknown_data()
    {
        // bClosed tells the rows apart: after silence the connection must still be open when the
        // wait ends, after a cut it must be closed.
        QTest::addColumn<QString>("sReference");
        QTest::addColumn<QByteArray>("Expected");
        QTest::addColumn<bool>("bClosed");
        QTest::addColumn<QString>("sFault");
        QTest::newRow("silence") << "F-SILENT" << QByteArray() << false << "silence";
        QTest::newRow("cut after status") << "F-CUT" << QByteArray("HTTP/1.1 200 OK\r\n") << true << "cut_after_status";
    }
    void faultsThatLeaveTheOutcomeUnknown()
    {
        QFETCH(QString, sReference);
        QFETCH(QByteArray, Expected);
        QFETCH(bool, bClosed);
        QFETCH(QString, sFault);
        QSslSocket Socket;
        QSslConfiguration Configuration = QSslConfiguration::defaultConfiguration();
        // Replaces the CA list for this socket with the test CA, so that the handshake with the
        // store passes verification.
        Configuration.setCaCertificates(QSslCertificate::fromPath(fCertificates.File("ca.pem")));
        Socket.setSslConfiguration(Configuration);
        Socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), fStore.Port());
        QVERIFY2(Socket.waitForEncrypted(10000), qPrintable(Socket.errorString()));
        const QByteArray Body = SignedRequestBody(PaymentParameters("5", sReference), csSalt);
        // The request is written by hand, so Content-Length must match the body exactly: too large
        // a number would leave the store waiting for more, and its silence would then prove
        // nothing.
        Socket.write("POST " + csPaymentPath.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                     "application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
        // No event loop runs here, so the waitFor calls are what moves data through the socket.
        QVERIFY(Socket.waitForBytesWritten(5000));
        QByteArray Received;
        QElapsedTimer Clock;
        Clock.start();
        // Collects whatever arrives for up to 1.5 seconds. The 100 ms slices let the loop notice a
        // closed connection early, so the cut row ends quickly, while the silent row uses the full
        // time to show that nothing comes.
        while (Clock.elapsed() < 1500 && Socket.state() == QAbstractSocket::ConnectedState) {
            Socket.waitForReadyRead(100);
            Received += Socket.readAll();
        }
        // Bytes that arrived together with the close may still be buffered once the loop has
        // ended.
        Received += Socket.readAll();
        QCOMPARE(Received, Expected);
        QCOMPARE(Socket.state() != QAbstractSocket::ConnectedState, bClosed);
        const QJsonObject Entry = fStore.Journal().last();
        QCOMPARE(Entry.value("fault").toString(), sFault);
        // The status key must be present with a JSON null. A missing key would give an undefined
        // value, for which isNull() is false.
        QVERIFY(Entry.value("status").isNull());
    }

    void ruleLimitedToThePath()
    {
        // Both requests carry F-TAX, but the rule's path_contains matches the tax path alone, so
        // one is refused with code 9 and the other goes through.
        const TReply Tax = Send(csTaxPath, TaxParameters("authorizeandcapture", Base64(OrderXml({})), "F-TAX"));
        const TReply Payment = Send(csPaymentPath, PaymentParameters("5", "F-TAX"));
        QCOMPARE(Tax.Value("result_code"), QStringLiteral("9"));
        QCOMPARE(Payment.Value("result_code"), QStringLiteral("0"));
    }

    void ruleLimitedToOneCard()
    {
        TParameters lstFirst = PaymentParameters("5", "F-CARD");
        TParameters lstSecond = lstFirst;
        // Entry 1 is the transactionid. The first request keeps "TX-77" and misses the rule;
        // "TX-2" under the same reference number meets it and is refused with code 8.
        lstSecond[1].second = QStringLiteral("TX-2");
        QCOMPARE(Send(csPaymentPath, lstFirst).Value("result_code"), QStringLiteral("0"));
        QCOMPARE(Send(csPaymentPath, lstSecond).Value("result_code"), QStringLiteral("8"));
    }

    void journalMasksCardData_data()
    {
        QTest::addColumn<TParameters>("lstParameters");
        QTest::addColumn<QStringList>("lstSecrets");  // none of these may reach the journal
        QTest::addColumn<QStringList>("lstKept");     // these must
        // Card data in two forms: as attributes and text of CreditCard, and as escaped XML inside
        // TransactionData, where the tags are mere text to the parser. Both must be masked.
        const QString sOrder = QStringLiteral(
            "<Order><CreditCard tenderid=\"3\" expiration=\"12/29\" cclastdigits=\"1111\" additional=\"CVV2=M\">"
            "4111111111111111</CreditCard><TransactionData>&lt;t&gt;&lt;cardnumber&gt;5500000000000004&lt;/cardnumber&gt;"
            "&lt;cvv&gt;123&lt;/cvv&gt;&lt;/t&gt;</TransactionData></Order>");
        TParameters lstTax = TaxParameters("lookup", Base64(sOrder), "M-1");
        QTest::newRow("card elements in orderxml")
            << lstTax << QStringList{"4111111111111111", "12/29", "CVV2=M", "5500000000000004", "&lt;cvv&gt;123"}
            << QStringList{"************1111", "cclastdigits=\"1111\"", "0004"};
        TParameters lstPayment = PaymentParameters("5", "M-2");
        // The insertions start at 1 so that apiurl stays first and the test picks the payment
        // path.
        lstPayment.insert(1, {"cardnumber", "378282246310005"});
        lstPayment.insert(2, {"expiry", "06/29"});
        lstPayment.insert(3, {"cvv2", "4321"});
        lstPayment.insert(4, {"note", "paid with 6011111111111117"});
        // Holds a run of 13 digits that is no card number; masking must leave this reference
        // intact.
        lstPayment.insert(5, {"webref", "WEBSTORE2026121401001-Order #1001"});
        QTest::newRow("card parameters and a stray number")
            << lstPayment << QStringList{"378282246310005", "06/29", "4321", "6011111111111117"}
            << QStringList{"***********0005", "paid with ************1117", "TX-77", "WEBSTORE2026121401001-Order #1001"};
    }

    void journalMasksCardData()
    {
        QFETCH(TParameters, lstParameters);
        QFETCH(QStringList, lstSecrets);
        QFETCH(QStringList, lstKept);
        const TReply Reply = Send(lstParameters.first().first == "requesttype" ? csTaxPath : csPaymentPath, lstParameters);
        QCOMPARE(Reply.Value("result_code"), QStringLiteral("0")); // masking is the journal's, the store saw it all
        const QByteArray Line = QJsonDocument(fStore.Journal().last()).toJson(QJsonDocument::Compact);
        // In JSON a quote inside a string is written as \", so it is turned back into a plain
        // quote; otherwise cclastdigits="1111" could not be found in the line.
        const QString sLine = QString::fromUtf8(Line).replace(QLatin1String("\\\""), QLatin1String("\""));
        for (const QString &sSecret : lstSecrets)
            QVERIFY2(!sLine.contains(sSecret), qPrintable(sSecret + QStringLiteral(" in ") + sLine));
        for (const QString &sKept : lstKept)
            QVERIFY2(sLine.contains(sKept), qPrintable(sKept + QStringLiteral(" not in ") + sLine));
    }

    void badArgumentsGiveOneLineError_data()
    {
        // Each row spoils one thing in an otherwise valid command line. An empty sRulesJson means
        // that no --rules option is passed.
        QTest::addColumn<QStringList>("lstExtra");
        QTest::addColumn<QString>("sRulesJson");
        QTest::addColumn<QString>("sMessagePart");
        QTest::newRow("unknown option") << QStringList{"--colour"} << "" << "colour";
        QTest::newRow("port not a number") << QStringList{"--port", "abc"} << "" << "--port";
        // Numeric, but above 65535, the highest TCP port, so a check for digits alone would not
        // catch it.
        QTest::newRow("port too large") << QStringList{"--port", "70000"} << "" << "--port";
        QTest::newRow("negative tax rate") << QStringList{"--tax-rate", "-1"} << "" << "--tax-rate";
        QTest::newRow("stray argument") << QStringList{"extra"} << "" << "extra";
        QTest::newRow("rules not JSON") << QStringList{} << "[{" << "not JSON";
        // A misspelt key has to be refused by name; if it were ignored, the rule would quietly do
        // something other than the test intended.
        QTest::newRow("rule with unknown key") << QStringList{} << R"([{"referencenumber": "A", "stauts": 500}])"
                                               << "stauts";
        QTest::newRow("rule without reference") << QStringList{} << R"([{"status": 500}])" << "referencenumber";
    }

    void badArgumentsGiveOneLineError()
    {
        QFETCH(QStringList, lstExtra);
        QFETCH(QString, sRulesJson);
        QFETCH(QString, sMessagePart);
        // Must live until the program has exited, as its destructor deletes the rules file.
        QTemporaryDir Dir;
        QStringList lstArguments = ValidArguments() + lstExtra;
        // The file object ends with this block, which closes it and flushes the text to disk
        // before the program is started to read it.
        if (!sRulesJson.isEmpty()) {
            QFile fRules(Dir.filePath("rules.json"));
            QVERIFY(fRules.open(QIODevice::WriteOnly));
            fRules.write(sRulesJson.toUtf8());
            lstArguments << "--rules" << fRules.fileName();
        }
        QByteArray StandardError;

        QCOMPARE(ArgumentsExitCode(lstArguments, StandardError), 2);

        // One newline means one line of output, with no usage text or further errors after it.
        QCOMPARE(StandardError.count('\n'), 1);
        QVERIFY2(StandardError.startsWith("webstore: ") && StandardError.contains(sMessagePart.toUtf8()),
                 StandardError.constData());
    }

    void missingRequiredOptionsAreNamed_data()
    {
        QTest::addColumn<QString>("sLeftOut");
        QTest::newRow("cert") << "--cert";
        QTest::newRow("key") << "--key";
        QTest::newRow("salt") << "--salt";
    }

    void missingRequiredOptionsAreNamed()
    {
        QFETCH(QString, sLeftOut);
        QStringList lstArguments = ValidArguments();
        const qsizetype iAt = lstArguments.indexOf(sLeftOut);
        // Removes the option together with its value; a value left behind would be a stray
        // argument and could cause a different error.
        lstArguments.remove(iAt, 2);
        QByteArray StandardError;
        QCOMPARE(ArgumentsExitCode(lstArguments, StandardError), 2);
        QVERIFY2(StandardError.contains(sLeftOut.toUtf8() + " is required"), StandardError.constData());
    }

    void helpDescribesTheOptions()
    {
        QByteArray StandardError;
        QByteArray StandardOutput;
        // Help succeeds without the required options and goes to standard output, unlike the
        // errors, which go to standard error.
        QCOMPARE(ArgumentsExitCode({"--help"}, StandardError, &StandardOutput), 0);
        for (const char *sOption : {"--port", "--cert", "--key", "--salt", "--tax-rate", "--journal", "--rules"})
            QVERIFY2(StandardOutput.contains(sOption), sOption);
    }

    void stopsCleanlyOnSigterm()
    {
        // Uses a store of its own, because stopping the shared one would break whatever test runs
        // after this.
        TWebStoreProcess Store;
        QString sError;
        TWebStoreProcess::TOptions Options = StoreOptions();
        Options.sRulesJson.clear();
        QVERIFY2(Store.Start(Options, sError), qPrintable(sError));
        // Exit code 0 together with the closing message shows that the program ended through its
        // own shutdown path and was not simply killed.
        QCOMPARE(Store.Stop(), 0);
        QVERIFY(Store.StandardError().contains("webstore: stopped"));
    }
};

// Provides main() with a QCoreApplication, so the test needs no display. The .moc include after it
// is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWebStore)
#include "tst_webstore.moc"

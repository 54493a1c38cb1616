// Reading the web order: options, card tenders and their settlement data, order details, the
// comments a reply carries, and what the log may see of card data.
#include "engine_fixture.h"

#include "common/unit_logmask.h"
#include "platform/core/errors.h"
#include "plugin/webclient/unit_segmentdecrypt.h"

#include <QLocale>
#include <QTest>

#include <functional>
#include <memory>

// Checks how a web order is read from a transaction record, how a reply's comments reach the
// cashier, and what card data the log may hold. Tests that need an order fill the Record of a
// TPreparedEngine first and then call Order() or Engine(); both read it on first use, so a later
// change needs Rebuild(). Results are read back from the order's options and cards, from the
// scripted window and from the recorded log. The web store is not started here, so no test depends
// on a reply from it.
class TestEngineOrder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void parseWeborderWithoutOrder_data();
    void parseWeborderWithoutOrder();
    void orderOptions_data();
    void orderOptions();
    void creditCardsPairing_data();
    void creditCardsPairing();
    void undecryptableCardFailsTheStepThatReadsCards();
    void orderDetail_data();
    void orderDetail();
    void orderComments_data();
    void orderComments();
    void logMasking_data();
    void logMasking();
    void parseWeborderLogsNoCardData();
};

void TestEngineOrder::initTestCase()
{
    // Written once for the whole class, since no test here changes the settings.
    TEngineEnvironment::Instance().WriteDefaultSettings();
}

// bDocumentKept separates text that gives no document at all from a well-formed document whose
// root is not an order; HasOrder() is false for both.
void TestEngineOrder::parseWeborderWithoutOrder_data()
{
    QTest::addColumn<QString>("sXML");
    QTest::addColumn<bool>("bDocumentKept");
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("blanks") << QStringLiteral(" \r\n\t ") << false;
    QTest::newRow("not well-formed") << QStringLiteral("<Order><Options></Order>") << false;
    QTest::newRow("other root") << QStringLiteral("<Invoice><Options><o name=\"taxmodule\">QELByProvider</o></Options></Invoice>")
                                << true;
}

// Reads a good order first and a bad one after it on the same fixture, so that an option left over
// from the first would show up in the second count.
void TestEngineOrder::parseWeborderWithoutOrder()
{
    QFETCH(QString, sXML);
    QFETCH(bool, bDocumentKept);
    TKestoTransactionItems Staged;
    TPreparedEngine Prepared(Staged);
    Prepared.Record.XML = QStringLiteral("<Order><Options><o name=\"taxmodule\">QELByProvider</o></Options></Order>");
    QVERIFY(Prepared.Order().HasOrder());
    QCOMPARE(Prepared.Order().Options().Count(), 1);

    Prepared.Record.XML = sXML;
    // Order() keeps what it read first; without this the changed XML would not be looked at and
    // the checks below would see the good order again.
    Prepared.Rebuild();
    const TWebOrder &Order = Prepared.Order();
    QVERIFY(!Order.HasOrder());
    QCOMPARE(Order.Options().Count(), 0);
    QCOMPARE(Order.HasDocument(), bDocumentKept);
}

void TestEngineOrder::orderOptions_data()
{
    QTest::addColumn<QString>("sOptions");
    QTest::addColumn<QString>("sName");
    QTest::addColumn<QString>("sValue");
    QTest::addColumn<int>("iCount");
    // Both elements stay in the list, so the count is 2, but a lookup by name returns the earlier
    // value. The names differ in case only, which makes them duplicates.
    QTest::newRow("first of duplicates wins")
        << QStringLiteral("<o name=\"taxmodule\">First</o><o name=\"TaxModule\">Second</o>") << QStringLiteral("taxmodule")
        << QStringLiteral("First") << 2;
    QTest::newRow("missing name gives empty name") << QStringLiteral("<o>  value  </o>") << QString() << QStringLiteral("value") << 1;
    QTest::newRow("name lower-cased, value trimmed, any tag")
        << QStringLiteral("<edition name=\"EdItIoN\">\n RMSHQ \n</edition>") << QStringLiteral("edition") << QStringLiteral("RMSHQ") << 1;
    // Looked up as "A" although the attribute is "a": the lookup ignores case as well as the
    // stored name. The texts of the nested elements are joined without a separator, "x" and "y"
    // giving "xy".
    QTest::newRow("nested text joined") << QStringLiteral("<o name=\"a\"><b>x</b><c>y</c></o>") << QStringLiteral("A")
                                        << QStringLiteral("xy") << 1;
}

// Each order carries a second Options element that repeats the looked-up name with the value
// "late". Were it read too, every count would be one higher, such as 3 instead of 2 for the
// duplicates.
void TestEngineOrder::orderOptions()
{
    QFETCH(QString, sOptions);
    QFETCH(QString, sName);
    QFETCH(QString, sValue);
    QFETCH(int, iCount);
    TKestoTransactionItems Staged;
    TPreparedEngine Prepared(Staged);
    // Only the first "Options" element counts.
    Prepared.Record.XML = QStringLiteral("<Order><Options>%1</Options><Options><o name=\"%2\">late</o></Options></Order>")
                              .arg(sOptions, sName);
    const TWebOrder &Order = Prepared.Order();
    QVERIFY(Order.HasOrder());
    QCOMPARE(Order.Options().Count(), iCount);
    QCOMPARE(Order.Options().Names(0), sName.toLower());
    QCOMPARE(Order.Options().Values(sName), sValue);
}

// Cards and TransactionData elements are paired by their itemfiltervalue attribute. A missing
// attribute is a value of its own: it matches an element that has none either, and not one that
// has some value.
void TestEngineOrder::creditCardsPairing_data()
{
    QTest::addColumn<QString>("sBody");
    QTest::addColumn<QStringList>("lstRelated"); // "id" of each card's TransactionData, "-" for none
    QTest::newRow("neither has itemfiltervalue")
        << QStringLiteral("<CreditCard tenderid=\"3\">4111</CreditCard><TransactionData id=\"t1\"/>") << QStringList{"t1"};
    QTest::newRow("two cards without value share the first")
        << QStringLiteral("<CreditCard/><CreditCard/><TransactionData id=\"t1\"/><TransactionData id=\"t2\"/>")
        << QStringList{"t1", "t1"};
    // The elements stand in the opposite order of the cards, so pairing by position would give t0,
    // t1 and fail.
    QTest::newRow("paired by value")
        << QStringLiteral("<CreditCard itemfiltervalue=\"1\"/><CreditCard itemfiltervalue=\"0\"/>"
                          "<TransactionData id=\"t0\" itemfiltervalue=\"0\"/><TransactionData id=\"t1\" itemfiltervalue=\"1\"/>")
        << QStringList{"t1", "t0"};
    QTest::newRow("value compared exactly")
        << QStringLiteral("<CreditCard itemfiltervalue=\"A\"/><TransactionData id=\"t1\" itemfiltervalue=\"a\"/>") << QStringList{"-"};
    QTest::newRow("card value with no element") << QStringLiteral("<CreditCard itemfiltervalue=\"9\"/><TransactionData id=\"t1\"/>")
                                                << QStringList{"-"};
    QTest::newRow("no cards") << QStringLiteral("<TransactionData id=\"t1\"/>") << QStringList{};
}

void TestEngineOrder::creditCardsPairing()
{
    QFETCH(QString, sBody);
    QFETCH(QStringList, lstRelated);
    TKestoTransactionItems Staged;
    TPreparedEngine Prepared(Staged);
    Prepared.Record.XML = QStringLiteral("<Order>%1</Order>").arg(sBody);
    const TTrevaliseCardList &Cards = Prepared.Order().Cards();
    QCOMPARE(Cards.Count(), lstRelated.size());
    for (int i = 0; i < Cards.Count(); ++i) {
        const TTrevaliseCreditCard *pCard = Cards.Get(i);
        // Reading the order assigns no tender yet; -1 is what a card holds until then.
        QCOMPARE(pCard->TenderIndex, -1);
        // The card's element must still hang in the order's document, not be a detached copy, so
        // its parent can be reached.
        QCOMPARE(pCard->CardElement.parentNode().toElement().tagName(), QStringLiteral("Order"));
        QCOMPARE(pCard->TransactionData.isNull() ? QStringLiteral("-") : pCard->TransactionData.attribute("id"), lstRelated.at(i));
    }
}

// A card that cannot be decrypted must not make the order unreadable. The error is kept back and
// raised by each step that asks for the cards.
void TestEngineOrder::undecryptableCardFailsTheStepThatReadsCards()
{
    TKestoTransactionItems Staged;
    TPreparedEngine Prepared(Staged);
    Prepared.Record.ReferenceNumber = QStringLiteral("Order #77-1");
    Prepared.Record.AmountTendered = 12.5;
    Prepared.Record.XML = QStringLiteral("<Order><Options><o name=\"taxmodule\">QELByProvider</o></Options>"
                                         "<CreditCard>ENCRYPTED:%%%</CreditCard></Order>");
    // The expected text comes from decrypting the same segment with the same reference directly,
    // so the test holds whatever the wording of the message is.
    QString sExpected;
    try {
        QString sSegment = QStringLiteral("ENCRYPTED:%%%");
        doDecryptSegment(Prepared.Record.ReferenceNumber, sSegment);
    } catch (const Exception &e) {
        sExpected = e.Message();
    }
    // Without this check a decryption that raised nothing would leave both texts empty, and the
    // comparisons below would pass without proving anything.
    QVERIFY(!sExpected.isEmpty());

    // The order itself reads; only what needs the cards hears why they could not be.
    const TWebOrder &Order = Prepared.Order();
    QVERIFY(Order.HasOrder());
    QCOMPARE(Order.Option(QStringLiteral("taxmodule")), QStringLiteral("QELByProvider"));
    // The error has to come back each time: first from asking for the cards, then from a
    // settlement that needs them. A step that raises nothing leaves sRaised empty and fails the
    // comparison.
    for (const auto &Step : {std::function<void()>([&] { Order.Cards(); }),
                             std::function<void()>([&] { Prepared.Engine().performOfflineSettlement(); })}) {
        QString sRaised;
        try {
            Step();
        } catch (const Exception &e) {
            sRaised = e.Message();
        }
        QCOMPARE(sRaised, sExpected);
    }
    QCOMPARE(Prepared.Window.Requests, 0);
}

void TestEngineOrder::orderDetail_data()
{
    QTest::addColumn<QByteArray>("sKey");
    QTest::addColumn<bool>("bDecimalComma");
    QTest::addColumn<QByteArray>("sExpected");
    QTest::newRow("OrderTotal, decimal comma") << QByteArray("OrderTotal") << true << QByteArray("12,5");
    QTest::newRow("ordertotal, decimal point") << QByteArray("ordertotal") << false << QByteArray("12.5");
    QTest::newRow("REFERENCENUMBER") << QByteArray("REFERENCENUMBER") << false << QByteArray("Order #77-1");
    QTest::newRow("unknown key") << QByteArray("tax") << false << QByteArray();
}

// The total is formatted with the default locale, so 12.5 becomes "12,5" under German and "12.5"
// under the C locale. Keys match in any case, and an unknown key gives empty bytes.
void TestEngineOrder::orderDetail()
{
    QFETCH(QByteArray, sKey);
    QFETCH(bool, bDecimalComma);
    QFETCH(QByteArray, sExpected);
    // A default-constructed QLocale copies the current default, which is what gets restored below.
    const QLocale Saved;
    QLocale::setDefault(bDecimalComma ? QLocale(QLocale::German) : QLocale::c());
    TKestoTransactionItems Staged;
    TPreparedEngine Prepared(Staged);
    Prepared.Record.AmountTendered = 12.5;
    Prepared.Record.ReferenceNumber = QStringLiteral("Order #77-1");
    const QByteArray sResult = Prepared.Engine().GetOrderDetail(sKey);
    // Restored before the comparison, because a failing QCOMPARE leaves the function at once and
    // later tests would run with the wrong decimal sign.
    QLocale::setDefault(Saved);
    QCOMPARE(sResult, sExpected);
}

void TestEngineOrder::orderComments_data()
{
    QTest::addColumn<QString>("sReply");
    QTest::addColumn<QStringList>("lstShown");
    QTest::newRow("title is the caption")
        << QStringLiteral("<r><alerts><alert><title>Gift wrap</title><text>Wrap it in red</text></alert></alerts></r>")
        << QStringList{"Gift wrap|Wrap it in red"};
    QTest::newRow("no title") << QStringLiteral("<r><alerts><alert><text>Fragile!</text></alert></alerts></r>")
                              << QStringList{"Information|Fragile!"};
    // The text is measured after trimming: " ok " has four characters but only two count, so no
    // comment is shown, title or not.
    QTest::newRow("two characters show nothing")
        << QStringLiteral("<r><alerts><alert><title>T</title><text> ok </text></alert></alerts></r>") << QStringList{};
    // The walk goes on from the first alert through its siblings whatever their tag is, so the
    // note element is shown as well. A missing title gives the caption "Information".
    QTest::newRow("every following sibling")
        << QStringLiteral("<r><alerts><alert><text>one!</text></alert><note><title>2</title><text>two!</text></note></alerts></r>")
        << QStringList{"Information|one!", "2|two!"};
    QTest::newRow("no alerts") << QStringLiteral("<r><result_code>0</result_code></r>") << QStringList{};
}

void TestEngineOrder::orderComments()
{
    QFETCH(QString, sReply);
    QFETCH(QStringList, lstShown);
    QDomDocument Reply;
    QVERIFY(Reply.setContent(sReply));
    TKestoTransactionItems Staged;
    TPreparedEngine Prepared(Staged);
    Prepared.Engine().CheckForOrderComments(&Reply);
    // A null reply is accepted and shows nothing; the comparison comes after both calls, so an
    // extra comment from this one would be noticed.
    Prepared.Engine().CheckForOrderComments(nullptr);
    QCOMPARE(Prepared.Window.Comments, lstShown);
}

// lstHidden must be gone from the masked text and lstKept must still be in it, so a row fails for
// too much masking as well as for too little.
void TestEngineOrder::logMasking_data()
{
    QTest::addColumn<QString>("sOrder");
    QTest::addColumn<QStringList>("lstHidden");
    QTest::addColumn<QStringList>("lstKept");
    // The number keeps its blanks and its last four digits. The expiration and the additional
    // attribute are hidden in double and single quotes alike, while the other attributes stay
    // readable.
    QTest::newRow("plain card, attributes")
        << QStringLiteral("<Order domain=\"s.example.test\"><CreditCard tenderid=\"2\" expiration=\"12/29\" additional='737' "
                          "cclastdigits=\"1111\">4111 1111 1111 1111</CreditCard></Order>")
        << QStringList{"4111 1111 1111", "12/29", "737"}
        << QStringList{"**** **** **** 1111", "tenderid=\"2\"", "cclastdigits=\"1111\"", "domain=\"s.example.test\""};
    QTest::newRow("encrypted card")
        << QStringLiteral("<Order><CreditCard expiration=\"ENCRYPTED:QUJD\">ENCRYPTED:c2VjcmV0c2VjcmV0</CreditCard></Order>")
        << QStringList{"c2VjcmV0c2VjcmV0", "QUJD"} << QStringList{"ENCRYPTED:****"};
    // The settlement data are XML escaped inside XML, so the masking has to recognise the element
    // names between &lt; and &gt; too. The address next to them is kept.
    QTest::newRow("settlement data escaped in the order")
        << QStringLiteral("<Order><TransactionData>&lt;t&gt;&lt;apiurl&gt;https://x/&lt;/apiurl&gt;&lt;cardnumber&gt;5500000000000004"
                          "&lt;/cardnumber&gt;&lt;cvv&gt;123&lt;/cvv&gt;&lt;/t&gt;</TransactionData></Order>")
        << QStringList{"550000000000", "&gt;123&lt;"} << QStringList{"************0004", "https://x/"};
    // A self-closed card has no content to mask. Taking it for an opening tag would swallow the
    // Line that follows. The 13 digits of the last card become nine stars and 2222.
    QTest::newRow("empty card elements mask nothing else")
        << QStringLiteral("<Order><CreditCard itemfiltervalue=\"12\"/><CreditCard/><Line>12345678</Line>"
                          "<CreditCard itemfiltervalue=\"34\">4222222222222</CreditCard></Order>")
        << QStringList{"422222222"}
        << QStringList{"itemfiltervalue=\"12\"", "<Line>12345678</Line>", "itemfiltervalue=\"34\">*********2222<"};
    // The text breaks off inside the closing tag, so masking cannot rely on a successful parse: 16
    // digits still become twelve stars and 0002.
    QTest::newRow("not well-formed is masked too")
        << QStringLiteral("<Order><CreditCard>4000000000000002</CreditCard") << QStringList{"400000000000"}
        << QStringList{"************0002"};
}

void TestEngineOrder::logMasking()
{
    QFETCH(QString, sOrder);
    QFETCH(QStringList, lstHidden);
    QFETCH(QStringList, lstKept);
    const QString sMasked = MaskCardDataForLog(sOrder);
    for (const QString &sHidden : lstHidden)
        QVERIFY2(!sMasked.contains(sHidden), qPrintable(sMasked));
    for (const QString &sKept : lstKept)
        QVERIFY2(sMasked.contains(sKept), qPrintable(sMasked));
}

// Ties the masking to its use: reading the order logs its XML, and that line must already be
// masked.
void TestEngineOrder::parseWeborderLogsNoCardData()
{
    TKestoTransactionItems Staged;
    TPreparedEngine Prepared(Staged);
    Prepared.Record.XML =
        QStringLiteral("<Order><CreditCard expiration=\"0430\" additional=\"999\">6011000990139424</CreditCard></Order>");
    QVERIFY(Prepared.Order().HasOrder());
    const QString sLog = Prepared.Log.join(u'\n');
    QVERIFY(sLog.contains(QStringLiteral("ParseWebOrder: XML to parse is: <Order>")));
    QVERIFY(sLog.contains(QStringLiteral("************9424")));
    // The first entry is the leading twelve digits of the card number, the part that the stars
    // replace; the last four are expected in the log.
    for (const char *sSecret : {"601100099013", "0430", "999"})
        QVERIFY2(!sLog.contains(QLatin1String(sSecret)), sSecret);
}

// The test class exists in this source file alone, so the main program gets its instance through
// this function and owns it.
std::unique_ptr<QObject> NewOrderTests()
{
    return std::make_unique<TestEngineOrder>();
}

#include "tst_engine_order.moc"

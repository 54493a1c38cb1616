// Masking card data in log text: the bypasses seen in the field, settlement data inside an order,
// text that does not parse, and documents built to exhaust a recursive or backtracking masker.
#include "common/unit_logmask.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// Wraps a fragment in a declaration and an Order root and puts a Customer element after it. Since
// "Ann Example" follows the fragment, a row that keeps this name shows that masking stops at the
// end of the card element.
QString CardOrder(const QString &sCardElement)
{
    return QStringLiteral("<?xml version=\"1.0\"?><Order domain=\"s.example.test\" reference=\"WEB-1001\">") + sCardElement
        + QStringLiteral("<Customer>Ann Example</Customer></Order>");
}

// Runs the whole text through QXmlStreamReader and looks only at the error state. The reader does
// not validate against a schema, so any element names pass as long as the markup parses.
bool IsWellFormed(const QString &sText)
{
    QXmlStreamReader reader(sText);
    // atEnd() also turns true after an error, so broken text ends the loop early and the result
    // then comes from hasError().
    while (!reader.atEnd())
        reader.readNext();
    return !reader.hasError();
}

} // namespace

// Feeds texts through MaskCardDataForLog() and looks for fragments in the result. QtTest calls
// each slot once per row of the slot with the same name plus "_data", so a new case needs only a
// row. hidesCardData() checks both what must vanish and what must remain, regressionInputs() adds
// that parseable text stays parseable, and hostileShapes() covers size and depth.
class TestLogMask : public QObject {
    Q_OBJECT

private slots:
    void hidesCardData_data()
    {
        // A string under "hidden" may occur nowhere in the output, and each one under "kept" must
        // occur. For card numbers "hidden" usually holds the first twelve digits, because the last
        // four stay readable.
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("kept");

        // The quoted "/>" must not count as the end of the tag, or the number after it would pass
        // as ordinary text. Sixteen digits become twelve stars and 1111, while the expiration
        // becomes four stars whatever its length.
        QTest::newRow("'/>' inside an attribute value")
            << CardOrder("<CreditCard note=\"/>\" tenderid=\"3\" expiration=\"12/29\" additional=\"CVV2=M\">4111111111111111</CreditCard>")
            << QStringList{"411111111111", "12/29", "CVV2=M"}
            << QStringList{"note=\"/>\"", "tenderid=\"3\"", "expiration=\"****\"", ">************1111</CreditCard>", "Ann Example"};
        // A double quote inside a single-quoted value does not close it, so neither does the '>'
        // after it close the tag. Values have to be read with the quote that opened them.
        QTest::newRow("'>' and quotes of the other kind in values")
            << CardOrder("<CreditCard a='x\">y' expiration='1229' additional=\"7&quot;37\">5500000000000004</CreditCard>")
            << QStringList{"550000000000", "1229", "7&quot;37"} << QStringList{"a='x\">y'", "************0004"};
        // The two references stand for 4 and 1, so the digits have to be counted after decoding: 2
        // + 14 = 16.
        QTest::newRow("character references") << CardOrder("<CreditCard>&#52;&#49;11111111111111</CreditCard>")
                                              << QStringList{"&#52;&#49;111111111111"} << QStringList{"************1111"};
        QTest::newRow("CDATA section") << CardOrder("<CreditCard><![CDATA[4111111111111111]]></CreditCard>")
                                       << QStringList{"411111111111"} << QStringList{"************1111"};
        // The comment inside the card element is dropped and the digits on both sides are masked
        // as one number. The blanks between the groups survive, which gives "**** **** **** 1111".
        QTest::newRow("number split by a comment") << CardOrder("<CreditCard>4111 1111<!-- x --> 1111 1111</CreditCard>")
                                                   << QStringList{"4111 1111", "x -->"} << QStringList{"**** **** **** 1111"};
        // The part after the colon decides whether a name is a card name, and the prefix is
        // written back unchanged.
        QTest::newRow("namespace prefixes")
            << CardOrder("<p:CreditCard xmlns:p=\"urn:x\" p:expiration=\"12/29\">4111111111111111</p:CreditCard>")
            << QStringList{"411111111111", "12/29"} << QStringList{"p:expiration=\"****\"", "</p:CreditCard>"};
        // A vertical tab is not allowed in XML, so this input cannot be handled by parsing alone.
        // Seven digits, an '@' and eight digits are still masked as one number: the '@' stays in
        // place and only the last four digits show.
        QTest::newRow("vertical tab and no-break space inside attribute names")
            << CardOrder(QStringLiteral("<CreditCard a\u000Bb=\"1\" c\u00A0d=\"2\" expiration=\"12/29\">4111111@11111111</CreditCard>"))
            << QStringList{"4111111@1111", "12/29"} << QStringList{"*******@****1111", "expiration=\"****\""};
        // The number stands only in the DTD. "hidden" is searched in the whole output, so the
        // entity declaration must not carry it into the log either.
        QTest::newRow("entity declared in a DTD")
            << QStringLiteral("<!DOCTYPE Order [<!ENTITY n \"4111111111111111\">]><Order><CreditCard>&n;</CreditCard></Order>")
            << QStringList{"411111111111"} << QStringList{"************1111"};
        // Encrypted values keep the marker, so a log still tells that the field was encrypted, but
        // no trailing characters of the cipher text remain.
        QTest::newRow("encrypted card and expiry")
            << CardOrder("<CreditCard expiration=\"ENCRYPTED:QUJD\">ENCRYPTED:c2VjcmV0c2VjcmV0</CreditCard>")
            << QStringList{"QUJD", "c2VjcmV0"} << QStringList{"expiration=\"ENCRYPTED:****\"", ">ENCRYPTED:****<"};
        // The markup inside the CDATA section is masked by its own field names and comes out
        // escaped, not as CDATA. The id is no card field and stays readable.
        QTest::newRow("settlement data in CDATA")
            << CardOrder("<TransactionData><![CDATA[<t><cardnumber>5500000000000004</cardnumber><cvv>123</cvv><id>TX-17</id></t>]]>"
                         "</TransactionData>")
            << QStringList{"550000000000", ">123<"} << QStringList{"************0004", "&lt;id&gt;TX-17&lt;/id&gt;"};
        // Two elements side by side have no common root, so this inner text is not a complete XML
        // document by itself, yet both fields must be found.
        QTest::newRow("settlement data escaped, several top elements")
            << CardOrder("<TransactionData>&lt;card_number&gt;5500000000000004&lt;/card_number&gt;&lt;exp_date&gt;0430&lt;/exp_date&gt;"
                         "</TransactionData>")
            << QStringList{"550000000000", "0430"} << QStringList{"&lt;card_number&gt;************0004&lt;/card_number&gt;"};
        QTest::newRow("settlement data that is no XML")
            << CardOrder("<TransactionData>{\"pan\": \"4111-1111-1111-1111\", \"expiration\": \"12/29\"}</TransactionData>")
            << QStringList{"4111-1111-1111", "12/29"} << QStringList{"****-****-****-1111"};
        // The final end tag lacks its '>', so the document does not parse. The number and the
        // expiration must be masked as they are in a parseable order.
        QTest::newRow("not well-formed: unclosed card element")
            << QStringLiteral("<Order><CreditCard expiration=\"12/29\">4000 0000 0000 0002</CreditCard")
            << QStringList{"4000 0000 0000", "12/29"} << QStringList{"**** **** **** 0002", "expiration=\"****\""};
        // With the quote never closed, everything after it belongs to the value. It is replaced as
        // a whole by four stars, which takes the expiration and the card number with it.
        QTest::newRow("not well-formed: unclosed quote")
            << QStringLiteral("<Order><CreditCard additional='737 expiration=1229>4000000000000002")
            << QStringList{"737", "1229", "400000000000"} << QStringList{"<Order><CreditCard additional='****"};
        // Covers values quoted by entities, and an unquoted value with an upper-case name and
        // blanks around the equals sign.
        QTest::newRow("not well-formed: entity-quoted values")
            << QStringLiteral("&lt;x expiration=&quot;12/29&quot; ADDITIONAL = 737&gt;") << QStringList{"12/29", "737"}
            << QStringList{"expiration=&quot;****&quot;", "ADDITIONAL = ****&gt;"};
        // The words exp, cvc, cvv and CVV2 mark the value after them, whether a blank, a colon or
        // an equals sign stands between.
        QTest::newRow("free text beside a card number")
            << CardOrder("<Note>Call me: 5500 0000 0000 0004 exp 11/28 cvc 321, cvv: 321 or CVV2=321</Note>")
            << QStringList{"5500 0000 0000", "11/28", "321"}
            << QStringList{"<Note>Call me: **** **** **** 0004 exp **** cvc ****, cvv: **** or CVV2=****</Note>"};
        // In text the references come out as the characters they stand for: a blank, a hyphen and
        // U+00A0. The attributes keep their own quotes, so n='x' is still single-quoted.
        QTest::newRow("dotted and referenced groups in text and attributes")
            << CardOrder("<Line ref=\"4111.1111.1111.1111\" n='x'>4111&#32;1111&#x2D;1111&#xA0;1111</Line>")
            << QStringList{"4111.1111.1111", "4111 1111", "1111-1111"}
            << QStringList{"ref=\"****.****.****.1111\" n='x'", QStringLiteral("<Line ref=\"****.****.****.1111\" n='x'>**** ****-****\u00A01111</Line>")};
        // The instruction begins with the same four characters as an XML declaration but is none,
        // and must come through unchanged.
        QTest::newRow("instruction first, without a declaration")
            << QStringLiteral("<?xm x?><Order><CreditCard>4111111111111111</CreditCard></Order>") << QStringList{"411111111111"}
            << QStringList{"<?xm x?><Order><CreditCard>************1111</CreditCard></Order>"};
        // Outside a card element comments and instructions stay in the output, so their content is
        // masked in place by the free-text rules.
        QTest::newRow("comments and instructions")
            << CardOrder("<!-- paid with 4111 1111 1111 1111 --><?note cvv: 321 exp 11/28?>")
            << QStringList{"4111 1111 1111", "321", "11/28"}
            << QStringList{"<!-- paid with **** **** **** 1111 -->", "<?note cvv: **** exp ****?>"};
        // Each entity holds only eight digits. Together, with the blank between the references,
        // they make a sixteen-digit number, so masking has to look at the expanded text.
        QTest::newRow("number split over entities of a DTD")
            << QStringLiteral("<!DOCTYPE Order [<!ENTITY a \"4111 1111\"><!ENTITY b \"1111 1111\">]><Order><Note>&a; &b;</Note></Order>")
            << QStringList{"4111 1111", "1111 1111"} << QStringList{"<Note>**** **** **** 1111</Note>"};
        // Field names match with hyphens, underscores or neither, and in any case. An unquoted
        // value such as 321 becomes unquoted stars, and the id at the end must survive all the
        // replacements before it.
        QTest::newRow("JSON settlement text, names in any case")
            << CardOrder("<TransactionData>{\"CVV\": 321, \"security_code\": \"0321\", \"Expiry\": \"11/28\", \"card-number\": "
                         "\"4111111111111111\", \"PAN\": \"5500 0000 0000 0004\", \"cvv2\":\"999\", \"expiration\" : \"1128\", "
                         "\"card_number\": \"ENCRYPTED:QUJD\", \"CardNumber\": \"6011000990139424\", \"cvc\": \"123\", "
                         "\"SecurityCode\": \"456\", \"id\": \"TX-17\"}</TransactionData>")
            << QStringList{"321", "11/28", "411111111111", "5500 0000 0000", "999", "1128", "QUJD", "601100099013", "123", "456"}
            << QStringList{"{\"CVV\": ****, \"security_code\": \"****\"", "\"card-number\": \"************1111\"",
                           "\"PAN\": \"**** **** **** 0004\"", "\"id\": \"TX-17\"}"};
        QTest::newRow("card field names with hyphens and prefixes")
            << CardOrder("<card-number>4111111111111111</card-number><card_cvv>321</card_cvv><Pay card_expiry=\"11/28\" CC-CVC='1'/>")
            << QStringList{"411111111111", ">321<", "11/28"}
            << QStringList{"<card-number>************1111</card-number><card_cvv>****</card_cvv><Pay card_expiry=\"****\" CC-CVC='****'/>"};
        // The expected text starts with the byte-order mark, so the mark has to stay directly in
        // front of the declaration.
        QTest::newRow("byte-order mark before the declaration")
            << QChar(0xFEFF) + CardOrder("<CreditCard expiration=\"12/29\">4111111111111111</CreditCard>")
            << QStringList{"411111111111", "12/29"}
            << QStringList{QChar(0xFEFF) + CardOrder("<CreditCard expiration=\"****\">************1111</CreditCard>")};
        // The kept text starts at the last star of the first group, so the row does not fix how
        // the leading reference is written. The unclosed escaped cvv at the end must be masked
        // too.
        QTest::newRow("not well-formed: references, dots and free text")
            << QStringLiteral("<Order><Note>&#52;111.1111.1111.1111 exp. 11/28 cvv 321 <cvc>777</cvc> &lt;cvv&gt;888")
            << QStringList{"111.1111.1111", "11/28", "321", "777", "888"}
            << QStringList{"*.****.****.1111 exp. **** cvv **** <cvc>****</cvc> &lt;cvv&gt;****"};
        // Long references, dates and telephone numbers are no card numbers.
        QTest::newRow("references, dates and telephone numbers stay as written")
            << CardOrder("<Ref id=\"WEBSTORE2026121401001\">WEBSTORE2026121401001-Order #1001</Ref><Date>2026-12-14 10:01:00</Date>"
                         "<Tracking>94001118992238123456789</Tracking><Phone>+44 20 7946 0958</Phone><Day>2026.12.14 2026.12.15</Day>"
                         "<Note>Expires soon; additional: gift wrap</Note>")
            << QStringList{}
            << QStringList{CardOrder("<Ref id=\"WEBSTORE2026121401001\">WEBSTORE2026121401001-Order #1001</Ref><Date>2026-12-14 10:01:00</Date>"
                                     "<Tracking>94001118992238123456789</Tracking><Phone>+44 20 7946 0958</Phone><Day>2026.12.14 2026.12.15</Day>"
                                     "<Note>Expires soon; additional: gift wrap</Note>")};
        // Nine digits are too few for a card number, and the ampersand must remain escaped. The
        // whole document is expected back, not just a part of it.
        QTest::newRow("order without card data stays as written")
            << CardOrder("<Line code=\"A-1\" qty=\"2\">Widget &amp; bolt, 123456789</Line>") << QStringList{}
            << QStringList{CardOrder("<Line code=\"A-1\" qty=\"2\">Widget &amp; bolt, 123456789</Line>")};
    }
    void hidesCardData()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, hidden);
        QFETCH(QStringList, kept);
        const QString sMasked = MaskCardDataForLog(input);
        // An empty "hidden" list passes here at once, so the rows that stay as written rest on the
        // "kept" loop alone.
        for (const QString &sSecret : hidden)
            QVERIFY2(!sMasked.contains(sSecret), qPrintable(sSecret + u'\n' + sMasked));
        for (const QString &sPart : kept)
            QVERIFY2(sMasked.contains(sPart), qPrintable(sPart + u'\n' + sMasked));
    }

    // Each row names an input file and one fragment that may not be found in its masked text.
    // Unlike hidesCardData_data(), nothing here says what must remain.
    void regressionInputs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("hidden");
        QTest::newRow("self-closing look-alike") << "logmask-selfclose-leak.bin" << "000000096873";
        QTest::newRow("control characters in an attribute name") << "logmask-vtab-in-name.bin" << "4111111@1111";
        QTest::newRow("two byte-order marks") << "logmask-double-bom.bin" << "411111111111";
        QTest::newRow("encrypted card in text that does not parse") << "logmask-encrypted-broken.bin" << "c2VjcmV0";
        // The fragment is no card digit but text after the open quote: it belongs to the unclosed
        // value and has to go with it.
        QTest::newRow("card number value whose quote never closes") << "logmask-unclosed-json-quote.bin" << "additional=1";
        QTest::newRow("form feed between a name and its value") << "logmask-form-feed-before-equals.bin" << "=12";
        QTest::newRow("instruction before the root, no declaration") << "logmask-instruction-first.bin" << "1111111111";
        // The control character belongs to the fragment, so a plain "additional=1" elsewhere in
        // the output would not fail this row.
        QTest::newRow("card number value whose quote closes far away") << "logmask-quote-closing-far.bin" << "additional=1\x01";
    }
    void regressionInputs()
    {
        QFETCH(QString, file);
        QFETCH(QString, hidden);
        // TREVALISE_FUZZ_DIR has to be defined as a string literal by the build, since it is
        // joined with the literal beside it. A file that cannot be opened fails the row.
        QFile input(QStringLiteral(TREVALISE_FUZZ_DIR "/logmask/regressions/") + file);
        QVERIFY2(input.open(QIODevice::ReadOnly), qPrintable(input.fileName()));
        // Bytes that are not valid UTF-8 become replacement characters here, so the masker sees
        // decoded text, not the raw bytes.
        const QString sInput = QString::fromUtf8(input.readAll());
        const QString sMasked = MaskCardDataForLog(sInput);
        // Empty output would pass the next check without proving anything.
        QVERIFY(!sMasked.isEmpty());
        QVERIFY2(!sMasked.contains(hidden), qPrintable(sMasked));
        // what parsed before masking still parses after it
        QVERIFY2(!IsWellFormed(sInput) || IsWellFormed(sMasked), qPrintable(sMasked));
    }

    // Documents that made a recursive, backtracking masker overflow the stack or take seconds: they
    // are masked like any other (their timing is the benchmark's business).
    void hostileShapes_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("hidden");
        // hostileShapes() also looks for 12/29 in every output, which is why the shared card
        // element carries an expiration.
        const QString sCard = QStringLiteral("<CreditCard expiration=\"12/29\">4111111111111111</CreditCard>");
        QTest::newRow("20,000 levels deep") << QStringLiteral("<a>").repeated(20000) + sCard + QStringLiteral("</a>").repeated(20000) << "411111111111";
        // Nine characters repeated 35,000 times make 315,000, and none of these tags is ever
        // closed.
        QTest::newRow("300 KB of unclosed tags") << sCard + QStringLiteral("<a x='1'>").repeated(35000) << "411111111111";
        // The card comes after 30,000 repetitions, so the masker has to get through all of them
        // and still find it.
        QTest::newRow("customer name repeating <a>x/")
            << "<Order><Customer>" + QStringLiteral("&lt;a&gt;x/").repeated(30000) + "</Customer>" + sCard + "</Order>" << "411111111111";
        // Every level adds one digit to the text of the outermost element. Four digits may stay
        // readable at the end of a number, so the fragment is five long.
        QTest::newRow("card elements nested 20,000 deep, text at every level")
            << QStringLiteral("<pan>1").repeated(20000) + QStringLiteral("</pan>").repeated(20000) << "11111";
        // The escaped tags decode to 5,000 open elements without an end tag, so the inner text
        // does not parse although the order around it does.
        QTest::newRow("settlement data nested in itself")
            << "<Order><TransactionData>" + QStringLiteral("&lt;t&gt;").repeated(5000) + "4111111111111111" + "</TransactionData></Order>"
            << "411111111111";
    }
    void hostileShapes()
    {
        QFETCH(QString, input);
        QFETCH(QString, hidden);
        const QString sMasked = MaskCardDataForLog(input);
        QVERIFY(!sMasked.isEmpty());
        QVERIFY(!sMasked.contains(hidden));
        QVERIFY(!sMasked.contains(QLatin1String("12/29")));
    }
};

// Creates a QCoreApplication without a GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestLogMask)
#include "test_logmask.moc"

// Masking card data in log text: the bypasses seen in the field, settlement data inside an order,
// text that does not parse, and documents built to exhaust a recursive or backtracking masker.
#include "common/unit_logmask.h"

#include <QFile>
#include <QtTest>

namespace {

QString CardOrder(const QString &sCardElement)
{
    return QStringLiteral("<?xml version=\"1.0\"?><Order domain=\"s.example.test\" reference=\"WEB-1001\">") + sCardElement
        + QStringLiteral("<Customer>Ann Example</Customer></Order>");
}

} // namespace

class TestLogMask : public QObject {
    Q_OBJECT

private slots:
    void hidesCardData_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QStringList>("kept");

        QTest::newRow("'/>' inside an attribute value")
            << CardOrder("<CreditCard note=\"/>\" tenderid=\"3\" expiration=\"12/29\" additional=\"CVV2=M\">4111111111111111</CreditCard>")
            << QStringList{"411111111111", "12/29", "CVV2=M"}
            << QStringList{"note=\"/>\"", "tenderid=\"3\"", "expiration=\"****\"", ">************1111</CreditCard>", "Ann Example"};
        QTest::newRow("'>' and quotes of the other kind in values")
            << CardOrder("<CreditCard a='x\">y' expiration='1229' additional=\"7&quot;37\">5500000000000004</CreditCard>")
            << QStringList{"550000000000", "1229", "7&quot;37"} << QStringList{"a='x\">y'", "************0004"};
        QTest::newRow("character references") << CardOrder("<CreditCard>&#52;&#49;11111111111111</CreditCard>")
                                              << QStringList{"&#52;&#49;111111111111"} << QStringList{"************1111"};
        QTest::newRow("CDATA section") << CardOrder("<CreditCard><![CDATA[4111111111111111]]></CreditCard>")
                                       << QStringList{"411111111111"} << QStringList{"************1111"};
        QTest::newRow("number split by a comment") << CardOrder("<CreditCard>4111 1111<!-- x --> 1111 1111</CreditCard>")
                                                   << QStringList{"4111 1111", "x -->"} << QStringList{"**** **** **** 1111"};
        QTest::newRow("namespace prefixes")
            << CardOrder("<p:CreditCard xmlns:p=\"urn:x\" p:expiration=\"12/29\">4111111111111111</p:CreditCard>")
            << QStringList{"411111111111", "12/29"} << QStringList{"p:expiration=\"****\"", "</p:CreditCard>"};
        QTest::newRow("vertical tab and no-break space inside attribute names")
            << CardOrder(QStringLiteral("<CreditCard a\u000Bb=\"1\" c\u00A0d=\"2\" expiration=\"12/29\">4111111@11111111</CreditCard>"))
            << QStringList{"4111111@1111", "12/29"} << QStringList{"*******@****1111", "expiration=\"****\""};
        QTest::newRow("entity declared in a DTD")
            << QStringLiteral("<!DOCTYPE Order [<!ENTITY n \"4111111111111111\">]><Order><CreditCard>&n;</CreditCard></Order>")
            << QStringList{"411111111111"} << QStringList{"************1111"};
        QTest::newRow("encrypted card and expiry")
            << CardOrder("<CreditCard expiration=\"ENCRYPTED:QUJD\">ENCRYPTED:c2VjcmV0c2VjcmV0</CreditCard>")
            << QStringList{"QUJD", "c2VjcmV0"} << QStringList{"expiration=\"ENCRYPTED:****\"", ">ENCRYPTED:****<"};
        QTest::newRow("settlement data in CDATA")
            << CardOrder("<TransactionData><![CDATA[<t><cardnumber>5500000000000004</cardnumber><cvv>123</cvv><id>TX-17</id></t>]]>"
                         "</TransactionData>")
            << QStringList{"550000000000", ">123<"} << QStringList{"************0004", "&lt;id&gt;TX-17&lt;/id&gt;"};
        QTest::newRow("settlement data escaped, several top elements")
            << CardOrder("<TransactionData>&lt;card_number&gt;5500000000000004&lt;/card_number&gt;&lt;exp_date&gt;0430&lt;/exp_date&gt;"
                         "</TransactionData>")
            << QStringList{"550000000000", "0430"} << QStringList{"&lt;card_number&gt;************0004&lt;/card_number&gt;"};
        QTest::newRow("settlement data that is no XML")
            << CardOrder("<TransactionData>{\"pan\": \"4111-1111-1111-1111\", \"expiration\": \"12/29\"}</TransactionData>")
            << QStringList{"4111-1111-1111", "12/29"} << QStringList{"****-****-****-1111"};
        QTest::newRow("not well-formed: unclosed card element")
            << QStringLiteral("<Order><CreditCard expiration=\"12/29\">4000 0000 0000 0002</CreditCard")
            << QStringList{"4000 0000 0000", "12/29"} << QStringList{"**** **** **** 0002", "expiration=\"****\""};
        QTest::newRow("not well-formed: unclosed quote")
            << QStringLiteral("<Order><CreditCard additional='737 expiration=1229>4000000000000002")
            << QStringList{"737", "1229", "400000000000"} << QStringList{"<Order><CreditCard additional='****"};
        QTest::newRow("not well-formed: entity-quoted values")
            << QStringLiteral("&lt;x expiration=&quot;12/29&quot; ADDITIONAL = 737&gt;") << QStringList{"12/29", "737"}
            << QStringList{"expiration=&quot;****&quot;", "ADDITIONAL = ****&gt;"};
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
        for (const QString &sSecret : hidden)
            QVERIFY2(!sMasked.contains(sSecret), qPrintable(sSecret + u'\n' + sMasked));
        for (const QString &sPart : kept)
            QVERIFY2(sMasked.contains(sPart), qPrintable(sPart + u'\n' + sMasked));
    }

    void regressionInputs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("hidden");
        QTest::newRow("self-closing look-alike") << "logmask-selfclose-leak.bin" << "000000096873";
        QTest::newRow("control characters in an attribute name") << "logmask-vtab-in-name.bin" << "4111111@1111";
    }
    void regressionInputs()
    {
        QFETCH(QString, file);
        QFETCH(QString, hidden);
        QFile input(QStringLiteral(TREVALISE_FUZZ_DIR "/logmask/regressions/") + file);
        QVERIFY2(input.open(QIODevice::ReadOnly), qPrintable(input.fileName()));
        const QString sMasked = MaskCardDataForLog(QString::fromUtf8(input.readAll()));
        QVERIFY(!sMasked.isEmpty());
        QVERIFY2(!sMasked.contains(hidden), qPrintable(sMasked));
    }

    // Documents that made a recursive, backtracking masker overflow the stack or take seconds: they
    // are masked like any other (their timing is the benchmark's business).
    void hostileShapes_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("hidden");
        const QString sCard = QStringLiteral("<CreditCard expiration=\"12/29\">4111111111111111</CreditCard>");
        QTest::newRow("20,000 levels deep") << QStringLiteral("<a>").repeated(20000) + sCard + QStringLiteral("</a>").repeated(20000) << "411111111111";
        QTest::newRow("300 KB of unclosed tags") << sCard + QStringLiteral("<a x='1'>").repeated(35000) << "411111111111";
        QTest::newRow("customer name repeating <a>x/")
            << "<Order><Customer>" + QStringLiteral("&lt;a&gt;x/").repeated(30000) + "</Customer>" + sCard + "</Order>" << "411111111111";
        QTest::newRow("card elements nested 20,000 deep, text at every level")
            << QStringLiteral("<pan>1").repeated(20000) + QStringLiteral("</pan>").repeated(20000) << "11111";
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

QTEST_GUILESS_MAIN(TestLogMask)
#include "test_logmask.moc"

// Which order domains reach their tax endpoint in plain HTTP: only a host, as the network reads it,
// inside the internal domain. Everything else goes to the secure host.

#include "plugin/engine/unit_taxaddress.h"

#include <QTest>

#include <optional>

// Qt Test runs internalAddress() once for each row that internalAddress_data() adds, so another
// domain rule needs only another row.
class TestTaxAddress : public QObject {
    Q_OBJECT

private slots:
    void internalAddress_data();
    void internalAddress();
};

void TestTaxAddress::internalAddress_data()
{
    QTest::addColumn<QString>("sDomain");
    QTest::addColumn<QString>("sSuffix");
    QTest::addColumn<bool>("bPlain"); // true: "http://" + domain + path, as written

    const QString sSuffix = QStringLiteral(".internal.example");
    QTest::newRow("internal host") << "shop.internal.example" << sSuffix << true;
    QTest::newRow("with a port") << "shop.internal.example:8080" << sSuffix << true;
    QTest::newRow("capitals") << "SHOP.Internal.EXAMPLE" << sSuffix << true;
    QTest::newRow("closing dot") << "shop.internal.example." << sSuffix << true;
    QTest::newRow("closing dot and port") << "shop.internal.example.:8080" << sSuffix << true;
    QTest::newRow("international name") << QStringLiteral("sh\u00f6p.internal.example") << sSuffix << true;
    // U+3002 separates labels in international names as a dot does, so the suffix still starts at
    // a label boundary.
    QTest::newRow("ideographic full stop before the suffix") << QStringLiteral("shop\u3002internal.example") << sSuffix << true;
    QTest::newRow("setting without its dot") << "shop.internal.example" << "internal.example" << true;
    QTest::newRow("setting in capitals with a closing dot") << "shop.internal.example" << ".Internal.Example." << true;
    // The two spellings meet only when both are in one form, so the setting needs converting as
    // well as the host.
    QTest::newRow("international suffix, host in ASCII form")
        << "shop.xn--intrn-dsa.example" << QStringLiteral(".int\u00e9rn.example") << true;
    QTest::newRow("address literal inside the suffix") << "10.1.0.1:8080" << ".0.1" << true;

    // The whole text ends with the suffix, but the host stops at the colon and is 127.0.0.1.
    // Comparing text endings alone would accept this row and the two after it.
    QTest::newRow("suffix after a port and a path") << "127.0.0.1:47124/.internal.example" << sSuffix << false;
    QTest::newRow("suffix in a query") << "127.0.0.1:47124?.internal.example" << sSuffix << false;
    QTest::newRow("suffix in a fragment") << "127.0.0.1:47124#.internal.example" << sSuffix << false;
    // What stands before the @ is a user name, so the request would go to 127.0.0.1.
    QTest::newRow("suffix in the user part") << "shop.internal.example@127.0.0.1" << sSuffix << false;
    // Refused although the host itself lies inside the suffix: even an empty user part rules out
    // plain HTTP.
    QTest::newRow("empty user part") << "@shop.internal.example" << sSuffix << false;
    QTest::newRow("backslash") << "127.0.0.1\\.internal.example" << sSuffix << false;
    QTest::newRow("suffix as a port") << "127.0.0.1:.internal.example" << sSuffix << false;
    QTest::newRow("suffix inside the host only") << "shop.internal.example.evil.example" << sSuffix << false;
    // The setting has no leading dot here, yet the match must start at a label: evilinternal is
    // one label, not a host below internal.example.
    QTest::newRow("no label boundary") << "evilinternal.example" << "internal.example" << false;
    QTest::newRow("the suffix's own domain") << "internal.example" << sSuffix << false;
    // Read literally the first label is evil%2Einternal, decoded it is two labels, so the name is
    // refused.
    QTest::newRow("percent-encoded dot") << "evil%2Einternal.example" << sSuffix << false;
    QTest::newRow("blank") << "evil.example .internal.example" << sSuffix << false;
    QTest::newRow("look-alike letter") << QStringLiteral("shop.internal.exampl\u0435") << sSuffix << false;
    QTest::newRow("IPv6 address") << "[::ffff:10.1.0.1]" << ".0.1" << false;
    QTest::newRow("no domain") << "" << sSuffix << false;
    // A lone dot names no domain and must not become a suffix that fits any host.
    QTest::newRow("suffix only a dot") << "shop.internal.example" << "." << false;
}

void TestTaxAddress::internalAddress()
{
    QFETCH(QString, sDomain);
    QFETCH(QString, sSuffix);
    QFETCH(bool, bPlain);
    const QString sPath = QStringLiteral("/store/go/tax-settle/");
    const std::optional<QString> sAddress = InternalTaxAddress(sDomain, sSuffix, sPath);
    // The optional is compared as a whole, so a refusal must be nullopt, not an empty string.
    // Capitals, a closing dot and the port must survive in an accepted address.
    QCOMPARE(sAddress, bPlain ? std::optional<QString>(QStringLiteral("http://") + sDomain + sPath) : std::nullopt);
}

QTEST_GUILESS_MAIN(TestTaxAddress)
#include "tst_taxaddress.moc"

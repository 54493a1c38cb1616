// Whole settle flows through the real boundary: the built library loaded with dlopen (poshost for
// the decimal-comma till), the SQLite RMS database, the web store over HTTPS. Each row is one flow
// as a cashier meets it and checks what the host gets back (result, last error) and what the store
// received (its journal, request by request). The settlement ledger in the database is kept from
// row to row, as in a store, so a retried settle shows what it sends the second time.

#include "tests/plugin/loadedlibrary.h"
#include "tests/plugin/settle_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

const QString kApiPath = QStringLiteral("/demo.example.test/store/go/payment-settle/");
// This value is repeated literally in kRules, where it is refused under any reference number, so a
// row gets a declined card just by listing it.
const QString kRefused = QStringLiteral("TX-REFUSED");
const QString kTaxFails = QStringLiteral("FLOWS202612140016-Order #9116");
const QString kTaxNaN = QStringLiteral("FLOWS202612140020-Order #9120");

// The reference numbers here must equal what Reference() builds for flows 16 and 20. Renumbering
// either row without changing this text would let its tax request go through normally. The HTTP
// 500 is limited to one request by "nth", while the nan body has no such limit.
const QString kRules = QStringLiteral(
    R"([{"referencenumber": "*", "transactionid": "TX-REFUSED", "refuse": {"code": 8, "message": "Card declined"}},
        {"referencenumber": "FLOWS202612140016-Order #9116", "requesttype": "authorizeandcapture", "nth": 1,
         "status": 500, "reason": "Internal Server Error"},
        {"referencenumber": "FLOWS202612140020-Order #9120", "requesttype": "lookup",
         "body": "<response><result_code>0</result_code><totals><tax>nan</tax></totals></response>"}])");

// The flow number is zero-padded to four digits in the first half and two in the second, so 16
// gives "FLOWS202612140016-Order #9116". Flows with different numbers get different orders in the
// shared database; the same number means the same order again.
QString Reference(int iFlow)
{
    return QStringLiteral("FLOWS20261214%1-Order #91%2").arg(iFlow, 4, 10, QLatin1Char('0')).arg(iFlow, 2, 10, QLatin1Char('0'));
}

// The ampersand has to be replaced first: done last, it would turn the "&lt;" made from "<" into
// "&amp;lt;". Quotes are left as they are, so the result suits element text but not an attribute
// value.
QString Escaped(QString sText)
{
    return sText.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
}

// A card of a test order, by kind: a transaction id ("TX-..."), "http:TX-..." (settlement data that
// names a plain-HTTP payment address), "undecryptable" (a cipher text that is no whole block),
// "unreadable" (decrypts to something that is no document) or "purged".
QString CardXml(const QString &sKind, int iCard, bool bPaired, quint16 iPort)
{
    // The number ties a CreditCard element to its TransactionData and is written only when the
    // order has several cards. With one card the string is empty and both elements go without the
    // attribute.
    const QString sFilter = bPaired ? QStringLiteral(" itemfiltervalue=\"%1\"").arg(iCard) : QString();
    QString sData;
    // The first two kinds fail at different stages. "AAAA" is base64 for 3 bytes, which is where
    // the "3 bytes" in the expected error comes from. The 32 bytes of 'x' are two whole 16-byte
    // blocks, so they get past that length check and fail only once the decrypted text is read.
    if (sKind == QLatin1String("undecryptable"))
        sData = QStringLiteral("ENCRYPTED:AAAA");
    else if (sKind == QLatin1String("unreadable"))
        sData = QStringLiteral("ENCRYPTED:") + QString::fromLatin1(QByteArray(32, 'x').toBase64());
    else if (sKind == QLatin1String("purged"))
        sData = QStringLiteral("purged");
    else {
        // For "http:TX-1" the five characters of the prefix are cut off, leaving the transaction
        // id "TX-1". The port stays the same for both kinds, so the scheme is the one thing that
        // differs in the address.
        const bool bPlain = sKind.startsWith(QLatin1String("http:"));
        const QString sTransaction = bPlain ? sKind.mid(5) : sKind;
        const QString sUrl = QStringLiteral("%1://127.0.0.1:%2%3").arg(bPlain ? "http" : "https").arg(iPort).arg(kApiPath);
        // The settlement document travels as text inside the order, so its markup is escaped after
        // the values are filled in. Its order total of 99 differs on purpose from the tendered
        // amounts: a journal entry showing 99 would mean the amount came from here.
        sData = Escaped(QStringLiteral("<transaction><apiurl>%1</apiurl><gateway>demo</gateway><transactionid>%2</transactionid>"
                                       "<ordertotal>99</ordertotal></transaction>")
                            .arg(sUrl, sTransaction));
    }
    // Both values are given in one arg() call, so a percent sign inside the data is not taken for
    // a placeholder. The filter fills both places marked %1, which keeps the two elements paired.
    return QStringLiteral("<CreditCard tenderid=\"3\" expiration=\"12/29\" cclastdigits=\"1111\" additional=\"CVV2=M\"%1>"
                          "4111111111111111</CreditCard>"
                          "<TransactionData%1 postprocessing=\"1\" pluginid=\"3\" apiversion=\"2\">%2</TransactionData>")
        .arg(sFilter, sData);
}

// The tax module decides whether the store is asked for tax: rows that pass false expect payment
// requests alone. Shipping of 4.95 is the same figure the tests hand to ConfigureTransactionExV1.
QString OrderXml(const QString &sDomain, bool bTaxByStore, const QStringList &lstCards, quint16 iPort)
{
    QString sCards;
    // Cards are numbered from 1 in list order. The journal is compared in that order too, so the
    // position in lstCards is the order in which payments are expected.
    for (int i = 0; i < lstCards.size(); ++i)
        sCards += CardXml(lstCards[i], i + 1, lstCards.size() > 1, iPort);
    return QStringLiteral("<Order domain=\"%1\"><Options><Option name=\"taxmodule\">%2</Option>"
                          "<Option name=\"edition\">RMSSO</Option></Options>"
                          "<Total><Line type=\"SHIPPING\">4.95</Line></Total>%3</Order>")
        .arg(sDomain, bTaxByStore ? QStringLiteral("QELByProvider") : QStringLiteral("QELStandard"), sCards);
}

// The tax path as it appears in the journal for the usual domain. Rows with another domain spell
// out their own path, since the domain is its first segment.
const QString kStoreTax = QStringLiteral("/demo.example.test/store/go/tax-settle/");
// What a freshly loaded library answers when nothing went wrong.
const QString kNoError = QStringLiteral("Unknown Error");

} // namespace

// Qt Test runs initTestCase first and then the slots in declaration order, with flows called once
// per row of flows_data. They share one environment, so a new test needs a reference number of its
// own unless it means to meet an earlier order's ledger.
class TestSettleFlows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void flows_data();
    void flows();
    void decimalCommaTill();
    void wrongSegmentIV();
    void domainNamingAPlainListener();

private:
    // One store and one database serve the whole run. The journal therefore keeps growing, and a
    // setting changed by one test stays in force for the next until it is set back.
    TSettleEnvironment fEnv;
};

// A failure here makes Qt Test skip all the other tests, so they can rely on the environment being
// up.
void TestSettleFlows::initTestCase()
{
    QString sError;
    QVERIFY2(fEnv.Start(kRules, sError), qPrintable(sError));
}

// The values of a row must follow the order of the columns, and the column names and types must
// match the QFETCH lines in flows. Row order matters as well, because the second row of flow 16
// depends on the first.
void TestSettleFlows::flows_data()
{
    // Two rows with the same number share an order and its ledger entries. Flow 16 does so
    // deliberately; 30 and 31 are taken by the tests further down.
    QTest::addColumn<int>("iFlow");          // the order's reference number
    QTest::addColumn<QString>("sDomain");
    QTest::addColumn<bool>("bTaxByStore");
    QTest::addColumn<QStringList>("lstCards");
    QTest::addColumn<QString>("sOperation"); // "lookup" runs Lookup, anything else SettleV2
    QTest::addColumn<double>("dTendered");
    // Answers for the prompts in the order they come up. The list must be exact: flows fails both
    // on a prompt it does not foresee and on an answer left over.
    QTest::addColumn<QStringList>("lstAnswers");
    // For a lookup this is the tax amount, for a settle 0 on success. In these rows -1 marks
    // failure for both operations.
    QTest::addColumn<double>("dResult");
    QTest::addColumn<QString>("sLastError"); // %PORT% stands for the store's port; a final "*" for any rest
    // The entries read "payment", transaction id and amount, or "tax", request type and path. An
    // empty list states that nothing may reach the store.
    QTest::addColumn<QStringList>("lstRequests");

    const QString sDomain = QStringLiteral("demo.example.test");
    const QString sTaxCapture = QStringLiteral("tax authorizeandcapture ") + kStoreTax;
    const QString sDeclined = QStringLiteral("Failed to process payment: Card declined");
    const QString sUndecryptable = QStringLiteral(
        "ERROR While Processing Payment: the settlement data of card #1 cannot be decrypted: "
        "Cipher text of 3 bytes is not a whole number of 16-byte AES blocks");
    const QString sUnreadable = QStringLiteral(
        "ERROR While Processing Payment: the settlement data of card #2 cannot be read (it is not a transaction "
        "document; check the SegmentIV setting)");
    // Going on after a failure takes two answers, the choice and then a confirmation, whereas
    // Cancel is a single one. Dropping "Yes" would leave the second prompt without an answer.
    const QStringList lstContinue{"Continue", "Yes"};
    const QStringList lstCancel{"Cancel"};

    // The payment is expected before the tax settlement, and the comparison is sensitive to that
    // order.
    QTest::newRow("one card") << 1 << sDomain << true << QStringList{"TX-1"} << "capture" << 27.9 << QStringList{} << 0.0
                              << kNoError << QStringList{"payment TX-1 27.9", sTaxCapture};
    // Both cards are sent the full tendered 27.9; the amount is not divided between them.
    QTest::newRow("two cards") << 2 << sDomain << false << QStringList{"TX-1", "TX-2"} << "capture" << 27.9 << QStringList{}
                               << 0.0 << kNoError << QStringList{"payment TX-1 27.9", "payment TX-2 27.9"};
    QTest::newRow("three cards") << 3 << sDomain << false << QStringList{"TX-1", "TX-2", "TX-3"} << "capture" << 27.9
                                 << QStringList{} << 0.0 << kNoError
                                 << QStringList{"payment TX-1 27.9", "payment TX-2 27.9", "payment TX-3 27.9"};
    // Continue turns the result into 0, but the last error still holds the refusal. A result of 0
    // therefore does not imply kNoError.
    QTest::newRow("first refused, Continue: the second is still captured")
        << 4 << sDomain << false << QStringList{kRefused, "TX-2"} << "capture" << 27.9 << lstContinue << 0.0 << sDeclined
        << QStringList{"payment TX-REFUSED 27.9", "payment TX-2 27.9"};
    QTest::newRow("first refused, Cancel: the second is not sent")
        << 5 << sDomain << false << QStringList{kRefused, "TX-2"} << "capture" << 27.9 << lstCancel << -1.0 << sDeclined
        << QStringList{"payment TX-REFUSED 27.9"};
    QTest::newRow("second refused, Continue") << 6 << sDomain << false << QStringList{"TX-1", kRefused} << "capture" << 27.9
                                              << lstContinue << 0.0 << sDeclined
                                              << QStringList{"payment TX-1 27.9", "payment TX-REFUSED 27.9"};
    // The first card's capture has already reached the store and stays in the journal, yet the
    // result must be -1: a later failure may not be hidden by an earlier success.
    QTest::newRow("second refused, Cancel: a failure, not the first card's success")
        << 7 << sDomain << false << QStringList{"TX-1", kRefused} << "capture" << 27.9 << lstCancel << -1.0 << sDeclined
        << QStringList{"payment TX-1 27.9", "payment TX-REFUSED 27.9"};
    QTest::newRow("middle of three refused, Cancel: the third is not sent")
        << 8 << sDomain << false << QStringList{"TX-1", kRefused, "TX-3"} << "capture" << 27.9 << lstCancel << -1.0
        << sDeclined << QStringList{"payment TX-1 27.9", "payment TX-REFUSED 27.9"};
    // The failure arises before any request is made, so the journal stays empty, unlike a refusal,
    // where the declined request itself is listed.
    QTest::newRow("first card undecryptable, Cancel") << 9 << sDomain << false << QStringList{"undecryptable", "TX-2"}
                                                      << "capture" << 27.9 << lstCancel << -1.0 << sUndecryptable
                                                      << QStringList{};
    QTest::newRow("first card undecryptable, Continue") << 10 << sDomain << false << QStringList{"undecryptable", "TX-2"}
                                                        << "capture" << 27.9 << lstContinue << 0.0 << sUndecryptable
                                                        << QStringList{"payment TX-2 27.9"};
    // Cards are handled one after another, not checked in advance: TX-1 is already captured when
    // the second card turns out to be unreadable.
    QTest::newRow("second card unreadable, Cancel: not the first card's success")
        << 11 << sDomain << false << QStringList{"TX-1", "unreadable"} << "capture" << 27.9 << lstCancel << -1.0
        << sUnreadable << QStringList{"payment TX-1 27.9"};
    QTest::newRow("second card unreadable, Continue") << 12 << sDomain << false << QStringList{"TX-1", "unreadable"}
                                                      << "capture" << 27.9 << lstContinue << 0.0 << sUnreadable
                                                      << QStringList{"payment TX-1 27.9"};
    QTest::newRow("purged, Cancel") << 13 << sDomain << false << QStringList{"purged"} << "capture" << 27.9 << lstCancel
                                    << -1.0
                                    << QStringLiteral("ERROR: Unable to capture payment for this transaction because the "
                                                      "details have been purged and are no longer available. If you continue "
                                                      "you should verify that funds have been manually captured for this "
                                                      "transaction!")
                                    << QStringList{};
    // With an amount of 0 neither the card nor the tax is sent, although the order has its tax
    // settled by the store.
    QTest::newRow("nothing tendered") << 14 << sDomain << true << QStringList{"TX-1"} << "capture" << 0.0 << QStringList{}
                                      << 0.0 << kNoError << QStringList{};
    // The negative amount is passed on with its sign, and the tax request type changes from
    // authorizeandcapture to refund.
    QTest::newRow("refund") << 15 << sDomain << true << QStringList{"TX-1"} << "refund" << -29.99 << QStringList{} << 0.0
                            << kNoError << QStringList{"payment TX-1 -29.99", "tax refund " + kStoreTax};
    // The rule in kRules answers the tax request with HTTP 500 after the card was captured. This
    // row leaves behind the ledger entries the next one needs; if that row ran alone, it would
    // find none and would send its requests.
    QTest::newRow("tax settlement fails after the capture")
        << 16 << sDomain << true << QStringList{"TX-1"} << "capture" << 27.9 << lstCancel << -1.0
        << QStringLiteral("Failed to process taxation request: the web store answered HTTP 500 Internal Server Error (the "
                          "outcome is unknown)")
        << QStringList{"payment TX-1 27.9", sTaxCapture};
    // The store may have settled the tax before its error: nothing is sent again until someone checks.
    QTest::newRow("the same settle again: neither the card nor the tax is sent twice")
        << 16 << sDomain << true << QStringList{"TX-1"} << "capture" << 27.9 << lstCancel << -1.0
        << QStringLiteral("ERROR While Processing Tax: the tax settlement was sent on *") << QStringList{};
    // The refused address also keeps the tax from being sent, so Cancel leaves the journal empty.
    // The port is known only at run time, hence the placeholder.
    QTest::newRow("plain-HTTP payment address: nothing sent")
        << 18 << sDomain << true << QStringList{"http:TX-1"} << "capture" << 27.9 << lstCancel << -1.0
        << QStringLiteral("ERROR While Processing Payment: the payment address must use https: http://127.0.0.1:%PORT%")
               + kApiPath
        << QStringList{};
    // The internal suffix stands in the middle of this domain, not at its end. The request must
    // arrive at the HTTPS store with the domain unchanged as the first path segment, and the
    // ordinary tax of 0.75 comes back.
    QTest::newRow("host containing the internal suffix goes to the secure host")
        << 19 << QStringLiteral("shop.internal.test.example.test") << true << QStringList{"TX-1"} << "lookup" << 0.0
        << QStringList{} << 0.75 << kNoError
        << QStringList{"tax lookup /shop.internal.test.example.test/store/go/tax-settle/"};
    // "nan" can pass as a number in a lenient parser, so the reply, which carries result code 0,
    // must still end in a failure. The request itself was made and is therefore listed.
    QTest::newRow("tax reply nan") << 20 << sDomain << true << QStringList{"TX-1"} << "lookup" << 0.0 << lstCancel << -1.0
                                   << QStringLiteral("ERROR While Processing Tax: the tax amount \"nan\" is not a finite number")
                                   << QStringList{"tax lookup " + kStoreTax};
}

void TestSettleFlows::flows()
{
    QFETCH(int, iFlow);
    QFETCH(QString, sDomain);
    QFETCH(bool, bTaxByStore);
    QFETCH(QStringList, lstCards);
    QFETCH(QString, sOperation);
    QFETCH(double, dTendered);
    QFETCH(QStringList, lstAnswers);
    QFETCH(double, dResult);
    QFETCH(QString, sLastError);
    QFETCH(QStringList, lstRequests);

    const QString sReference = Reference(iFlow);
    // Stopping here gives a clear message; without a stored order the flow would fail later for
    // reasons that have nothing to do with settling.
    if (fEnv.ExchangeData(fEnv.AddExchangeRowOnce(sReference, OrderXml(sDomain, bTaxByStore, lstCards, fEnv.Port()))).isEmpty())
        QFAIL("the order could not be stored");

    // A freshly loaded library for every flow: its last error is this flow's.
    TLoadedLibrary Lib;
    QVERIFY2(Lib.IsLoaded(), qPrintable(Lib.LoadError()));
    Lib.SetConnection(fEnv.ConnectionString());
    // From here on the local name hides the function Reference(), which is why sReference is
    // worked out beforehand.
    THostOleStr Reference(sReference);
    THostOleStr Xml(QString{});
    Lib.ConfigureTransactionExV1(0, Xml.get(), 4.95, Reference.get(), 2, dTendered);
    THostOleStr Tea(QStringLiteral("TEA-EB-250")), TeaText(QStringLiteral("English Breakfast Tea"));
    // The tea is 3 pieces at 2.5, price before quantity. The return value is the item's position
    // counted from 0, so the tea gives 0 and the mug 1.
    QCOMPARE(Lib.AddItemExV1(1, Tea.get(), TeaText.get(), 2.5, 3.0, 1, nullptr), 0);
    THostOleStr Mug(QStringLiteral("MUG-STN-WHT")), MugText(QStringLiteral("Stoneware Mug"));
    QCOMPARE(Lib.AddItemExV1(2, Mug.get(), MugText.get(), 10.0, 1.0, 0, nullptr), 1);

    // The answers have to be in place before the library call that may prompt.
    TSettleAnswers Script(lstAnswers);
    // The journal holds the requests of all earlier flows too. Remembering its size lets
    // mid(iJournal) pick out just what this flow sent.
    const qsizetype iJournal = fEnv.Journal().size();
    double dGot = 0;
    if (sOperation == QLatin1String("lookup")) {
        dGot = Lib.LookupTax();
    } else {
        // SettleV2 returns an integer, which a double holds exactly, so both operations can share
        // the dResult column.
        THostOleStr Operation(sOperation);
        dGot = Lib.SettleV2(Operation.get(), 0, nullptr);
    }

    QCOMPARE(dGot, dResult);
    const QString sExpectedError = QString(sLastError).replace(QLatin1String("%PORT%"), QString::number(fEnv.Port()));
    // The star is cut off and what remains is compared as a prefix, because the time of sending
    // differs from run to run.
    if (sExpectedError.endsWith(u'*')) // the rest names a time
        QVERIFY2(Lib.LastError().startsWith(sExpectedError.chopped(1)), qPrintable(Lib.LastError()));
    else
        QCOMPARE(Lib.LastError(), sExpectedError);
    // The whole list is compared, so a request too many, such as a repeated capture, fails the row
    // just as a missing one does.
    QCOMPARE(JournalRequests(fEnv.Journal().mid(iJournal)), lstRequests);
    QVERIFY2(Script.Unexpected.isEmpty(), qPrintable(Script.Unexpected.join(u'\n')));
    // An answer left over means a prompt that the row expected did not appear.
    QCOMPARE(Script.Remaining(), 0);
}

// This runs in a separate process because the locale belongs to a whole process and is taken from
// its environment at startup; changing it here would affect the other tests.
void TestSettleFlows::decimalCommaTill()
{
    // The till writes amounts with a decimal comma and the store answers the tax as "0.75".
    const QString sReference = Reference(30);
    fEnv.AddExchangeRowOnce(sReference, OrderXml(QStringLiteral("demo.example.test"), true, {"TX-1"}, fEnv.Port()));
    QProcessEnvironment Environment = fEnv.ProcessEnvironment();
    Environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    Environment.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    // The offscreen platform lets the host run on a machine without a display.
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Environment.insert(QStringLiteral("TREVALISE_PROMPT_ANSWER"), QStringLiteral("cancel"));
    const qsizetype iJournal = fEnv.Journal().size();
    QProcess Poshost;
    Poshost.setProcessEnvironment(Environment);
    Poshost.start(QStringLiteral(POSHOST_PATH), {"--connection", fEnv.ConnectionString(), "--reference", sReference,
                                                 "--item", "TEA|1|3|2.5|Tea|1", "--item", "MUG|2|1|10|Mug|0", "lookup"});
    // This is also false when the program could not be started, so a wrong path fails here and not
    // at the output check.
    QVERIFY(Poshost.waitForFinished(60000));
    const QString sOutput = QString::fromUtf8(Poshost.readAllStandardOutput());
    QCOMPARE(Poshost.exitCode(), 0);
    // poshost prints the amount as the host's locale has it.
    const QStringList lstLines = sOutput.split(u'\n');
    // Whole lines are compared, so 0 or 75, the likely results of misreading the point under a
    // comma locale, do not pass. Either separator is accepted in the printed amount.
    QVERIFY2(lstLines.contains(QStringLiteral("Lookup: 0.75")) || lstLines.contains(QStringLiteral("Lookup: 0,75")), qPrintable(sOutput));
    const QList<QJsonObject> lstEntries = fEnv.Journal().mid(iJournal);
    // This check must come before lstEntries.first(): it leaves the test when the journal has no
    // new entry, and first() may not be called on an empty list.
    QCOMPARE(JournalRequests(lstEntries), QStringList{"tax lookup " + kStoreTax});
    // Sent in the till's own format, as before.
    QVERIFY2(lstEntries.first().value(QStringLiteral("orderxml")).toString().contains(QLatin1String("<Unit-Price>2,5</Unit-Price>")),
             qPrintable(lstEntries.first().value(QStringLiteral("orderxml")).toString()));
}

// The test adds no exchange row of its own, so the order must already be in the database that the
// environment set up.
void TestSettleFlows::wrongSegmentIV()
{
    // The demo's encrypted order with an IV the store did not use: the settlement data decrypts to
    // noise, and the card is a failure the cashier hears about, not a settled card.
    const QString sReference = QStringLiteral("WEBSTORE2026121401003-Order #1003");
    // The IV is changed before the library is loaded and its connection set, so the library cannot
    // have picked up the earlier setting.
    fEnv.SetSegmentIV(QStringLiteral("fedcba9876543210"));
    TLoadedLibrary Lib;
    QVERIFY2(Lib.IsLoaded(), qPrintable(Lib.LoadError()));
    Lib.SetConnection(fEnv.ConnectionString());
    THostOleStr Reference(sReference);
    THostOleStr Xml(QString{});
    // The tendered amount matches the order: 4 mugs at 7.95 make 31.80, and 4.95 shipping brings
    // it to 36.75.
    Lib.ConfigureTransactionExV1(0, Xml.get(), 4.95, Reference.get(), 2, 36.75);
    THostOleStr Mug(QStringLiteral("MUG-STN-WHT")), MugText(QStringLiteral("Stoneware Mug"));
    // The result is 0 although the first argument is 2, since it is the position in the list and
    // this is the first item added.
    QCOMPARE(Lib.AddItemExV1(2, Mug.get(), MugText.get(), 7.95, 4.0, 1, nullptr), 0);
    TSettleAnswers Script({"Cancel"});
    const qsizetype iJournal = fEnv.Journal().size();
    THostOleStr Operation(QStringLiteral("capture"));
    const int32_t iResult = Lib.SettleV2(Operation.get(), 0, nullptr);
    // The setting is changed back before the results are checked, because a failing QCOMPARE
    // returns at once and the next test uses the same environment.
    fEnv.SetSegmentIV(QString());

    QCOMPARE(iResult, -1);
    QCOMPARE(Lib.LastError(), QStringLiteral("ERROR While Processing Payment: the settlement data of card #1 cannot be read "
                                             "(it is not a transaction document; check the SegmentIV setting)"));
    // The IV does not alter the length of the cipher text, so the fault shows only in the
    // decrypted content. It must still be noticed before anything is sent.
    QCOMPARE(JournalRequests(fEnv.Journal().mid(iJournal)), QStringList{});
    QVERIFY2(Script.Unexpected.isEmpty(), qPrintable(Script.Unexpected.join(u'\n')));
    QCOMPARE(Script.Remaining(), 0);
}

void TestSettleFlows::domainNamingAPlainListener()
{
    // A plain-HTTP listener that would set the tax if the order's domain could send the lookup there:
    // the internal suffix stands after its port, in the path, so the lookup goes to the secure host.
    QTcpServer Listener;
    // Port 0 asks the system for a free port, which is read back below to build the domain.
    QVERIFY(Listener.listen(QHostAddress::LocalHost, 0));
    int iConnections = 0;
    // The lambda uses the local listener and counter by reference; both live until the test ends.
    // It runs only while events are processed, hence the processEvents call after the lookup.
    connect(&Listener, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *pSocket = Listener.nextPendingConnection()) {
            ++iConnections;
            // The tax of 99.99 cannot be confused with the store's 0.75, so an answer taken from
            // this listener would show in the result as well as in the connection count.
            const QByteArray Reply = "<response><result_code>0</result_code><totals><tax>99.99</tax></totals></response>";
            pSocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                           + QByteArray::number(Reply.size()) + "\r\n\r\n" + Reply);
            // The socket closes only after the pending reply has been written, so the client would
            // get all of it.
            pSocket->disconnectFromHost();
        }
    });
    const QString sDomain = QStringLiteral("127.0.0.1:%1/.internal.test").arg(Listener.serverPort());
    const QString sReference = Reference(31);
    fEnv.AddExchangeRowOnce(sReference, OrderXml(sDomain, true, {"TX-1"}, fEnv.Port()));

    TLoadedLibrary Lib;
    QVERIFY2(Lib.IsLoaded(), qPrintable(Lib.LoadError()));
    Lib.SetConnection(fEnv.ConnectionString());
    THostOleStr Reference(sReference);
    Lib.ConfigureTransactionExV1(0, nullptr, 4.95, Reference.get(), 2, 0);
    THostOleStr Tea(QStringLiteral("TEA-EB-250")), TeaText(QStringLiteral("English Breakfast Tea"));
    QCOMPARE(Lib.AddItemExV1(1, Tea.get(), TeaText.get(), 2.5, 3.0, 1, nullptr), 0);
    // No answers are prepared, so any prompt during the lookup counts as unexpected.
    TSettleAnswers Script;
    const qsizetype iJournal = fEnv.Journal().size();
    const double dTax = Lib.LookupTax();
    QCoreApplication::processEvents(); // a connection the lookup made is counted even if it was not served

    // Connections already served are in the counter, while one still waiting shows up as 1 from
    // hasPendingConnections. Both have to be zero.
    QCOMPARE(iConnections + int(Listener.hasPendingConnections()), 0);
    QCOMPARE(dTax, 0.75);
    // The odd domain appears whole in the path, slash included, which shows that it was treated as
    // a path segment of the secure host and not as an address.
    QCOMPARE(JournalRequests(fEnv.Journal().mid(iJournal)), QStringList{"tax lookup /" + sDomain + "/store/go/tax-settle/"});
    QVERIFY2(Script.Unexpected.isEmpty(), qPrintable(Script.Unexpected.join(u'\n')));
}

// The macro creates the application object whose event loop the sockets and the process need. The
// moc file is included below because the Q_OBJECT class is declared in this source file and not in
// a header.
QTEST_MAIN(TestSettleFlows)
#include "tst_settleflows.moc"

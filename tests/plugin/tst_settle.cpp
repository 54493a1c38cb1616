// Settle operations end to end, as a host runs them: the built library loaded with dlopen, a real
// SQLite RMS database, the local web store over HTTPS, real (offscreen) windows answered like a cashier.

#include "tests/plugin/loadedlibrary.h"
#include "tests/plugin/settle_fixture.h"

#include <QtTest>

#include <optional>

#include <memory>

namespace {

const QString kOrder1001 = QStringLiteral("WEBSTORE2026121401001-Order #1001");
const QString kOrder1002 = QStringLiteral("WEBSTORE2026121401002-Order #1002");
const QString kOrder1006 = QStringLiteral("WEBSTORE2026121401006-Order #1006");
// The orders from here to kUnclosed are not in the demo database; initTestCase adds them.
const QString kMalformed = QStringLiteral("Order #9001 malformed");
const QString kTwice = QStringLiteral("Order #9002 twice");
const QString kQuote = QStringLiteral("Order #9003 O'Brien");
const QString kInjection = QStringLiteral("Order #9004'; DROP TABLE Exchange; --");
const QString kTaxRefused = QStringLiteral("Order #9005 tax refused");
const QString kPaymentRefused = QStringLiteral("Order #9006 payment refused");
const QString kDeep = QStringLiteral("Order #9007 20,000 levels deep");
const QString kUnclosed = QStringLiteral("Order #9008 300 KB of unclosed tags");
const QString kNotLocated = QStringLiteral("WebOrder Could not be located. Check your WebOrder Reference Number");
const QString kLookupPrompt = QStringLiteral("Error Performing Tax Lookup for this order! Continue anyway ?");

// The second rule is bound to the payment path, so the tax request of order #9006 still goes
// through; the row that continues after the refusal relies on that. The first rule refuses only
// the lookup of order #9005.
const QString kRules = QStringLiteral(
    R"([{"referencenumber": "Order #9005 tax refused", "requesttype": "lookup",
         "refuse": {"code": 7, "message": "Tax service unavailable"}},
        {"referencenumber": "Order #9006 payment refused", "path_contains": "payment-settle",
         "refuse": {"code": 8, "message": "Card declined"}}])");

} // namespace

// All tests share one environment, one loaded library and one web store journal. init resets the
// log, the debug setting and the ledger, but not the library's state or the journal, so tests
// compare these with what they noted at their own start.
class TestSettle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void lookupReturnsTheStoreTax();
    void lookupWithoutTheTaxProvider();
    void orderNotLocated_data();
    void orderNotLocated();
    void hostileOrderXmlIsLoggedMasked_data();
    void hostileOrderXmlIsLoggedMasked();
    void referenceMatchedExactly_data();
    void referenceMatchedExactly();
    void malformedOrderPrompts_data();
    void malformedOrderPrompts();
    void unboundedOrderPromptsAtOnce_data();
    void unboundedOrderPromptsAtOnce();
    void refusedTaxLookupPrompts_data();
    void refusedTaxLookupPrompts();
    void paymentThenTax_data();
    void paymentThenTax();
    void refusedPaymentAnswered_data();
    void refusedPaymentAnswered();
    void databaseErrorKeepsThePasswordOut();
    void poshostWithoutAToolkitHost_data();
    void poshostWithoutAToolkitHost();

private:
    void Stage(const QString &sReference, double dTendered = 0, const QString &sXML = QString());
    int32_t SettleV2(const QString &sOperation);
    QString LogText() const;

    TSettleEnvironment fEnv;
    // A pointer, because the library is loaded only after fEnv.Start has set up the environment.
    std::unique_ptr<TLoadedLibrary> fLib;
    // Both IDs are filled by initTestCase, which QtTest runs before referenceMatchedExactly_data
    // puts them into its rows.
    int fQuoteID = -1;
    int fInjectionID = -1;
};

void TestSettle::initTestCase()
{
    QString sError;
    QVERIFY2(fEnv.Start(kRules, sError), qPrintable(sError));
    const QString data1001 = fEnv.ExchangeData(1001);
    const QString data1002 = fEnv.ExchangeData(1002);
    // The whole test rests on this difference: order 1001 names the provider, so its tax is looked
    // up at the store, while order 1002 does not and gives -2. Rows added with a copy of either
    // one's data behave the same way.
    QVERIFY(data1001.contains(QLatin1String("QELByProvider")) && !data1002.contains(QLatin1String("QELByProvider")));
    // The row is found by its Comment, but its XML breaks off, so the failure comes from reading
    // the order and not from locating it.
    QVERIFY(fEnv.AddExchangeRow(kMalformed, QStringLiteral("<Order><Options>")) > 0);
    // Added twice on purpose: two rows with one Comment must count as not located.
    QVERIFY(fEnv.AddExchangeRow(kTwice, data1002) > 0);
    QVERIFY(fEnv.AddExchangeRow(kTwice, data1002) > 0);
    fQuoteID = fEnv.AddExchangeRow(kQuote, data1002);
    fInjectionID = fEnv.AddExchangeRow(kInjection, data1002);
    QVERIFY(fEnv.AddExchangeRow(kTaxRefused, data1001) > 0);
    QVERIFY(fEnv.AddExchangeRow(kPaymentRefused, data1001) > 0);
    // Both orders name the tax provider, so neither can end with -2 for want of it before its
    // nesting matters.
    const QString sOptions = QStringLiteral("<Options><Option name=\"taxmodule\">QELByProvider</Option></Options>");
    QVERIFY(fEnv.AddExchangeRow(kDeep, QStringLiteral("<Order>") + sOptions + QStringLiteral("<a>").repeated(20000)
                                           + QStringLiteral("</a>").repeated(20000) + QStringLiteral("</Order>")) > 0);
    // 35,000 tags of 9 characters make about 315,000 characters, none of them closing a tag.
    QVERIFY(fEnv.AddExchangeRow(kUnclosed, QStringLiteral("<Order>") + sOptions + QStringLiteral("<a x='1'>").repeated(35000)) > 0);

    // Loaded once: the library keeps its state between tests as it does in a host.
    fLib = std::make_unique<TLoadedLibrary>();
    QVERIFY2(fLib->IsLoaded(), qPrintable(fLib->LoadError()));
    // Set once for all tests. A test that changes the connection string has to put this one back.
    fLib->SetConnection(fEnv.ConnectionString());
}

void TestSettle::cleanupTestCase()
{
    // Unloads the library while the application object and the environment still exist.
    fLib.reset();
}

void TestSettle::init()
{
    // Undoes a test that turned the log off. With the old file removed, whatever LogText and
    // LoggedMessages return was written by the current test.
    fEnv.SetDebugLog(true);
    QFile::remove(fEnv.LogFile());
    // Every test settles its orders from scratch; a retry is the flow tests' business.
    fEnv.ClearLedger();
}

// Two POS lines: 3 x 2.50 taxable (through AddItemExV1) and 1 x 10 not taxable (through AddItem).
void TestSettle::Stage(const QString &sReference, double dTendered, const QString &sXML)
{
    // These strings are freed when Stage returns, so the settle operations of the tests run after
    // the host has given up its own copies.
    THostOleStr reference(sReference);
    THostOleStr xml(sXML);
    fLib->ConfigureTransactionExV1(0, xml.get(), 4.95, reference.get(), 2, dTendered);
    THostOleStr tea(QStringLiteral("TEA-EB-250")), teaText(QStringLiteral("English Breakfast Tea"));
    // The result is the item's index. It must be 0 in every test although the library is loaded
    // once, so configuring a transaction has to drop the items of the one before. A failed
    // QCOMPARE in here returns from Stage only; the calling test goes on.
    QCOMPARE(fLib->AddItemExV1(1, tea.get(), teaText.get(), 2.5, 3.0, 1, nullptr), 0);
    THostOleStr mug(QStringLiteral("MUG-STN-WHT")), mugText(QStringLiteral("Stoneware Mug"));
    const PKestoPOSItem item{mug.get(), 2, 1.0, 10.0, mugText.get(), 0, nullptr};
    QCOMPARE(fLib->AddItem(item), 1);
}

int32_t TestSettle::SettleV2(const QString &sOperation)
{
    THostOleStr operation(sOperation);
    // The tests expect 0 for success and -1 for failure; the reason for a failure is in LastError.
    return fLib->SettleV2(operation.get(), 0, nullptr);
}

QString TestSettle::LogText() const
{
    // A missing file reads as empty text, in which a search for a leaked card number would find
    // nothing. Tests that require some text to be absent therefore first require a line that must
    // be there.
    QFile file(fEnv.LogFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

void TestSettle::lookupReturnsTheStoreTax()
{
    // Without scripted answers a prompt would be cancelled and the checks below would fail,
    // instead of the test hanging.
    TSettleAnswers script;
    Stage(kOrder1001);
    const QString sErrorBefore = fLib->LastError();
    // The journal grows over the whole run, so only the entries from this index on belong to this
    // test.
    const qsizetype iJournal = fEnv.Journal().size();

    // The mug is not taxable, otherwise the result would be 1.75, and the shipping charge of 4.95
    // adds nothing either.
    QCOMPARE(fLib->LookupTax(), 0.75); // 10 % of the taxable 3 x 2.50
    QCOMPARE(script.WindowsShown, 1);
    QVERIFY2(script.Prompts.isEmpty(), qPrintable(script.Prompts.join(u'\n')));
    QCOMPARE(fEnv.JournalSummary(iJournal), QStringList{QStringLiteral("tax:lookup")});
    QCOMPARE(fEnv.Journal().last().value(QStringLiteral("referencenumber")).toString(), kOrder1001);
    // A successful call leaves the last error as it was. It is compared with the earlier value and
    // not with empty text, because the library keeps its state between calls.
    QCOMPARE(fLib->LastError(), sErrorBefore);

    PKestoTransactionRecord record{};
    // The lookup has filled the record from the located row: Stage passed empty XML, yet the
    // record now holds the order's ID and text. The two strings belong to the caller, who frees
    // them with OleStrFree.
    fLib->GetTransactionRecord(&record);
    QCOMPARE(record.ExchangeID, 1001);
    QCOMPARE(FromOleStr(record.XML), fEnv.ExchangeData(1001).trimmed());
    QCOMPARE(FromOleStr(record.ReferenceNumber), kOrder1001);
    QCOMPARE(record.AmountTendered, 0.0);
    OleStrFree(record.XML);
    OleStrFree(record.ReferenceNumber);

    const QString hyphens(69, u'-');
    // The messages must match to the letter, trailing blanks included, and in this order, but
    // others may stand between them. The line of hyphens is expected twice, above and below the
    // title.
    const QStringList expected = {
        hyphens, QStringLiteral("OP: tax is beginning!"), hyphens, QStringLiteral("Performing CoInitialize "),
        QStringLiteral("CoInitialize completed"), QStringLiteral("Connection String is: ") + fEnv.ConnectionString(),
        QStringLiteral("We Be Doing Payment Processing baby! Yeah."),
        QStringLiteral("Getting WebOrder using: SELECT ID,Data,Comment FROM Exchange WHERE Comment='") + kOrder1001 + u'\'',
        QStringLiteral("Provided XML: "), QStringLiteral("About to open dataset"),
        QStringLiteral("YES SIROONEY! I got the record man! YAHOOooo!"), QStringLiteral("Exchange.ID  : 1001"),
        QStringLiteral("Transaction Details:"), QStringLiteral("  --> ID: 1001"), QStringLiteral("  --> TransactionType: 2"),
        QStringLiteral("  --> ReferenceNumber: ") + kOrder1001, QStringLiteral("  --> ShippingCharge: 4.95"),
        QStringLiteral("  --> AmountTendered: 0"), QStringLiteral("Beginning Tax LOOKUP ROUTINE..."),
        QStringLiteral("Create Payment Plugin Form"), QStringLiteral("Form Created."),
        QStringLiteral("Chimp Check: Yes it's a monkey"), QStringLiteral("setupPaymentForm(Lookup): Beginning"),
        QStringLiteral("setupPaymentForm(Lookup): Assigning Vars"), QStringLiteral("setupPaymentForm(Lookup): Adding Items"),
        QStringLiteral("setupPaymentForm(Lookup): COMPLETE"), QStringLiteral("Chimp Check: Yes it's still a monkey"),
        QStringLiteral("Assigning Tax Lookup Result Function"), QStringLiteral("Obtaining order options..."),
        QStringLiteral("Options obtained.. Checking if this order taxation is QELByProvider"),
        QStringLiteral("Freeing OrderOptions.."), QStringLiteral("Freeing Form"), QStringLiteral("Form has been free'd"),
        QStringLiteral("We are DONE"), QStringLiteral("- Debug Output FINISHED ")};
    const QStringList logged = fEnv.LoggedMessages();
    qsizetype from = 0;
    for (const QString &line : expected) {
        const qsizetype at = logged.indexOf(line, from);
        QVERIFY2(at >= 0, qPrintable(QStringLiteral("missing or out of order: \"%1\"").arg(line)));
        // Starting behind the match keeps one logged line from serving two expected ones, as with
        // the two lines of hyphens.
        from = at + 1;
    }
    // The order's card number and security data never reach the log in the clear.
    const QString sLog = LogText();
    // Shows that the order's XML was logged at all; without it the two checks below would pass on
    // a log that left the XML out.
    QVERIFY(sLog.contains(QLatin1String("Exchange XML : ")));
    QVERIFY(!sLog.contains(QLatin1String("4111111111111111")));
    QVERIFY(!sLog.contains(QLatin1String("CVV2=M")));
}

void TestSettle::lookupWithoutTheTaxProvider()
{
    TSettleAnswers script;
    Stage(kOrder1002);
    const qsizetype iJournal = fEnv.Journal().size();
    // -2 tells the host that the store does not calculate this order's tax, as opposed to -1 for a
    // failure. The same operation through SettleV2 counts as a success, and neither call opens a
    // window or sends a request.
    QCOMPARE(fLib->LookupTax(), -2.0);
    QCOMPARE(SettleV2(QStringLiteral("tax")), 0);
    QCOMPARE(script.WindowsShown, 0);
    QVERIFY(fEnv.JournalSummary(iJournal).isEmpty());
}

void TestSettle::orderNotLocated_data()
{
    QTest::addColumn<QString>("sReference");
    QTest::newRow("no row") << QStringLiteral("Order #404 nowhere");
    QTest::newRow("two rows with that Comment") << kTwice;
    // Pasted into the statement unquoted, this text would close the literal after "Order #" and
    // match row 1002. The lookup would then return -2 for a located order in place of the -1
    // expected here.
    QTest::newRow("a quote cannot widen the match") << QStringLiteral("Order #' OR ID=1002 --");
}

void TestSettle::orderNotLocated()
{
    QFETCH(QString, sReference);
    TSettleAnswers script;
    // The XML the host passes is only logged, and card data in it only masked.
    Stage(sReference, 0, QStringLiteral("<Order><CreditCard expiration=\"03/28\">5555555555554444</CreditCard></Order>"));
    QCOMPARE(fLib->LookupTax(), -1.0);
    QCOMPARE(fLib->LastError(), kNotLocated);
    // An order that cannot be located is reported through the result and the last error alone,
    // without a prompt.
    QCOMPARE(script.WindowsShown, 0);
    QVERIFY(fEnv.LoggedMessages().contains(QStringLiteral("ERROR: ") + kNotLocated));
    const QString sLog = LogText();
    QVERIFY(sLog.contains(QLatin1String("Provided XML: <Order><CreditCard")));
    QVERIFY(!sLog.contains(QLatin1String("5555555555554444")) && !sLog.contains(QLatin1String("03/28")));
}

// Order XML built to exhaust a recursive or backtracking masker: the lookup goes on as for any order,
// and the log gets the XML masked.
void TestSettle::hostileOrderXmlIsLoggedMasked_data()
{
    QTest::addColumn<QString>("sXML");
    // Each of these pieces must be absent from the log, while sLogged must occur in it, which
    // shows that the XML was masked and not just left out.
    QTest::addColumn<QStringList>("lstHidden");
    QTest::addColumn<QString>("sLogged"); // part of the logged XML
    const QString sCard = QStringLiteral("<CreditCard expiration=\"03/28\">5555555555554444</CreditCard>");
    const QStringList lstCard{QStringLiteral("5555555555554444"), QStringLiteral("03/28")};
    const QString sCardLogged = QStringLiteral("<CreditCard expiration=\"****\">************4444</CreditCard>");
    // The card sits at the innermost level, so a masker that stops at some depth would miss it.
    QTest::newRow("20,000 levels deep") << QStringLiteral("<a>").repeated(20000) + sCard + QStringLiteral("</a>").repeated(20000)
                                        << lstCard << sCardLogged;
    // The card comes first here, and only its masked middle part is expected, not the tags around
    // it.
    QTest::newRow("300 KB of unclosed tags") << sCard + QStringLiteral("<a x='1'>").repeated(35000) << lstCard
                                             << QStringLiteral("expiration=\"****\">************4444");
    // Each of the 35,000 escaped start tags lacks its end tag. Searching the rest of the text for
    // each of them would take time growing with the square of the length.
    QTest::newRow("customer name repeating <a>x/")
        << QStringLiteral("<Order><Customer>") + QStringLiteral("&lt;a&gt;x/").repeated(35000) + QStringLiteral("</Customer>") + sCard
               + QStringLiteral("</Order>")
        << lstCard << sCardLogged;
    // No markup gives these numbers away. The separators and the last four digits stay, the date
    // and the code go entirely; hence the hidden pieces leave out the last four digits.
    QTest::newRow("card data in the free text of a note")
        << QStringLiteral("<Order><Note>Please charge 5500 0000 0000 0004 exp 11/28 cvc 321</Note><!-- 4111-1111-1111-1111 --></Order>")
        << QStringList{"5500 0000 0000", "11/28", "cvc 321", "4111-1111-1111"}
        << QStringLiteral("<Note>Please charge **** **** **** 0004 exp **** cvc ****</Note><!-- ****-****-****-1111 -->");
}

void TestSettle::hostileOrderXmlIsLoggedMasked()
{
    QFETCH(QString, sXML);
    QFETCH(QStringList, lstHidden);
    QFETCH(QString, sLogged);
    TSettleAnswers script;
    // No row has this reference, so the lookup ends with "not located" and the staged XML is the
    // only order text that can reach the log.
    Stage(QStringLiteral("Order #404 nowhere"), 0, sXML);
    QCOMPARE(fLib->LookupTax(), -1.0);
    QCOMPARE(fLib->LastError(), kNotLocated);
    const QString sLog = LogText();
    QVERIFY(sLog.contains(QLatin1String("Provided XML: ")));
    QVERIFY2(sLog.contains(sLogged), qPrintable(sLogged));
    for (const QString &sHidden : lstHidden)
        QVERIFY2(!sLog.contains(sHidden), qPrintable(sHidden));
}

void TestSettle::referenceMatchedExactly_data()
{
    QTest::addColumn<QString>("sReference");
    QTest::addColumn<int>("iExchangeID");
    QTest::addColumn<QString>("sLiteral"); // how the log shows the reference in the statement
    // In the logged statement each quote inside the reference is doubled: O'Brien becomes
    // O''Brien.
    QTest::newRow("single quote") << kQuote << fQuoteID << QStringLiteral("'Order #9003 O''Brien'");
    QTest::newRow("quote, semicolon and trailing dashes") << kInjection << fInjectionID
                                                          << QStringLiteral("'Order #9004''; DROP TABLE Exchange; --'");
}

void TestSettle::referenceMatchedExactly()
{
    QFETCH(QString, sReference);
    QFETCH(int, iExchangeID);
    QFETCH(QString, sLiteral);
    // Counted before the call, to show afterwards that the DROP TABLE in the second reference was
    // treated as text.
    const int iRows = fEnv.ExchangeRowCount();
    Stage(sReference);
    QCOMPARE(fLib->LookupTax(), -2.0); // found: an order whose tax the store does not calculate
    PKestoTransactionRecord record{};
    fLib->GetTransactionRecord(&record);
    // -2 alone shows only that some order was found; the ID shows that it is the row added with
    // this very Comment.
    QCOMPARE(record.ExchangeID, iExchangeID);
    OleStrFree(record.XML);
    OleStrFree(record.ReferenceNumber);
    QCOMPARE(fEnv.ExchangeRowCount(), iRows);
    QVERIFY(fEnv.LoggedMessages().contains(QStringLiteral("Getting WebOrder using: SELECT ID,Data,Comment FROM Exchange WHERE Comment=")
                                           + sLiteral));
}

void TestSettle::malformedOrderPrompts_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::newRow("Cancel") << QStringList{"Cancel"};
    // Continue opens a confirmation, so it takes two answers.
    QTest::newRow("Continue, confirmed") << QStringList{"Continue", "Yes"};
}

void TestSettle::malformedOrderPrompts()
{
    QFETCH(QStringList, answers);
    TSettleAnswers script(answers);
    Stage(kMalformed);
    // Both answers end in -1: continuing past the prompt does not make up a tax amount.
    QCOMPARE(fLib->LookupTax(), -1.0);
    QCOMPARE(script.Prompts, QStringList{kLookupPrompt});
    QVERIFY2(script.Unexpected.isEmpty(), qPrintable(script.Unexpected.join(u'\n')));
    // Nothing may be left of the script. In the second row this proves that the confirmation was
    // shown and took the "Yes".
    QCOMPARE(script.Remaining(), 0);
    QCOMPARE(fLib->LastError(), kLookupPrompt);
}

// Orders nested too deep for the document bounds are unreadable orders: the same prompt, at once,
// with the debug log off and on (the log masks the order's text first).
void TestSettle::unboundedOrderPromptsAtOnce_data()
{
    QTest::addColumn<QString>("sReference");
    QTest::addColumn<bool>("bLog");
    QTest::newRow("20,000 levels deep, log off") << kDeep << false;
    QTest::newRow("20,000 levels deep, log on") << kDeep << true;
    QTest::newRow("300 KB of unclosed tags, log off") << kUnclosed << false;
    QTest::newRow("300 KB of unclosed tags, log on") << kUnclosed << true;
}

void TestSettle::unboundedOrderPromptsAtOnce()
{
    QFETCH(QString, sReference);
    QFETCH(bool, bLog);
    // Has to come before the lookup. init turns the log on again for the next test.
    fEnv.SetDebugLog(bLog);
    TSettleAnswers script({QStringLiteral("Cancel")});
    Stage(sReference);
    // The clock covers the lookup alone, including the scripted answer to its prompt. Staging is
    // not counted.
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(fLib->LookupTax(), -1.0);
    const qint64 iMs = elapsed.elapsed();
    QCOMPARE(script.Prompts, QStringList{kLookupPrompt});
    QVERIFY2(script.Unexpected.isEmpty(), qPrintable(script.Unexpected.join(u'\n')));
    QCOMPARE(fLib->LastError(), kLookupPrompt);
    QVERIFY2(iMs < 1000, qPrintable(QStringLiteral("the prompt came after %1 ms").arg(iMs)));
    // init removed the file, so it exists now only if this lookup wrote it: with the log off there
    // must be none.
    QCOMPARE(QFile::exists(fEnv.LogFile()), bLog);
    if (bLog)
        QVERIFY(!fEnv.LoggedMessages().filter(QStringLiteral("ParseWebOrder: beginning")).isEmpty());
}

void TestSettle::refusedTaxLookupPrompts_data()
{
    // The same answers, and with them the same column, serve both tests.
    malformedOrderPrompts_data();
}

void TestSettle::refusedTaxLookupPrompts()
{
    QFETCH(QStringList, answers);
    TSettleAnswers script(answers);
    Stage(kTaxRefused);
    QCOMPARE(fLib->LookupTax(), -1.0);
    QCOMPARE(script.Prompts.size(), 1);
    // The store's own message has to reach the cashier. The last error is the whole prompt here,
    // while after a refused payment it is only the first part of it.
    QVERIFY2(script.Prompts.first().contains(QLatin1String("Tax service unavailable")), qPrintable(script.Prompts.first()));
    QCOMPARE(fLib->LastError(), script.Prompts.first());
    QCOMPARE(script.Remaining(), 0);
}

void TestSettle::paymentThenTax_data()
{
    QTest::addColumn<QString>("sReference");
    QTest::addColumn<QString>("sOperation");
    QTest::addColumn<double>("dTendered");
    QTest::addColumn<QStringList>("requests");
    // A step that sends a request shows one progress window, so payment and tax together make two.
    QTest::addColumn<int>("iWindows");
    QTest::newRow("capture, then tax capture") << kOrder1001 << "capture" << 27.9
                                               << QStringList{"payment:27.9", "tax:authorizeandcapture"} << 2;
    // Operation names are case-sensitive: "tax" is the lookup, while "Tax" is settled like a
    // capture, and so is the empty text below.
    QTest::newRow("\"Tax\" is not the lookup") << kOrder1001 << "Tax" << 27.9
                                               << QStringList{"payment:27.9", "tax:authorizeandcapture"} << 2;
    QTest::newRow("empty operation") << kOrder1001 << "" << 27.9 << QStringList{"payment:27.9", "tax:authorizeandcapture"} << 2;
    // A refund is tendered as a negative amount, which goes to the payment step unchanged.
    QTest::newRow("refund, then tax refund") << kOrder1006 << "refund" << -29.99
                                             << QStringList{"payment:-29.99", "tax:refund"} << 2;
    // The payment step still runs (it has nothing to capture either) and decides the result.
    QTest::newRow("nothing tendered: nothing sent") << kOrder1001 << "capture" << 0.0 << QStringList{} << 0;
}

void TestSettle::paymentThenTax()
{
    QFETCH(QString, sReference);
    QFETCH(QString, sOperation);
    QFETCH(double, dTendered);
    QFETCH(QStringList, requests);
    QFETCH(int, iWindows);
    TSettleAnswers script;
    Stage(sReference, dTendered);
    const qsizetype iJournal = fEnv.Journal().size();
    QCOMPARE(SettleV2(sOperation), 0);
    QVERIFY2(script.Prompts.isEmpty(), qPrintable(script.Prompts.join(u'\n')));
    // The order counts as well: the payment request must come before the tax request.
    QCOMPARE(fEnv.JournalSummary(iJournal), requests);
    QCOMPARE(script.WindowsShown, iWindows);
    const QStringList logged = fEnv.LoggedMessages();
    QVERIFY(logged.contains(QStringLiteral("OP: ") + sOperation + QStringLiteral(" is beginning!")));
    // Both forms are set up in every row, even where nothing is tendered and no window is shown.
    // The payment form's log name is the same for a refund.
    QVERIFY(logged.contains(QStringLiteral("setupPaymentForm(PaymentCapture): COMPLETE")));
    QVERIFY(logged.contains(QStringLiteral("setupPaymentForm(TaxSettlement): COMPLETE")));
}

void TestSettle::refusedPaymentAnswered_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("iResult");
    QTest::addColumn<QStringList>("requests");
    // After a confirmed Continue the settle reports success although the store refused the
    // payment. Cancel returns -1 and sends no tax request.
    QTest::newRow("Continue, confirmed: the tax is still captured")
        << QStringList{"Continue", "Yes"} << 0 << QStringList{"payment:27.9", "tax:authorizeandcapture"};
    QTest::newRow("Cancel: no tax settlement") << QStringList{"Cancel"} << -1 << QStringList{"payment:27.9"};
}

void TestSettle::refusedPaymentAnswered()
{
    QFETCH(QStringList, answers);
    QFETCH(int, iResult);
    QFETCH(QStringList, requests);
    TSettleAnswers script(answers);
    Stage(kPaymentRefused, 27.9);
    const qsizetype iJournal = fEnv.Journal().size();
    QCOMPARE(SettleV2(QStringLiteral("capture")), iResult);
    // One payment entry in either row shows that the refused payment is not sent again by itself.
    QCOMPARE(fEnv.JournalSummary(iJournal), requests);
    // The confirmation after Continue is a message box and is not counted among the prompts.
    QCOMPARE(script.Prompts.size(), 1);
    QVERIFY2(script.Prompts.first().contains(QLatin1String("Card declined")), qPrintable(script.Prompts.first()));
    // The prompt names the card under the message; the message stays the last error, also when the
    // tax capture then succeeded.
    QCOMPARE(script.Prompts.first(), fLib->LastError() + QStringLiteral("\n\ncard 1 of 1, ending 1111, 27.90")
                                        + QStringLiteral("\n\nContinue: the card counts as paid and you process it by hand; Cancel: the settle stops"));
}

void TestSettle::databaseErrorKeepsThePasswordOut()
{
    const QString sSecret = QStringLiteral("Secr3t-Pa55");
    // SQLite creates a missing database file but not a missing directory, so opening this one
    // fails.
    fLib->SetConnection(QStringLiteral("Provider=SQLite;Data Source=%1;Password=%2")
                            .arg(fEnv.Path(QStringLiteral("missing/rms.db")), sSecret));
    Stage(kOrder1001);
    // Result and error are kept and the connection string is put back before the first check. A
    // failing QCOMPARE returns at once and would leave the shared library pointed at the missing
    // database for the tests that follow.
    const int32_t iResult = SettleV2(QStringLiteral("capture"));
    const QString sError = fLib->LastError();
    fLib->SetConnection(fEnv.ConnectionString());

    QCOMPARE(iResult, -1);
    QVERIFY2(sError.startsWith(QLatin1String("ERROR: Unable to connect to Trevalise Exchange Database: ")), qPrintable(sError));
    QVERIFY(!sError.contains(sSecret));
    const QString sLog = LogText();
    // The connection string has to be logged, only without its password.
    QVERIFY(sLog.contains(QLatin1String("Connection String is: ")));
    QVERIFY2(!sLog.contains(sSecret), qPrintable(sLog));
}

void TestSettle::poshostWithoutAToolkitHost_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<std::optional<QString>>("sPromptAnswer"); // none: not set
    QTest::addColumn<QStringList>("expected");
    // The same quantities, prices and taxable flags as in Stage, so the tax is again 10 % of 7.50.
    const QStringList items{"--item", "TEA|1|3|2.5|Tea|1", "--item", "MUG|2|1|10|Mug|0"};
    QTest::newRow("own offscreen application") << QStringList{"--reference", kOrder1001} + items + QStringList{"lookup"}
                                               << std::optional<QString>() << QStringList{"Lookup: 0.75", "Record.ExchangeID: 1001"};
    // The prompt opens in the child process, out of reach of the modal script in this one.
    QTest::newRow("unattended prompt answered from the environment")
        << QStringList{"--reference", kMalformed} + items + QStringList{"lookup"} << std::optional<QString>(QStringLiteral("cancel"))
        << QStringList{"Lookup: -1", "LastError: " + kLookupPrompt};
}

void TestSettle::poshostWithoutAToolkitHost()
{
    QFETCH(QStringList, args);
    QFETCH(std::optional<QString>, sPromptAnswer);
    QFETCH(QStringList, expected);
    QProcessEnvironment environment = fEnv.ProcessEnvironment();
    // Neither a display nor a platform nor a prompt answer may be inherited from the shell the
    // tests run in; each row states its own answer or none.
    for (const char *sName : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "TREVALISE_PROMPT_ANSWER"})
        environment.remove(QString::fromLatin1(sName));
    // An absent value leaves the variable unset, which is not the same as setting it to empty
    // text.
    if (sPromptAnswer)
        environment.insert(QStringLiteral("TREVALISE_PROMPT_ANSWER"), *sPromptAnswer);
    QProcess poshost;
    poshost.setProcessEnvironment(environment);
    poshost.start(QStringLiteral(POSHOST_PATH), QStringList{"--connection", fEnv.ConnectionString()} + args);
    // A prompt left waiting for an answer would show up here as a timeout.
    QVERIFY(poshost.waitForFinished(60000));
    QCOMPARE(poshost.exitStatus(), QProcess::NormalExit);
    // The exit code is 0 in the cancelled row too; the failed lookup shows only in the output.
    QCOMPARE(poshost.exitCode(), 0);
    const QStringList lines = QString::fromUtf8(poshost.readAllStandardOutput()).split(u'\n');
    for (const QString &line : expected)
        QVERIFY2(lines.contains(line), qPrintable(line + QStringLiteral(" not in:\n") + lines.join(u'\n')));
}

// The loaded library opens its windows inside this process, so the test needs a full application
// object and not just a core one.
QTEST_MAIN(TestSettle)
#include "tst_settle.moc"

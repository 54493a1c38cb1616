// Tax requests and payment settlements against the local HTTPS web store: what is sent (the store's
// journal), what comes back, and how failures turn into prompts.
#include "engine_fixture.h"



#include "platform/core/errors.h"
#include "platform/core/ansi.h"

#include <QDir>
#include <QFile>
#include <QDomDocument>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QJsonDocument>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QTest>

#include <memory>

namespace {

// The refuse rule in kRules carries the same text; the refusal tests build their expected prompts
// from this constant, so the two must change together.
const QString kDeclined = QStringLiteral("Card declined by the gateway");
// Replies the store gives for particular orders, picked by reference number: a refusal, alerts
// added to the reply, or a fixed reply body. A test chooses its reply simply by the reference it
// hands to Prepare(). The body rules all report result code 0, so the tax tests that use them
// exercise the reading of the amount and not the handling of a refusal.
const QString kRules = QStringLiteral(
    "[{\"referencenumber\": \"Order #REFUSED\", \"refuse\": {\"code\": 7, \"message\": \"Card declined by the gateway\"}},"
    " {\"referencenumber\": \"Order #ALERT\", \"alerts\": [{\"title\": \"Note\", \"text\": \"Leave at the door\"}]},"
    " {\"referencenumber\": \"Order #TAX-INF\", \"body\": \"<r><result_code>0</result_code><totals><tax>inf</tax></totals></r>\"},"
    " {\"referencenumber\": \"Order #TAX-EMPTY\", \"body\": \"<r><result_code>0</result_code><totals><tax/></totals></r>\"},"
    " {\"referencenumber\": \"Order #TAX-TEXT\", \"body\": \"<r><result_code>0</result_code><totals><tax>n/a</tax></totals></r>\"},"
    " {\"referencenumber\": \"Order #TAX-POINT\", \"body\": \"<r><result_code>0</result_code><totals><tax>3.39</tax></totals></r>\"},"
    " {\"referencenumber\": \"Order #TAX-COMMA\", \"body\": \"<r><result_code>0</result_code><totals><tax>3,39</tax></totals></r>\"}]");

// The ampersand has to be replaced first. Done last, it would escape the entities the other two
// replacements have just written: "<s>" would end as "&amp;lt;s&amp;gt;" instead of "&lt;s&gt;".
QString Escaped(QString s)
{
    return s.replace(u'&', QStringLiteral("&amp;")).replace(u'<', QStringLiteral("&lt;")).replace(u'>', QStringLiteral("&gt;"));
}

// Keeps the order of the journal entry, so comparing the result with a list checks the sequence of
// the parameters as well as their presence. An entry without parameters gives an empty list.
QStringList ParameterNames(const QJsonObject &Entry)
{
    QStringList lstNames;
    for (const QJsonValue &Parameter : Entry.value("parameters").toArray())
        lstNames.append(Parameter.toObject().value("name").toString());
    return lstNames;
}

// Returns the value of the first parameter with this name. The marker for a missing one differs
// from an empty string, so a comparison can tell a parameter that was sent empty from one that was
// not sent.
QString Parameter(const QJsonObject &Entry, const QString &sName)
{
    for (const QJsonValue &Parameter : Entry.value("parameters").toArray())
        if (Parameter.toObject().value("name").toString() == sName)
            return Parameter.toObject().value("value").toString();
    return QStringLiteral("<absent>");
}

} // namespace

// Runs one engine step at a time against the store. A test usually calls Prepare(), scripts the
// cashier's answers on the window, runs a tax or settlement step, then compares three records: the
// window's prompts and counters, the journal entries added since Prepare(), and, where money is
// claimed, the ledger rows. QVERIFY and QCOMPARE return from the function when they fail, so a
// test that changes a global setting, the default locale or an item's quantity puts it back before
// the checks that follow.
class TestEngineRequests : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls this after each test function and after each data row, also when a check has
    // failed, which makes it the place for putting shared state back.
    void cleanup();
    void taxLookup_data();
    void taxLookup();
    void taxReplyMustBeANumber_data();
    void taxReplyMustBeANumber();
    void taxRefused_data();
    void taxRefused();
    void taxSkipped_data();
    void taxSkipped();
    void taxURL_data();
    void taxURL();
    void badSecureBaseURL_data();
    void badSecureBaseURL();
    void plainHttpTaxRequestCarriesNoCardData();
    void dualTender_data();
    void dualTender();
    void unknownTaxableEndsThePass();
    void taxWithoutOrderFails();
    void replyAlertsAreShown();
    void twoCardsCaptureFullAmount();
    void refundSendsNegativeTotal_data();
    void refundSendsNegativeTotal();
    void purgedFirstCardStops_data();
    void purgedFirstCardStops();
    void undecryptableSecondCardFails_data();
    void undecryptableSecondCardFails();
    void nothingToSettle_data();
    void nothingToSettle();
    void settlementDataBeyondBoundsIsNotSent_data();
    void settlementDataBeyondBoundsIsNotSent();
    void paymentRefused();
    void ledgerRecordsWithoutCardData();
    void requestThatNeverLeftIsSentAgain();
    void badRequestTimeoutSendsNothing_data();
    void badRequestTimeoutSendsNothing();
    void ledgerThatCannotBeWrittenSendsNothing_data();
    void ledgerThatCannotBeWrittenSendsNothing();

private:
    // An engine prepared like the settle driver does, for an order with these parts.
    void Prepare(const QString &sReference, const QString &sOrderBody, const QString &sTaxModule = QStringLiteral("QELByProvider"),
                 const QString &sEdition = QString());
    // Builds a TransactionData element marked for postprocessing, with sInner escaped as its text.
    // sExtra holds further attributes and must start with a space.
    QString TransactionData(const QString &sFilterValue, const QString &sInner, const QString &sExtra = QString()) const;
    // Counts from the mark that Prepare() sets, so the entries add up over several steps of one
    // test: two sent requests followed by a step that sends nothing still give 2.
    QList<QJsonObject> NewJournalEntries() const { return fStore.Journal().mid(fJournalSeen); }

    TEngineEnvironment &fStore = TEngineEnvironment::Instance(); // the store runs from initTestCase() on
    // Shared by all tests. It is declared before fPrepared and therefore destroyed after it, so
    // the list outlives the engine that was prepared with it.
    TKestoTransactionItems fStaged;
    std::unique_ptr<TPreparedEngine> fPrepared;
    // Length of the store's journal when the current test began; the journal itself goes on
    // growing over the whole run.
    qsizetype fJournalSeen = 0;
};

void TestEngineRequests::initTestCase()
{
    // If the store does not start, this check fails and Qt Test runs none of the tests, which
    // could not work without it.
    QString sError;
    QVERIFY2(fStore.Start(kRules, sError), qPrintable(sError));

    // The list takes ownership of each item. Items are later reached by position: Get(0) is the
    // apple box and Get(1) the latte.
    auto Add = [this](int iID, const char *sCode, const QString &sDescription, double dPrice, double dQuantity, int iTaxable) {
        auto pItem = std::make_unique<TKestoPOSItem>();
        pItem->ID = iID;
        pItem->ItemLookupCode = ShortString(QLatin1String(sCode));
        pItem->Description = ShortString(sDescription);
        pItem->Price = dPrice;
        pItem->QuantityPurchased = dQuantity;
        pItem->Taxable = iTaxable;
        fStaged.Add(std::move(pItem));
    };
    // The two items come to 5 x 2 + 3 x 1 = 13, the subtotal Prepare() writes into the order. The
    // second one has a non-zero Taxable that must still be reported as NO, so a plain test for
    // non-zero would fail taxLookup. Its accented letter shows how the order text is converted: it
    // is expected as "Caf?" in the request.
    Add(1, "A1", QStringLiteral("Apple box"), 5, 2, 1);
    Add(2, "B2", QStringLiteral("Caf\u00e9 latte"), 3, 1, 65536);
}

// The store is the program's; it goes with the class that started it, while the application still runs.
void TestEngineRequests::cleanupTestCase()
{
    fStore.Stop();
}

void TestEngineRequests::cleanup()
{
    // The engine goes before the ledger is cleared, so none is left over from the finished test
    // when the next one starts with an empty ledger.
    fPrepared.reset();
    fJournalSeen = fStore.Journal().size();
    // Each test settles its orders from scratch: the engines that follow claim in a fresh ledger.
    TEngineEnvironment::Instance().ClearLedger();
    // Items some tests change are put back.
    fStaged.Get(0)->Taxable = 1;
    // Only Taxable is restored here. A test that changes another field of a staged item, such as
    // the quantity, has to put it back itself.
    fStaged.Get(1)->Taxable = 65536;
}

// Builds a fresh engine around the staged items and fills its transaction record. The order
// deliberately disagrees with the record: it holds an item 99 that is not staged and a shipping
// line of 0 while the record charges 4.5, so a request shows which source each value came from.
// Tests that need another amount, domain or XML change the record after this call and before the
// first step.
void TestEngineRequests::Prepare(const QString &sReference, const QString &sOrderBody, const QString &sTaxModule,
                                 const QString &sEdition)
{
    // The mark is taken before the engine exists, so a request sent at any later point of the test
    // is counted.
    fJournalSeen = fStore.Journal().size();
    fPrepared = std::make_unique<TPreparedEngine>(fStaged);
    TKestoTransactionRecord &Record = fPrepared->Record;
    Record.ReferenceNumber = sReference;
    Record.ShippingCharge = 4.5;
    Record.AmountTendered = 25;
    // An empty sTaxModule still writes the option, with no text in it; an empty sEdition leaves
    // its option out altogether.
    QString sOptions = QStringLiteral("<Option name=\"taxmodule\">%1</Option>").arg(sTaxModule);
    if (!sEdition.isEmpty())
        sOptions += QStringLiteral("<Option name=\"edition\">%1</Option>").arg(sEdition);
    // Both texts go into a single arg() call, which replaces the two markers in one pass. With
    // chained calls, a "%1" or "%2" inside the options or the order body could be taken for a
    // marker.
    Record.XML = QStringLiteral("<Order domain=\"shop.example.test\"><Options>%1</Options>"
                                "<Item><Id>99</Id></Item><Total><Line type=\"Subtotal\">13</Line><Line type=\"shipping\">0</Line>"
                                "</Total>%2</Order>")
                     .arg(sOptions, sOrderBody);
}

QString TestEngineRequests::TransactionData(const QString &sFilterValue, const QString &sInner, const QString &sExtra) const
{
    // Without a filter value the attribute is left out, not written empty. This is the form used
    // for orders with one card whose CreditCard element has no filter value either.
    const QString sFilter = sFilterValue.isEmpty() ? QString() : QStringLiteral(" itemfiltervalue=\"%1\"").arg(sFilterValue);
    return QStringLiteral("<TransactionData%1 postprocessing=\"true\"%2>%3</TransactionData>").arg(sFilter, sExtra, Escaped(sInner));
}

// The first row has one taxable item, worth 10, and expects a tax of 1. The second makes both
// items not taxable: a tax of 0 must still be stored as an amount and not be treated as no answer.
// The last row expects the Id -1 for both items under the RMSHQ edition, in place of the items'
// own numbers.
void TestEngineRequests::taxLookup_data()
{
    QTest::addColumn<QString>("sEdition");
    QTest::addColumn<int>("iFirstTaxable");
    QTest::addColumn<double>("dTax");
    QTest::addColumn<QStringList>("lstInOrderXml");
    QTest::newRow("taxable and not taxable")
        << QString() << 1 << 1.0
        << QStringList{"<Item><Id>1</Id><Code>A1</Code><Quantity>2</Quantity><Unit-Price>5</Unit-Price><Taxable>YES</Taxable>"
                       "<Description>Apple box</Description></Item>",
                       "<Taxable>NO</Taxable><Description>Caf? latte</Description>",
                       "<Line type=\"Subtotal\">13</Line><Line type=\"shipping\">4.5</Line>"};
    QTest::newRow("zero tax is stored") << QString() << 0 << 0.0 << QStringList{"<Taxable>NO</Taxable><Description>Apple box"};
    QTest::newRow("HQ edition") << QStringLiteral("RMSHQ") << 1 << 1.0 << QStringList{"<Item><Id>-1</Id><Code>A1</Code>", "<Id>-1</Id><Code>B2</Code>"};
}

void TestEngineRequests::taxLookup()
{
    QFETCH(QString, sEdition);
    QFETCH(int, iFirstTaxable);
    QFETCH(double, dTax);
    QFETCH(QStringList, lstInOrderXml);
    // Set before Prepare() because the engine is prepared from this list; cleanup() puts the value
    // back to 1.
    fStaged.Get(0)->Taxable = iFirstTaxable;
    Prepare(QStringLiteral("Order #1001"), QString(), QStringLiteral("QELByProvider"), sEdition);
    TScriptedWindow &Window = fPrepared->Window;
    // An empty script means that no question is expected. The checks below then require that the
    // window saw no prompt and nothing unexpected.
    Window.Script(QStringList());
    QVERIFY(StepSucceeded(fPrepared->Engine().performTaxRequest(QStringLiteral("lookup"))));
    QCOMPARE(Window.Unexpected, QStringList());
    QCOMPARE(Window.Requests, 1);
    QCOMPARE(Window.Prompts, QStringList());
    // Compares the whole list, so the tax must have been stored exactly once; for the zero row the
    // list is {0}, not empty.
    QCOMPARE(fPrepared->TaxAmounts, QList<double>{dTax});

    const QList<QJsonObject> Entries = NewJournalEntries();
    QCOMPARE(Entries.size(), 1);
    QCOMPARE(Entries[0].value("path").toString(), QStringLiteral("/shop.example.test/store/go/tax-settle/"));
    QCOMPARE(Entries[0].value("digest").toString(), QStringLiteral("ok"));
    // The order of the names counts here, not only which ones are present.
    QCOMPARE(ParameterNames(Entries[0]), (QStringList{"requesttype", "apiurl", "orderxml", "referencenumber"}));
    QCOMPARE(Parameter(Entries[0], "requesttype"), QStringLiteral("lookup"));
    QCOMPARE(Parameter(Entries[0], "referencenumber"), QStringLiteral("Order #1001"));
    // This is the entry's own orderxml field, which can be searched as plain XML, and not the
    // parameter of the same name.
    const QString sOrderXml = Entries[0].value("orderxml").toString();
    for (const QString &sPart : lstInOrderXml)
        QVERIFY2(sOrderXml.contains(sPart), qPrintable(sOrderXml));
    QCOMPARE(sOrderXml.count(QStringLiteral("<Item>")), 2); // the order's own item was replaced
}

// A decimal point is accepted under either locale and must keep its meaning: on a till with a
// decimal comma "3.39" stays 3.39 and is not read as 339 with a grouping point. A comma is
// accepted only where it is the locale's decimal sign. Infinity parses as a number, so it has an
// error text of its own.
void TestEngineRequests::taxReplyMustBeANumber_data()
{
    QTest::addColumn<QString>("sReference");
    QTest::addColumn<bool>("bDecimalComma");
    QTest::addColumn<QList<double>>("lstStored");
    QTest::addColumn<QString>("sPrompt"); // empty: no prompt
    const QString sPrefix = QStringLiteral("ERROR While Processing Tax: the tax amount ");
    QTest::newRow("inf") << "Order #TAX-INF" << false << QList<double>{} << sPrefix + "\"inf\" is not a finite number";
    QTest::newRow("empty") << "Order #TAX-EMPTY" << false << QList<double>{} << sPrefix + "\"\" is not a number";
    QTest::newRow("text") << "Order #TAX-TEXT" << false << QList<double>{} << sPrefix + "\"n/a\" is not a number";
    QTest::newRow("point on a decimal-point till") << "Order #TAX-POINT" << false << QList<double>{3.39} << QString();
    QTest::newRow("point on a decimal-comma till") << "Order #TAX-POINT" << true << QList<double>{3.39} << QString();
    QTest::newRow("comma on a decimal-comma till") << "Order #TAX-COMMA" << true << QList<double>{3.39} << QString();
    QTest::newRow("comma on a decimal-point till") << "Order #TAX-COMMA" << false << QList<double>{}
                                                   << sPrefix + "\"3,39\" is not a number";
}

void TestEngineRequests::taxReplyMustBeANumber()
{
    QFETCH(QString, sReference);
    QFETCH(bool, bDecimalComma);
    QFETCH(QList<double>, lstStored);
    QFETCH(QString, sPrompt);
    Prepare(sReference, QString());
    TScriptedWindow &Window = fPrepared->Window;
    // A row that expects an error has one answer ready for its prompt, and Cancel makes the step
    // fail; the result is therefore compared with whether sPrompt is empty.
    Window.Script(sPrompt.isEmpty() ? QStringList{} : QStringList{"Cancel"});
    // A default-constructed QLocale is a copy of the current default. That default is global to
    // the process, so it is set back before the first check can leave the function; otherwise the
    // later tests would format and read numbers the German way.
    const QLocale Saved;
    QLocale::setDefault(bDecimalComma ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
    const bool bResult = StepSucceeded(fPrepared->Engine().performTaxRequest(QStringLiteral("lookup")));
    QLocale::setDefault(Saved);
    QCOMPARE(bResult, sPrompt.isEmpty());
    QCOMPARE(fPrepared->TaxAmounts, lstStored);
    QCOMPARE(fPrepared->LastErrors, sPrompt.isEmpty() ? QStringList{} : QStringList{sPrompt});
    QCOMPARE(Window.Unexpected, QStringList());
}

// Continue takes effect only after a Yes to the confirmation. After a No the cashier has to choose
// again, so the second row needs a third answer, Cancel, and ends as a failed step.
void TestEngineRequests::taxRefused_data()
{
    QTest::addColumn<QStringList>("lstAnswers");
    QTest::addColumn<bool>("bResult");
    QTest::newRow("Cancel") << QStringList{"Cancel"} << false;
    QTest::newRow("Continue, No, Cancel") << QStringList{"Continue", "No", "Cancel"} << false;
    QTest::newRow("Continue, Yes") << QStringList{"Continue", "Yes"} << true;
}

void TestEngineRequests::taxRefused()
{
    QFETCH(QStringList, lstAnswers);
    QFETCH(bool, bResult);
    Prepare(QStringLiteral("Order #REFUSED"), QString());
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script(lstAnswers);
    QCOMPARE(StepSucceeded(fPrepared->Engine().performTaxRequest(QStringLiteral("lookup"))), bResult);
    QCOMPARE(Window.Unexpected, QStringList());
    // All scripted answers must have been used. Without this check, the last row would also pass
    // if Continue took effect with no confirmation.
    QCOMPARE(Window.Remaining(), 0);
    const QString sExpected = QStringLiteral("Failed to process taxation request: ") + kDeclined;
    // One prompt in all rows, also where three answers are given: the confirmation and the renewed
    // choice are not recorded as prompts of their own.
    QCOMPARE(Window.Prompts, QStringList{sExpected});
    QCOMPARE(fPrepared->LastErrors, QStringList{sExpected});
    QCOMPARE(fPrepared->TaxAmounts, QList<double>()); // a refused lookup has no tax, whatever the answer
    QCOMPARE(NewJournalEntries().size(), 1);
}

// The module name is compared with case, so "qelbyprovider" does not switch the lookup on. The
// last row writes a taxmodule option with empty text.
void TestEngineRequests::taxSkipped_data()
{
    QTest::addColumn<QString>("sTaxModule");
    QTest::newRow("lower case") << QStringLiteral("qelbyprovider");
    QTest::newRow("another module") << QStringLiteral("Avalara");
    QTest::newRow("no option") << QString();
}

// An order whose tax module is not the expected one is no error: the step succeeds, leaves a line
// in the log and sends nothing.
void TestEngineRequests::taxSkipped()
{
    QFETCH(QString, sTaxModule);
    Prepare(QStringLiteral("Order #1003"), QString(), sTaxModule);
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script(QStringList());
    QVERIFY(StepSucceeded(fPrepared->Engine().performTaxRequest(QStringLiteral("lookup"))));
    QVERIFY(fPrepared->Log.contains(QStringLiteral("Skipping performTaxLookup : No providers enabled")));
    QCOMPARE(Window.Prompts.size(), 0);
    QCOMPARE(Window.Requests, 0);
    QCOMPARE(NewJournalEntries().size(), 0);
}

// A domain ending in the internal suffix becomes the host of a plain http address; any other
// becomes the first part of the path under the secure base address, where "%1" stands for the
// store's port. Letter case is ignored for the match but kept in the address. The last two rows
// show that the suffix must close the host name: in one it sits in the middle of the host, in the
// other it ends the text but belongs to the path after a port.
void TestEngineRequests::taxURL_data()
{
    QTest::addColumn<QString>("sDomain");
    QTest::addColumn<QString>("sURL");
    QTest::newRow("internal domain") << QStringLiteral("shop.internal.test") << QStringLiteral("http://shop.internal.test/store/go/tax-settle/");
    QTest::newRow("hosted domain") << QStringLiteral("Shop.Example.Test")
                                   << QStringLiteral("https://127.0.0.1:%1/Shop.Example.Test/store/go/tax-settle/");
    QTest::newRow("no domain") << QString() << QStringLiteral("https://127.0.0.1:%1//store/go/tax-settle/");
    QTest::newRow("internal domain in capitals") << QStringLiteral("SHOP.INTERNAL.TEST")
                                                 << QStringLiteral("http://SHOP.INTERNAL.TEST/store/go/tax-settle/");
    QTest::newRow("suffix inside the host only") << QStringLiteral("shop.internal.test.evil.example")
                                                 << QStringLiteral("https://127.0.0.1:%1/shop.internal.test.evil.example/store/go/tax-settle/");
    QTest::newRow("suffix after a port and a path") << QStringLiteral("127.0.0.1:47124/.internal.test")
                                                    << QStringLiteral("https://127.0.0.1:%1/127.0.0.1:47124/.internal.test/store/go/tax-settle/");
}

void TestEngineRequests::taxURL()
{
    QFETCH(QString, sDomain);
    QFETCH(QString, sURL);
    // Addresses without a marker are used as they are, because QString::arg() prints a warning
    // when it finds nothing to replace.
    QCOMPARE(TSettleEngine::TaxSettleURL(sDomain), sURL.contains(u'%') ? sURL.arg(fStore.Port()) : sURL);
}

// Each row breaks one demand on the setting: the https scheme, the closing slash, and a host after
// the scheme.
void TestEngineRequests::badSecureBaseURL_data()
{
    QTest::addColumn<QString>("sSetting");
    QTest::newRow("plain http") << QStringLiteral("http://127.0.0.1:8443/");
    QTest::newRow("no closing slash") << QStringLiteral("https://127.0.0.1:8443");
    QTest::newRow("scheme only") << QStringLiteral("https://");
}

// TaxSettleURL() has to reject the setting with an exception. If it throws nothing, sError stays
// empty and the last check fails.
void TestEngineRequests::badSecureBaseURL()
{
    QFETCH(QString, sSetting);
    QMap<QString, QString> Settings = TEngineEnvironment::Instance().DefaultSettings();
    QMap<QString, QString> Bad = Settings;
    Bad.insert(QStringLiteral("SecureBaseURL"), sSetting);
    TEngineEnvironment::Instance().WriteSettings(Bad);
    QString sError;
    try {
        TSettleEngine::TaxSettleURL(QStringLiteral("shop.example.test"));
    } catch (const Exception &e) {
        sError = e.Message();
    }
    // The settings are shared by all tests, so they are written back before the check, which
    // leaves the function when it fails.
    TEngineEnvironment::Instance().WriteSettings(Settings);
    // The message must name both the setting and the bad value, so that whoever reads it can find
    // the entry to correct.
    QVERIFY2(sError.contains(QLatin1String("\"SecureBaseURL\"")) && sError.contains(sSetting), qPrintable(sError));
}

namespace {

// A plain-HTTP tax server inside the internal network: takes one request, keeps its body, accepts it.
class TPlainTaxServer : public QObject {
public:
    // Port 0 lets the system choose a free port, which Port() reports; it stays 0 if listening
    // failed. The server lives on the test's own thread, so it answers only while that thread
    // processes events, which happens during the engine's wait for the reply.
    TPlainTaxServer()
    {
        fServer.listen(QHostAddress::LocalHost, 0);
        connect(&fServer, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *pSocket = fServer.nextPendingConnection();
            connect(pSocket, &QTcpSocket::readyRead, this, [this, pSocket] { Read(pSocket); });
        });
    }
    quint16 Port() const { return fServer.serverPort(); }
    QByteArray Body;

private:
    void Read(QTcpSocket *pSocket)
    {
        // The request may arrive in several pieces, each with its own readyRead. They are
        // collected here, and the method returns without answering until the headers and then the
        // body are complete. The buffer is not emptied afterwards, so one server object serves one
        // request.
        fReceived += pSocket->readAll();
        const qsizetype iHeaderEnd = fReceived.indexOf("\r\n\r\n");
        if (iHeaderEnd < 0)
            return;
        // Header names do not depend on letter case, hence the case-insensitive pattern. A request
        // without a length counts as having an empty body.
        static const QRegularExpression reLength(QStringLiteral("content-length: *([0-9]+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch Match = reLength.match(QString::fromLatin1(fReceived.left(iHeaderEnd)));
        const qsizetype iLength = Match.hasMatch() ? Match.captured(1).toLongLong() : 0;
        // The 4 is the blank line that ends the headers. With the headers ending at 200 and a
        // length of 50, the request is complete at 254 bytes; answering earlier would leave a
        // cut-off document in Body.
        if (fReceived.size() < iHeaderEnd + 4 + iLength)
            return;
        Body = fReceived.mid(iHeaderEnd + 4, iLength);
        const QByteArray Reply = "<response><result_code>0</result_code></response>";
        pSocket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: "
                       + QByteArray::number(Reply.size()) + "\r\n\r\n" + Reply);
        // Closes only after the pending reply has been written; an abort at this point could lose
        // it.
        pSocket->disconnectFromHost();
    }

    QTcpServer fServer;
    QByteArray fReceived;
};

} // namespace

// Sends a tax settlement to an internal host over plain http and inspects what arrived. The order
// holds the card in two places, the CreditCard element and the settlement data, and neither may be
// found in the order that was sent.
void TestEngineRequests::plainHttpTaxRequestCarriesNoCardData()
{
    TPlainTaxServer Server;
    QVERIFY(Server.Port() != 0);
    QMap<QString, QString> Settings = TEngineEnvironment::Instance().DefaultSettings();
    QMap<QString, QString> Internal = Settings;
    // The order's domain names the internal host with its port; the suffix matches the host's end.
    Internal.insert(QStringLiteral("InternalDomainSuffix"), QStringLiteral(".0.1"));
    TEngineEnvironment::Instance().WriteSettings(Internal);
    Prepare(QStringLiteral("Order #1013"),
            QStringLiteral("<CreditCard cclastdigits=\"1111\" expiration=\"12/29\">4111111111111111</CreditCard>")
                + TransactionData(QString(), QStringLiteral("<s><apiurl>https://x/</apiurl></s>")));
    // Prepare() writes a fixed domain, so it is exchanged here for the local server's address,
    // whose port is known only at run time.
    fPrepared->Record.XML.replace(QStringLiteral("domain=\"shop.example.test\""),
                                  QStringLiteral("domain=\"127.0.0.1:%1\"").arg(Server.Port()));
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script(QStringList());
    const bool bResult = StepSucceeded(fPrepared->Engine().performTaxRequest(QStringLiteral("authorizeandcapture")));
    // Put back before the first check, since a failing one would leave the changed suffix in force
    // for the tests that follow.
    TEngineEnvironment::Instance().WriteSettings(Settings);
    QVERIFY(bResult);
    QCOMPARE(Window.Unexpected, QStringList());

    QDomDocument Request;
    QVERIFY2(Request.setContent(Server.Body), Server.Body.constData());
    // In the request body itself the order is base64 text inside the orderxml element, so it has
    // to be decoded before it can be searched.
    const QString sOrderXml = QString::fromLatin1(
        QByteArray::fromBase64(Request.documentElement().firstChildElement(QStringLiteral("orderxml")).text().toLatin1()));
    // Makes sure that a real order was decoded. On an empty text the three searches below would
    // find nothing and pass without proving anything.
    QVERIFY2(sOrderXml.contains(QLatin1String("<Item>")), qPrintable(sOrderXml));
    QVERIFY2(!sOrderXml.contains(QLatin1String("CreditCard")) && !sOrderXml.contains(QLatin1String("TransactionData"))
                 && !sOrderXml.contains(QLatin1String("4111111111111111")),
             qPrintable(sOrderXml));
}

// Continue with a Yes moves on to the next card, so three cards need three pairs of answers and
// give three prompts. A Cancel ends the step at the first card, and the other two are not tried.
void TestEngineRequests::dualTender_data()
{
    QTest::addColumn<int>("iCards");
    QTest::addColumn<QStringList>("lstAnswers");
    QTest::addColumn<int>("iPrompts");
    QTest::addColumn<bool>("bResult");
    QTest::newRow("one card") << 1 << QStringList{"Cancel"} << 1 << false;
    QTest::newRow("three cards, continue each") << 3 << QStringList{"Continue", "Yes", "Continue", "Yes", "Continue", "Yes"} << 3 << true;
    QTest::newRow("three cards, first cancelled") << 3 << QStringList{"Cancel"} << 1 << false;
}

void TestEngineRequests::dualTender()
{
    QFETCH(int, iCards);
    QFETCH(QStringList, lstAnswers);
    QFETCH(int, iPrompts);
    QFETCH(bool, bResult);
    // Each card gets settlement data with its own filter value and a filter field. The filter
    // needs the POS automation object, which is not there in these tests, so each card that is
    // tried ends in a prompt before a request is made.
    QString sBody;
    for (int i = 0; i < iCards; ++i)
        sBody += QStringLiteral("<CreditCard itemfiltervalue=\"%1\">4111</CreditCard>").arg(i)
            + QStringLiteral("<TransactionData itemfiltervalue=\"%1\" itemfilterfield=\"dept\"/>").arg(i);
    Prepare(QStringLiteral("Order #1004"), sBody);
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script(lstAnswers);
    QCOMPARE(StepSucceeded(fPrepared->Engine().performTaxRequest(QStringLiteral("lookup"))), bResult);
    QCOMPARE(Window.Unexpected, QStringList());
    QCOMPARE(Window.Prompts.size(), iPrompts);
    for (const QString &sPrompt : Window.Prompts)
        QVERIFY2(sPrompt.startsWith(QStringLiteral("ERROR While Processing Tax: The POS automation object is not available")),
                 qPrintable(sPrompt));
    // After the failed passes the engine holds no staged items of its own, while the till's list
    // still has both.
    QCOMPARE(fPrepared->Engine().StagedItemCount(), 0);
    QCOMPARE(fStaged.Count(), 2);
    QCOMPARE(NewJournalEntries().size(), 0);
}

void TestEngineRequests::unknownTaxableEndsThePass()
{
    // The first item is in order, yet nothing may be sent: one item whose Taxable value is unknown
    // stops the whole lookup. cleanup() restores the value.
    fStaged.Get(1)->Taxable = -1;
    Prepare(QStringLiteral("Order #1005"), QString());
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script({"Cancel"});
    QVERIFY(!StepSucceeded(fPrepared->Engine().performTaxRequest(QStringLiteral("lookup"))));
    QCOMPARE(Window.Prompts.size(), 1);
    QVERIFY(Window.Prompts[0].startsWith(QStringLiteral("ERROR While Processing Tax: The POS automation object is not available")));
    QCOMPARE(NewJournalEntries().size(), 0);
}

// An order that is not well-formed XML is reported to the caller as an exception, unlike a refused
// lookup or an unreadable amount, which become prompts. The record is overwritten after Prepare(),
// before the engine runs its first step.
void TestEngineRequests::taxWithoutOrderFails()
{
    Prepare(QStringLiteral("Order #1006"), QString());
    fPrepared->Record.XML = QStringLiteral("<Order><unclosed></Order>");
    try {
        fPrepared->Engine().performTaxRequest(QStringLiteral("lookup"));
        // Reached only when the step threw nothing.
        QFAIL("a tax request without an order must fail");
    } catch (const Exception &e) {
        QVERIFY2(e.Message().startsWith(QStringLiteral("The web order could not be read")), qPrintable(e.Message()));
    }
    QCOMPARE(NewJournalEntries().size(), 0);
}

// Alerts in an accepted reply reach the window as comments, joined as title, bar and text. They
// ask for no answer, so the script is empty and the step still succeeds.
void TestEngineRequests::replyAlertsAreShown()
{
    Prepare(QStringLiteral("Order #ALERT"), QString());
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script(QStringList());
    QVERIFY(StepSucceeded(fPrepared->Engine().performTaxRequest(QStringLiteral("lookup"))));
    QCOMPARE(Window.Comments, QStringList{"Note|Leave at the door"});
    QCOMPARE(Window.Unexpected, QStringList());
}

// Two cards on one order. Each request must carry the full 25 that was tendered: the amount is not
// split, and the 999 in the settlement data is not used.
void TestEngineRequests::twoCardsCaptureFullAmount()
{
    const QString sApiUrl = QStringLiteral("https://127.0.0.1:%1/shop.example.test/store/settle").arg(fStore.Port());
    auto Inner = [&sApiUrl](const QString &sToken) {
        return QStringLiteral("<settle><apiurl>%1</apiurl><token>%2</token><ordertotal>999</ordertotal>"
                              "<cardnumber>4111111111111111</cardnumber><gateway>pay</gateway></settle>")
            .arg(sApiUrl, sToken);
    };
    // The cards come in the order 1, 0 and their settlement data in the order 0, 1. The expected
    // tokens, tok-A before tok-B, therefore show that requests follow the cards and that data are
    // found by filter value, not by position.
    Prepare(QStringLiteral("Order #1007"),
            QStringLiteral("<CreditCard itemfiltervalue=\"1\">4111</CreditCard><CreditCard itemfiltervalue=\"0\">5500</CreditCard>")
                + TransactionData(QStringLiteral("0"), Inner(QStringLiteral("tok-B")), QStringLiteral(" pluginid=\"7\""))
                + TransactionData(QStringLiteral("1"), Inner(QStringLiteral("tok-A")), QStringLiteral(" pluginid=\"7\"")));
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script(QStringList());
    QVERIFY(StepSucceeded(fPrepared->Engine().performOfflineSettlement()));
    QCOMPARE(Window.Unexpected, QStringList());

    const QList<QJsonObject> Entries = NewJournalEntries();
    QCOMPARE(Entries.size(), 2);
    const QStringList lstTokens{"tok-A", "tok-B"};
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(Entries[i].value("path").toString(), QStringLiteral("/shop.example.test/store/settle"));
        // In the settlement data ordertotal stands between token and cardnumber, but here it comes
        // after gateway: the original is dropped and the engine's own is added, followed by the
        // reference and the order.
        QCOMPARE(ParameterNames(Entries[i]),
                 (QStringList{"apiurl", "token", "cardnumber", "gateway", "ordertotal", "referencenumber", "orderxml"}));
        QCOMPARE(Parameter(Entries[i], "token"), lstTokens[i]);
        QCOMPARE(Parameter(Entries[i], "ordertotal"), QStringLiteral("25"));
        QCOMPARE(Parameter(Entries[i], "referencenumber"), QStringLiteral("Order #1007"));
        QVERIFY(Entries[i].value("orderxml").toString().contains(QStringLiteral("<Description>Caf? latte</Description>")));
    }
    QCOMPARE(fPrepared->Engine().GatewayPluginID(), 7);
    // The logo of the plugin is shown once for each card, even though both name the same one.
    QCOMPARE(Window.Logos, (QList<int>{7, 7}));
    const QString sLog = fPrepared->Log.join(u'\n');
    // An entry is looked for first, so the missing card number below cannot be explained by an
    // empty log.
    QVERIFY(sLog.contains(QStringLiteral("Got it:")));
    QVERIFY2(!sLog.contains(QStringLiteral("4111111111111111")), "a card number reached the log");
}

// The total is written in the default locale, so the same refund is sent as "-12.5" or "-12,5"
// depending on the till.
void TestEngineRequests::refundSendsNegativeTotal_data()
{
    QTest::addColumn<bool>("bDecimalComma");
    QTest::addColumn<QString>("sTotal");
    QTest::newRow("decimal point") << false << QStringLiteral("-12.5");
    QTest::newRow("decimal comma") << true << QStringLiteral("-12,5");
}

void TestEngineRequests::refundSendsNegativeTotal()
{
    QFETCH(bool, bDecimalComma);
    QFETCH(QString, sTotal);
    const QString sInner = QStringLiteral("<s><apiurl>https://127.0.0.1:%1/shop.example.test/store/refund</apiurl></s>").arg(fStore.Port());
    Prepare(QStringLiteral("Order #1008"), QStringLiteral("<CreditCard/>") + TransactionData(QString(), sInner));
    // A negative tendered amount makes the settlement a refund; the minus sign has to reach the
    // store, which answers with its refund message.
    fPrepared->Record.AmountTendered = -12.5;
    const QLocale Saved;
    QLocale::setDefault(bDecimalComma ? QLocale(QLocale::German) : QLocale::c());
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script(QStringList());
    const bool bResult = StepSucceeded(fPrepared->Engine().performOfflineSettlement());
    // Restored before the first check for the same reason as in taxReplyMustBeANumber(): a failed
    // check would leave the German default in place.
    QLocale::setDefault(Saved);
    QVERIFY(bResult);
    const QList<QJsonObject> Entries = NewJournalEntries();
    QCOMPARE(Entries.size(), 1);
    QCOMPARE(Parameter(Entries[0], "ordertotal"), sTotal);
    QCOMPARE(Entries[0].value("result_message").toString(), QStringLiteral("Payment refunded"));
}

void TestEngineRequests::purgedFirstCardStops_data()
{
    QTest::addColumn<QStringList>("lstAnswers");
    QTest::addColumn<bool>("bResult");
    QTest::newRow("Cancel") << QStringList{"Cancel"} << false;
    QTest::newRow("Continue, Yes") << QStringList{"Continue", "Yes"} << true;
}

// Purged data on the first card end the settlement whatever the answer. Continue makes the step
// succeed but does not go on to the second card, whose data are usable: the journal stays empty in
// both rows. The marker is surrounded by line breaks and spaces, which must not keep it from being
// recognised.
void TestEngineRequests::purgedFirstCardStops()
{
    QFETCH(QStringList, lstAnswers);
    QFETCH(bool, bResult);
    const QString sInner = QStringLiteral("<s><apiurl>https://127.0.0.1:%1/shop.example.test/store/c</apiurl></s>").arg(fStore.Port());
    Prepare(QStringLiteral("Order #1009"),
            QStringLiteral("<CreditCard itemfiltervalue=\"1\"/><CreditCard itemfiltervalue=\"2\"/>"
                           "<TransactionData itemfiltervalue=\"1\" postprocessing=\"1\">\n  purged \n</TransactionData>")
                + TransactionData(QStringLiteral("2"), sInner));
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script(lstAnswers);
    QCOMPARE(StepSucceeded(fPrepared->Engine().performOfflineSettlement()), bResult);
    QCOMPARE(Window.Unexpected, QStringList());
    QCOMPARE(Window.Prompts.size(), 1);
    QVERIFY(Window.Prompts[0].startsWith(QStringLiteral("ERROR: Unable to capture payment for this transaction because the details have been purged")));
    QCOMPARE(NewJournalEntries().size(), 0);
}

void TestEngineRequests::undecryptableSecondCardFails_data()
{
    QTest::addColumn<QStringList>("lstAnswers");
    QTest::addColumn<bool>("bResult");
    QTest::newRow("Cancel: the step fails although the first card was captured") << QStringList{"Cancel"} << false;
    QTest::newRow("Continue, confirmed") << QStringList{"Continue", "Yes"} << true;
}

// The first card is captured before the second one's data turn out to be undecryptable, so the
// journal has one entry in both rows. That capture does not save the step: after Cancel it fails
// although money has been taken, and only a confirmed Continue lets it succeed.
void TestEngineRequests::undecryptableSecondCardFails()
{
    QFETCH(QStringList, lstAnswers);
    QFETCH(bool, bResult);
    const QString sInner = QStringLiteral("<s><apiurl>https://127.0.0.1:%1/shop.example.test/store/c</apiurl></s>").arg(fStore.Port());
    Prepare(QStringLiteral("Order #1010"),
            QStringLiteral("<CreditCard itemfiltervalue=\"1\"/><CreditCard itemfiltervalue=\"2\"/>") + TransactionData(QStringLiteral("1"), sInner)
                + QStringLiteral("<TransactionData itemfiltervalue=\"2\" postprocessing=\"true\">ENCRYPTED:AAAAAAAAAAAAAAAAAAAAAA==</TransactionData>"));
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script(lstAnswers);
    QCOMPARE(StepSucceeded(fPrepared->Engine().performOfflineSettlement()), bResult);
    QCOMPARE(Window.Unexpected, QStringList());
    QCOMPARE(Window.Remaining(), 0);
    QCOMPARE(NewJournalEntries().size(), 1);
    QCOMPARE(Window.Prompts.size(), 1);
    QVERIFY2(Window.Prompts.first().startsWith(
                 QStringLiteral("ERROR While Processing Payment: the settlement data of card #2 cannot be decrypted: ")),
             qPrintable(Window.Prompts.first()));
    // The pattern has to match a whole log line, and the closing ".+" requires that the reason
    // follows the fixed text. The second search starts at that line, so the two entries are
    // checked in sequence.
    const int iException = fPrepared->Log.indexOf(QRegularExpression(QStringLiteral("EXCEPTION WHILE PARSING TRANSACTIONDATA XML! .+")));
    QVERIFY(iException > 0);
    QVERIFY(fPrepared->Log.indexOf(QStringLiteral("transactionXML is NIL! Nothing to do!"), iException) > iException);
}

// The first row fails on the amount alone, the others on the postprocessing mark alone. A missing
// mark counts as false, and "FALSE" is understood in capitals.
void TestEngineRequests::nothingToSettle_data()
{
    QTest::addColumn<double>("dAmount");
    QTest::addColumn<QString>("sPostProcessing");
    QTest::newRow("amount 0") << 0.0 << QStringLiteral(" postprocessing=\"true\"");
    QTest::newRow("postprocessing absent") << 25.0 << QString();
    QTest::newRow("postprocessing 0") << 25.0 << QStringLiteral(" postprocessing=\"0\"");
    QTest::newRow("postprocessing FALSE") << 25.0 << QStringLiteral(" postprocessing=\"FALSE\"");
}

void TestEngineRequests::nothingToSettle()
{
    QFETCH(double, dAmount);
    QFETCH(QString, sPostProcessing);
    const QString sInner = QStringLiteral("<s><apiurl>https://127.0.0.1:%1/shop.example.test/store/c</apiurl></s>").arg(fStore.Port());
    // The element is written out by hand because TransactionData() sets postprocessing to true on
    // its own.
    Prepare(QStringLiteral("Order #1011"),
            QStringLiteral("<CreditCard/><TransactionData%1>%2</TransactionData>").arg(sPostProcessing, Escaped(sInner)));
    fPrepared->Record.AmountTendered = dAmount;
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script(QStringList());
    QVERIFY(StepSucceeded(fPrepared->Engine().performOfflineSettlement()));
    QCOMPARE(Window.Prompts.size(), 0);
    QCOMPARE(NewJournalEntries().size(), 0);
}

// Settlement data are a document from outside: nested beyond 256 levels they cannot be read, and
// nothing is captured with them.
void TestEngineRequests::settlementDataBeyondBoundsIsNotSent_data()
{
    // The two rows at 256 and 257 fix the exact bound; the third shows that a far deeper document
    // is turned down in the same way.
    QTest::addColumn<int>("iLevels");
    QTest::addColumn<int>("iSent");
    QTest::newRow("256 levels") << 256 << 1;
    QTest::newRow("257 levels") << 257 << 0;
    QTest::newRow("20,000 levels") << 20000 << 0;
}

void TestEngineRequests::settlementDataBeyondBoundsIsNotSent()
{
    QFETCH(int, iLevels);
    QFETCH(int, iSent);
    // The outer s element is the first level, so iLevels - 1 nested x elements give the wanted
    // depth: 255 of them make 256. The depth is that of the settlement document alone, since it
    // sits in the order as escaped text.
    const QString sInner = QStringLiteral("<s><apiurl>https://127.0.0.1:%1/shop.example.test/store/c</apiurl>%2</s>")
                               .arg(fStore.Port())
                               .arg(QStringLiteral("<x>").repeated(iLevels - 1) + QStringLiteral("</x>").repeated(iLevels - 1));
    Prepare(QStringLiteral("Order #1013"), QStringLiteral("<CreditCard/>") + TransactionData(QString(), sInner));
    // One script serves all rows, because neither the step's outcome nor the answers left over are
    // checked; only the journal and the log decide.
    fPrepared->Window.Script({"Cancel"});
    fPrepared->Engine().performOfflineSettlement();
    QCOMPARE(NewJournalEntries().size(), iSent);
    QCOMPARE(fPrepared->Log.contains(QStringLiteral("transactionXML is NIL! WTH! This should NOT be happening man!")), iSent == 0);
}

// The step succeeds although the store took no money: with Continue and Yes the cashier takes over
// the card by hand. A single request and a single journal entry show that the engine does not try
// again by itself.
void TestEngineRequests::paymentRefused()
{
    const QString sInner = QStringLiteral("<s><apiurl>https://127.0.0.1:%1/shop.example.test/store/c</apiurl></s>").arg(fStore.Port());
    Prepare(QStringLiteral("Order #REFUSED"), QStringLiteral("<CreditCard cclastdigits=\"4444\"/>") + TransactionData(QString(), sInner));
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script({"Continue", "Yes"});
    QVERIFY(StepSucceeded(fPrepared->Engine().performOfflineSettlement()));
    QCOMPARE(Window.Prompts.size(), 1);
    // The prompt names the card it is about; the last error keeps the message alone.
    QCOMPARE(Window.Prompts[0], QStringLiteral("Failed to process payment: ") + kDeclined + QStringLiteral("\n\ncard 1 of 1, ending 4444, 25.00")
                                + QStringLiteral("\n\nContinue: the card counts as paid and you process it by hand; Cancel: the settle stops"));
    QCOMPARE(fPrepared->LastErrors, QStringList{QStringLiteral("Failed to process payment: ") + kDeclined});
    QCOMPARE(Window.Requests, 1);
    QCOMPARE(Window.Confirmations, 1);
    QCOMPARE(NewJournalEntries().size(), 1);
}

// Runs a capture and a tax settlement for one order and then looks at what the ledger keeps of
// them. The full number is in the order and in the settlement data, the expiry date in the order;
// only the last four digits may be stored.
void TestEngineRequests::ledgerRecordsWithoutCardData()
{
    const QString sInner = QStringLiteral("<s><apiurl>https://127.0.0.1:%1/shop.example.test/store/c</apiurl>"
                                          "<cardnumber>4111111111111111</cardnumber></s>")
                               .arg(fStore.Port());
    Prepare(QStringLiteral("Order #1011"), QStringLiteral("<CreditCard cclastdigits=\"1111\" expiration=\"12/29\">4111111111111111"
                                                          "</CreditCard>") + TransactionData(QString(), sInner));
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script(QStringList());
    QVERIFY(StepSucceeded(fPrepared->Engine().performOfflineSettlement()));
    QVERIFY(StepSucceeded(fPrepared->Engine().performTaxRequest(QStringLiteral("authorizeandcapture"))));
    QCOMPARE(NewJournalEntries().size(), 2);

    // Reads the raw bytes of the database file rather than its rows, so card data would be found
    // in whatever column they had been written to.
    QFile File(TEngineEnvironment::Instance().LedgerPath());
    QVERIFY(File.open(QIODevice::ReadOnly));
    const QByteArray Data = File.readAll();
    QVERIFY(!Data.contains("4111111111111111") && !Data.contains("12/29"));
    const QList<TLedgerRow> Rows = TEngineEnvironment::Instance().LedgerRows();
    QCOMPARE(Rows.size(), 2);
    QCOMPARE(Rows[0].sReference, QStringLiteral("Order #1011"));
    QCOMPARE(Rows[0].sOperation, QStringLiteral("capture"));
    // Amounts are kept in whole cents: the 25 tendered becomes 2500.
    QCOMPARE(Rows[0].iAmountCents, 2500);
    QCOMPARE(Rows[0].sLast4, QStringLiteral("1111"));
    QCOMPARE(Rows[0].State, lsAccepted);
    QCOMPARE(Rows[0].sReplyCode, QStringLiteral("0"));
    QCOMPARE(Rows[0].sSettlementHash.size(), 64);
    QCOMPARE(Rows[1].sOperation, QStringLiteral("tax authorizeandcapture"));
    QCOMPARE(Rows[1].State, lsAccepted);

    // The card was captured: the same settle again, or with other items for the same amount, sends
    // nothing (one capture per card, whatever the basket).
    QVERIFY(StepSucceeded(fPrepared->Engine().performOfflineSettlement()));
    QCOMPARE(NewJournalEntries().size(), 2);
    QCOMPARE(TEngineEnvironment::Instance().LedgerRows().size(), 2);
    QVERIFY(fPrepared->Log.contains(
        QRegularExpression(QStringLiteral("^Payment for card #1 was already accepted by the web store on .+; not sent again$"))));
    // With three apple boxes the staged goods come to 18 instead of 13, while the tendered amount
    // stays 25. The quantity is set back before the check because cleanup() does not restore it.
    fStaged.Get(0)->QuantityPurchased = 3;
    const bool bOtherItems = StepSucceeded(fPrepared->Engine().performOfflineSettlement());
    fStaged.Get(0)->QuantityPurchased = 2;
    QVERIFY(bOtherItems);
    QCOMPARE(NewJournalEntries().size(), 2);
    QCOMPARE(TEngineEnvironment::Instance().LedgerRows().size(), 2);
}

void TestEngineRequests::requestThatNeverLeftIsSentAgain()
{
    // Nobody listens at the payment address: the claimed capture never left this machine, so the
    // ledger says so and a retry sends it.
    const QString sInner = QStringLiteral("<s><apiurl>https://127.0.0.1:%1/shop.example.test/store/c</apiurl></s>")
                               .arg(UnusedLoopbackPort());
    Prepare(QStringLiteral("Order #1013"), QStringLiteral("<CreditCard/>") + TransactionData(QString(), sInner));
    TScriptedWindow &Window = fPrepared->Window;
    Window.Script({"Cancel", "Cancel"});
    // Each attempt must end as Cancelled. The second is stopped by the dead address again and not
    // by the row the first one left, which the two counted requests confirm.
    QCOMPARE(fPrepared->Engine().performOfflineSettlement(), TStepOutcome::Cancelled);
    QCOMPARE(fPrepared->Engine().performOfflineSettlement(), TStepOutcome::Cancelled);
    QCOMPARE(Window.Unexpected, QStringList());
    QCOMPARE(Window.Requests, 2);
    const QList<TLedgerRow> Rows = TEngineEnvironment::Instance().LedgerRows();
    // Each attempt leaves a row of its own. The refused state allows a retry, unlike lsAccepted in
    // the test before; the empty reply code and the "not sent: " text mark it as a failure on this
    // side and not an answer from the store.
    QCOMPARE(Rows.size(), 2);
    for (const TLedgerRow &Row : Rows) {
        QCOMPARE(Row.State, lsRefused);
        QCOMPARE(Row.sReplyCode, QString());
        QVERIFY2(Row.sReplyMessage.startsWith(QStringLiteral("not sent: ")), qPrintable(Row.sReplyMessage));
    }
}

// An empty request type stands for the payment step, because performOfflineSettlement() takes
// none.
void TestEngineRequests::badRequestTimeoutSendsNothing_data()
{
    QTest::addColumn<QString>("sRequestType"); // "" for the payment
    QTest::newRow("payment") << QString();
    QTest::newRow("tax settlement") << QStringLiteral("authorizeandcapture");
    QTest::newRow("tax lookup") << QStringLiteral("lookup");
}

// A timeout that is not a number surfaces as an exception from all three steps. No request is made
// and no ledger row is left, so there is no claim that could stand in the way once the setting has
// been corrected.
void TestEngineRequests::badRequestTimeoutSendsNothing()
{
    QFETCH(QString, sRequestType);
    QMap<QString, QString> Settings = TEngineEnvironment::Instance().DefaultSettings();
    QMap<QString, QString> Bad = Settings;
    Bad.insert(QStringLiteral("RequestTimeoutMs"), QStringLiteral("30s"));
    TEngineEnvironment::Instance().WriteSettings(Bad);
    const QString sInner = QStringLiteral("<s><apiurl>https://127.0.0.1:%1/shop.example.test/store/c</apiurl></s>").arg(fStore.Port());
    Prepare(QStringLiteral("Order #1014"), QStringLiteral("<CreditCard/>") + TransactionData(QString(), sInner));
    QString sError;
    try {
        if (sRequestType.isEmpty())
            fPrepared->Engine().performOfflineSettlement();
        else
            fPrepared->Engine().performTaxRequest(sRequestType);
    } catch (const Exception &e) {
        sError = e.Message();
    }
    // Written back before the checks, as the other tests read the same settings.
    TEngineEnvironment::Instance().WriteSettings(Settings);
    QVERIFY2(sError.contains(QLatin1String("\"RequestTimeoutMs\"")), qPrintable(sError));
    QCOMPARE(fPrepared->Window.Requests, 0);
    QCOMPARE(NewJournalEntries().size(), 0);
    QCOMPARE(TEngineEnvironment::Instance().LedgerRows().size(), 0);
}

void TestEngineRequests::ledgerThatCannotBeWrittenSendsNothing_data()
{
    QTest::addColumn<QStringList>("lstAnswers");
    QTest::addColumn<bool>("bResult");
    QTest::newRow("Continue") << QStringList{"Continue", "Yes"} << true;
    QTest::newRow("Cancel") << QStringList{"Cancel"} << false;
}

// Without a written claim no payment may go out: the step asks the cashier instead. Continue lets
// it succeed with the card unsent and says so in the log, while Cancel fails it.
void TestEngineRequests::ledgerThatCannotBeWrittenSendsNothing()
{
    QFETCH(QStringList, lstAnswers);
    QFETCH(bool, bResult);
    // The same database file, opened read-only: the claim cannot be written.
    TEngineEnvironment::Instance().Ledger().EnsureTable();
    const QString sConnection = QStringLiteral("read-only-ledger");
    {
        // The handle lives in a block of its own. Qt wants no QSqlDatabase object of a connection
        // left when removeDatabase() is called, and the ledger below is enclosed for the same
        // reason.
        QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sConnection);
        Database.setDatabaseName(TEngineEnvironment::Instance().LedgerPath());
        Database.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY(Database.open());
    }
    // Declared outside the block so that the result can be checked after the connection has been
    // removed; a check failing inside would leave it registered.
    bool bStep = false;
    {
        TSettlementLedger ReadOnly(QSqlDatabase::database(sConnection));
        const QString sInner = QStringLiteral("<s><apiurl>https://127.0.0.1:%1/shop.example.test/store/c</apiurl></s>").arg(fStore.Port());
        Prepare(QStringLiteral("Order #1012"), QStringLiteral("<CreditCard/>") + TransactionData(QString(), sInner));
        // Points to an object local to this block, so the engine must stop using it before the
        // block ends; Rebuild() is therefore called while the ledger still exists.
        fPrepared->pLedger = &ReadOnly;
        fPrepared->Window.Script(lstAnswers);
        bStep = StepSucceeded(fPrepared->Engine().performOfflineSettlement());
        fPrepared->Rebuild();
    }
    QSqlDatabase::removeDatabase(sConnection);
    QCOMPARE(bStep, bResult);
    QCOMPARE(fPrepared->Window.Unexpected, QStringList());
    QCOMPARE(fPrepared->Window.Requests, 0);
    QCOMPARE(NewJournalEntries().size(), 0);
    QCOMPARE(fPrepared->Window.Prompts.size(), 1);
    const QString sPrompt = fPrepared->Window.Prompts[0];
    QVERIFY2(sPrompt.startsWith(QStringLiteral("ERROR While Processing Payment: the settlement ledger cannot be written: ")),
             qPrintable(sPrompt));
    // The prompt names the card under the message; the host's last error is the message alone.
    QCOMPARE(fPrepared->LastErrors.last(), sPrompt.section(QStringLiteral("\n\ncard "), 0, 0).left(255));
    QCOMPARE(fPrepared->Log.contains(QStringLiteral("Card #1 was not sent and the cashier continued: nothing could be "
                                                    "recorded in the settlement ledger")),
             bResult);
    QCOMPARE(TEngineEnvironment::Instance().LedgerRows().size(), 0);
}

// The class is known only inside this source file, so other code obtains the tests through this
// function, as a plain QObject that the caller owns.
std::unique_ptr<QObject> NewRequestTests()
{
    return std::make_unique<TestEngineRequests>();
}

#include "tst_engine_requests.moc"

// Settles retried after what can go wrong between the till and the web store, through the real
// boundary: the built library loaded with dlopen (poshost for two tills at once), the SQLite RMS
// database, the web store over HTTPS. Each attempt checks what the host gets back (result, last
// error), what the store received (its journal) and the settlement ledger's rows of the order.

#include "tests/plugin/loadedlibrary.h"
#include "tests/plugin/settle_fixture.h"

#include <QtTest>

#include <memory>

namespace {

// The same name opens both store paths below, so changing it alone would make the order's domain
// disagree with the paths the journal lines are checked against.
const QString kDomain = QStringLiteral("demo.example.test");
const QString kApiPath = QStringLiteral("/demo.example.test/store/go/payment-settle/");
// The order XML carries just the payment path; this one occurs solely in expected journal lines.
const QString kStoreTax = QStringLiteral("/demo.example.test/store/go/tax-settle/");
const QString kNoError = QStringLiteral("Unknown Error");
// A journal line writes the amount without its trailing zero, 27.9, while the ledger's messages
// write 27.90, so the two texts can't share one constant.
const QString kCapture = QStringLiteral("payment TX-1 27.9");
// Built from kStoreTax while the globals are initialised, which follows their order in the file,
// so it has to stay below it.
const QString kTaxCapture = QStringLiteral("tax authorizeandcapture ") + kStoreTax;
// The request time limit of these tests: a store that stays silent is given up on quickly.
constexpr int kRequestTimeoutMs = 1500;

// Pads the flow number to four digits and again to two, so flow 7 ends in 0007-Order #9207. The
// flows share one database and one journal, and the reference is what tells their rows and
// requests apart: retries use 1 to 8, the race 40 to 59.
QString Reference(int iFlow)
{
    return QStringLiteral("LEDGER20261215%1-Order #92%2").arg(iFlow, 4, 10, QLatin1Char('0')).arg(iFlow, 2, 10, QLatin1Char('0'));
}

// Faults by order: the first capture of 1 and 7 and the first tax settlement of 4 get no reply, the
// capture of 2 is cut after its status line and that of 3 dropped before any answer.
QString Rules()
{
    // A rule with nth 1 hits one request, which lets flow 7's second capture through. Flow 4's
    // rule also names the request type, so its capture is answered and just its tax settlement
    // stays silent. The TX-REFUSED rule matches any reference and has no nth, so the retry is
    // refused too.
    return QStringLiteral(
               R"([{"referencenumber": "%1", "nth": 1, "silence": true},
                   {"referencenumber": "%2", "cut_after_status": true},
                   {"referencenumber": "%3", "drop": true},
                   {"referencenumber": "%4", "requesttype": "authorizeandcapture", "nth": 1, "silence": true},
                   {"referencenumber": "*", "transactionid": "TX-REFUSED", "refuse": {"code": 8, "message": "Card declined"}},
                   {"referencenumber": "%5", "nth": 1, "silence": true}])")
        .arg(Reference(1), Reference(2), Reference(3), Reference(4), Reference(7));
}

QString Escaped(QString sText)
{
    // The ampersand has to go first: done last, it would turn the fresh &lt; into &amp;lt;. Quotes
    // stay as they are because the result is used as element text, not inside an attribute.
    return sText.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
}

QString OrderXml(const QString &sTransaction, quint16 iPort)
{
    // The transaction is an XML document of its own, escaped so that it travels as plain text
    // inside TransactionData. Its total of 99 differs on purpose from the 27.9 tendered: a journal
    // line with 27.9 shows that the amount came from the host and not from here.
    const QString sData = Escaped(QStringLiteral("<transaction><apiurl>https://127.0.0.1:%1%2</apiurl><gateway>demo</gateway>"
                                                 "<transactionid>%3</transactionid><ordertotal>99</ordertotal></transaction>")
                                      .arg(iPort)
                                      .arg(kApiPath, sTransaction));
    // The card number, expiry and last digits written here are the values retries() later looks
    // for in the ledger rows. Both placeholders are filled in one call, so a percent sign inside
    // the transaction data would not be taken for a placeholder.
    return QStringLiteral("<Order domain=\"%1\"><Options><Option name=\"taxmodule\">QELByProvider</Option>"
                          "<Option name=\"edition\">RMSSO</Option></Options><Total><Line type=\"SHIPPING\">4.95</Line></Total>"
                          "<CreditCard tenderid=\"3\" expiration=\"12/29\" cclastdigits=\"1111\" additional=\"CVV2=M\">"
                          "4111111111111111</CreditCard>"
                          "<TransactionData postprocessing=\"1\" pluginid=\"3\" apiversion=\"2\">%2</TransactionData></Order>")
        .arg(kDomain, sData);
}


// The order's ledger rows as "capture unanswered" or "capture unanswered continued".
QStringList LedgerSummary(const QList<TLedgerRow> &lstRows, const QString &sReference)
{
    // Rows keep the order in which the ledger returns them, and the result is compared as a list,
    // so a row too many, missing or out of turn fails the attempt.
    QStringList lstSummary;
    for (const TLedgerRow &Row : lstRows) {
        // The ledger holds the rows of the other flows as well, since they all settle on one
        // database.
        if (Row.sReference != sReference)
            continue;
        QString sLine = Row.sOperation + u' ' + LedgerStateText(Row.State);
        if (Row.Resolution != lrNone)
            sLine += u' ' + LedgerResolutionText(Row.Resolution);
        lstSummary << sLine;
    }
    return lstSummary;
}

// One settle of an order. sBefore: "" or "resolve --not-taken" (the back office says the store did
// not take the open attempt), "items reversed" (the same items staged in the other order),
// "read-only" (the database opened read-only). sLastError ending in "*" is a prefix.
struct TAttempt {
    // The table in retries_data fills these members by position, so their order is part of the
    // table: inserting or swapping one shifts the values of the attempts written there.
    QString sBefore;
    QString sOperation; // "capture" or "lookup"
    // Replies to the prompts, in the order they come up. An empty list claims that no prompt
    // appears, because Settle fails on an unexpected prompt as well as on an unused answer.
    QStringList lstAnswers;
    // 0 for a settle that went through, -1 for one that did not, and the tax itself for a lookup,
    // such as 0.75.
    double dResult = 0;
    QString sLastError;
    // What this attempt alone added to the store's journal; an empty list claims that nothing was
    // sent.
    QStringList lstRequests;
    QStringList lstLedger; // every ledger row of the order afterwards
};

} // namespace

// The data table carries its cells through Qt's meta-type system, which has to know these types.
// The macro has to stand outside the namespace and after the struct is complete.
Q_DECLARE_METATYPE(TAttempt)
Q_DECLARE_METATYPE(QList<TAttempt>)

class TestSettleLedger : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase first and then the test slots in the order declared; retries_data
    // is called to fill the table for retries and is no test itself.
    void initTestCase();
    void retries_data();
    void retries();
    void twoTillsRacing();

private:
    // Kept out of the slots so that Qt Test does not run it as a test. Its checks return from
    // Settle alone, so the caller has to ask whether the test has failed.
    void Settle(const QString &sReference, const TAttempt &Attempt);
    bool RunSettlements(const QStringList &lstArguments, QString &sOutput);

    // One store, one database and one journal for the whole run. Nothing is reset between tests,
    // hence a reference per flow and the journal position noted before a settle.
    TSettleEnvironment fEnv;
};

void TestSettleLedger::initTestCase()
{
    // The fault rules are handed over at the start, before any order is stored; that works because
    // Reference() gives the same text for a flow whenever it is called.
    QString sError;
    QVERIFY2(fEnv.Start(Rules(), sError), qPrintable(sError));
    fEnv.SetRequestTimeoutMs(kRequestTimeoutMs);
}

void TestSettleLedger::retries_data()
{
    QTest::addColumn<int>("iFlow");
    QTest::addColumn<QString>("sTransaction");
    QTest::addColumn<QList<TAttempt>>("lstAttempts");

    const QStringList lstCancel{"Cancel"};
    // Going on in spite of a warning takes two replies, the choice and then its confirmation, so
    // both have to be scripted.
    const QStringList lstContinue{"Continue", "Yes"};
    // Expected after silence, a cut reply and a dropped connection alike; the star leaves the
    // wording of the cause open.
    const QString sTimedOut = QStringLiteral("Failed to process payment: *");
    const QString sOpenCard = QStringLiteral("ERROR While Processing Payment: card 1 (ending 1111), capture of 27.90 was sent on *");
    // No lookup in the same staging and no answer: the row holds no tax amount.
    const QString sOpenTax = QStringLiteral("ERROR While Processing Tax: the tax settlement was sent on *");
    const QStringList lstSettled{"capture accepted", "tax authorizeandcapture accepted"};

    // Attempt 2 finds the open capture and stops at Cancel. Attempt 3 goes on without sending the
    // capture again: just the tax settlement goes out, the row is marked continued, and the result
    // is 0 although the last error still holds the warning. Attempt 4 finds both parts done, so it
    // asks nothing and sends nothing.
    QTest::newRow("capture taken, never answered; retried with Cancel, then Continue")
        << 1 << "TX-1"
        << QList<TAttempt>{
               {"", "capture", lstCancel, -1, sTimedOut, {kCapture}, {"capture unanswered"}},
               {"", "capture", lstCancel, -1, sOpenCard, {}, {"capture unanswered"}},
               {"", "capture", lstContinue, 0, sOpenCard, {kTaxCapture}, {"capture unanswered continued", "tax authorizeandcapture accepted"}},
               {"", "capture", {}, 0, kNoError, {}, {"capture unanswered continued", "tax authorizeandcapture accepted"}}};
    // A status line without the rest of the reply proves nothing about the capture, so the row
    // stays unanswered as after silence, and the retry is held back.
    QTest::newRow("reply cut after its status line")
        << 2 << "TX-1"
        << QList<TAttempt>{{"", "capture", lstCancel, -1, sTimedOut, {kCapture}, {"capture unanswered"}},
                           {"", "capture", lstCancel, -1, sOpenCard, {}, {"capture unanswered"}}};
    QTest::newRow("connection dropped before any answer")
        << 3 << "TX-1"
        << QList<TAttempt>{{"", "capture", lstCancel, -1, sTimedOut, {kCapture}, {"capture unanswered"}},
                           {"", "capture", lstCancel, -1, sOpenCard, {}, {"capture unanswered"}}};
    // The two parts are tracked apart: the retry does not capture again, and its warning is about
    // the tax settlement alone.
    QTest::newRow("tax settlement unanswered after an accepted capture")
        << 4 << "TX-1"
        << QList<TAttempt>{
               {"", "capture", lstCancel, -1, QStringLiteral("Failed to process taxation request: *"), {kCapture, kTaxCapture},
                {"capture accepted", "tax authorizeandcapture unanswered"}},
               {"", "capture", lstCancel, -1, sOpenTax, {}, {"capture accepted", "tax authorizeandcapture unanswered"}}};
    // The second attempt stages the mug before the tea. It still counts as the settlement already
    // made: no prompt, no request and no new row.
    QTest::newRow("retry with the same items in another order")
        << 5 << "TX-1"
        << QList<TAttempt>{{"", "capture", {}, 0, kNoError, {kCapture, kTaxCapture}, lstSettled},
                           {"items reversed", "capture", {}, 0, kNoError, {}, lstSettled}};
    // A refusal is a definite answer, so it leaves nothing open. The retry goes to the store
    // without a warning and adds a second row beside the first.
    QTest::newRow("refused capture retried")
        << 6 << "TX-REFUSED"
        << QList<TAttempt>{
               {"", "capture", lstCancel, -1, QStringLiteral("Failed to process payment: Card declined"),
                {"payment TX-REFUSED 27.9"}, {"capture refused"}},
               {"", "capture", lstCancel, -1, QStringLiteral("Failed to process payment: Card declined"),
                {"payment TX-REFUSED 27.9"}, {"capture refused", "capture refused"}}};
    // Resolving marks the old row and leaves its unanswered state in place. The retry then gets a
    // capture row of its own, which is why three rows are expected.
    QTest::newRow("resolved as not taken, then retried")
        << 7 << "TX-1"
        << QList<TAttempt>{{"", "capture", lstCancel, -1, sTimedOut, {kCapture}, {"capture unanswered"}},
                           {"resolve --not-taken", "capture", {}, 0, kNoError, {kCapture, kTaxCapture},
                            {"capture unanswered not-taken", "capture accepted", "tax authorizeandcapture accepted"}}};
    // A capture that cannot be recorded first is not sent at all. The lookup leaves no row, so the
    // same read-only database does not stop it, and the writable third attempt settles as if
    // nothing had gone before.
    QTest::newRow("read-only database: nothing sent, a lookup still works")
        << 8 << "TX-1"
        << QList<TAttempt>{
               {"read-only", "capture", lstCancel, -1,
                QStringLiteral("ERROR While Processing Payment: the settlement ledger cannot be written: *"), {}, {}},
               {"read-only", "lookup", {}, 0.75, kNoError, {"tax lookup " + kStoreTax}, {}},
               {"", "capture", {}, 0, kNoError, {kCapture, kTaxCapture}, lstSettled}};
}

void TestSettleLedger::retries()
{
    QFETCH(int, iFlow);
    QFETCH(QString, sTransaction);
    QFETCH(QList<TAttempt>, lstAttempts);
    const QString sReference = Reference(iFlow);
    // The order is stored once, ahead of the attempts, which all refer to it by reference; an
    // empty result means that it could not be read back.
    if (fEnv.ExchangeData(fEnv.AddExchangeRowOnce(sReference, OrderXml(sTransaction, fEnv.Port()))).isEmpty())
        QFAIL("the order could not be stored");
    for (int i = 0; i < lstAttempts.size(); ++i) {
        const QByteArray Step = "attempt " + QByteArray::number(i + 1);
        Settle(sReference, lstAttempts[i]);
        // A failed check inside Settle ends just that call. Without this test the loop would run
        // on with attempts whose starting state is already wrong.
        if (QTest::currentTestFailed())
            QFAIL(Step.constData());
    }
    // A capture's row keeps the card's last four digits and nothing more of it.
    for (const TLedgerRow &Row : fEnv.LedgerRows()) {
        if (Row.sReference != sReference)
            continue;
        // Tax rows belong to no card, so their last four digits are expected to be empty.
        QCOMPARE(Row.sLast4, Row.sOperation == QLatin1String("capture") ? QStringLiteral("1111") : QString());
        for (const QString &sText : {Row.sReplyMessage, Row.sSettlementHash, Row.sItemsHash})
            QVERIFY2(!sText.contains(QLatin1String("4111111111111111")) && !sText.contains(QLatin1String("12/29")), qPrintable(sText));
    }
}

void TestSettleLedger::Settle(const QString &sReference, const TAttempt &Attempt)
{
    if (Attempt.sBefore == QLatin1String("resolve --not-taken")) {
        QString sOutput;
        // The tool's own output becomes the failure message, as its exit code alone would not tell
        // why it declined.
        QVERIFY2(RunSettlements({"resolve", sReference, "--not-taken"}, sOutput), qPrintable(sOutput));
    }
    // A freshly loaded library for every attempt: its last error is this attempt's.
    TLoadedLibrary Lib;
    QVERIFY2(Lib.IsLoaded(), qPrintable(Lib.LoadError()));
    QString sConnection = fEnv.ConnectionString();
    // The suffix goes on a local copy of the connection string, so a later attempt opens the
    // database writable again.
    if (Attempt.sBefore == QLatin1String("read-only"))
        sConnection += QStringLiteral(";Mode=Read");
    Lib.SetConnection(sConnection);
    // Hides the function of the same name for the rest of this method.
    THostOleStr Reference(sReference);
    THostOleStr Xml(QString{});
    // The host hands over an empty order XML and the reference under which the order was stored.
    // The 4.95 equals the order's shipping line, and a lookup tenders 0 because no money moves.
    Lib.ConfigureTransactionExV1(0, Xml.get(), 4.95, Reference.get(), 2, Attempt.sOperation == QLatin1String("lookup") ? 0 : 27.9);
    THostOleStr Tea(QStringLiteral("TEA-EB-250")), TeaText(QStringLiteral("English Breakfast Tea"));
    THostOleStr Mug(QStringLiteral("MUG-STN-WHT")), MugText(QStringLiteral("Stoneware Mug"));
    // The expected index is the item's place in the staging. A mismatch returns from the lambda
    // alone, so the settle still runs, but the test is already marked as failed.
    auto AddTea = [&](int iIndex) { QCOMPARE(Lib.AddItemExV1(1, Tea.get(), TeaText.get(), 2.5, 3.0, 1, nullptr), iIndex); };
    auto AddMug = [&](int iIndex) { QCOMPARE(Lib.AddItemExV1(2, Mug.get(), MugText.get(), 10.0, 1.0, 0, nullptr), iIndex); };
    if (Attempt.sBefore == QLatin1String("items reversed")) {
        AddMug(0);
        AddTea(1);
    } else {
        AddTea(0);
        AddMug(1);
    }

    // The script has to be in place before the settle, which may prompt at once. The journal's
    // length is noted here too, so that requests of earlier attempts are left out below.
    TSettleAnswers Script(Attempt.lstAnswers);
    const qsizetype iJournal = fEnv.Journal().size();
    double dGot = 0;
    if (Attempt.sOperation == QLatin1String("lookup")) {
        dGot = Lib.LookupTax();
    } else {
        THostOleStr Operation(Attempt.sOperation);
        dGot = Lib.SettleV2(Operation.get(), 0, nullptr);
    }

    QCOMPARE(dGot, Attempt.dResult);
    const QString sLastError = Lib.LastError();
    // The star is cut off and the rest compared as a prefix, because the messages go on with text
    // that changes per run, such as the time after "was sent on".
    if (Attempt.sLastError.endsWith(u'*'))
        QVERIFY2(sLastError.startsWith(Attempt.sLastError.chopped(1)), qPrintable(sLastError));
    else
        QCOMPARE(sLastError, Attempt.sLastError);
    QCOMPARE(JournalRequests(fEnv.Journal().mid(iJournal), sReference), Attempt.lstRequests);
    // Unlike the requests, the ledger is compared with the order's whole history, so a row changed
    // or lost from an earlier attempt shows up as well.
    QCOMPARE(LedgerSummary(fEnv.LedgerRows(), sReference), Attempt.lstLedger);
    QVERIFY2(Script.Unexpected.isEmpty(), qPrintable(Script.Unexpected.join(u'\n')));
    QCOMPARE(Script.Remaining(), 0);
}

bool TestSettleLedger::RunSettlements(const QStringList &lstArguments, QString &sOutput)
{
    QProcess Tool;
    Tool.setProcessEnvironment(fEnv.ProcessEnvironment());
    // The tool gets the same connection string as the library, so it resolves the row that the
    // last attempt left.
    Tool.start(QStringLiteral(SETTLEMENTS_PATH), QStringList{"--db", fEnv.ConnectionString()} + lstArguments);
    const bool bFinished = Tool.waitForFinished(60000);
    // Read whether or not the tool finished, so that a failure or time-out still has text to
    // report.
    sOutput = QString::fromUtf8(Tool.readAllStandardOutput() + Tool.readAllStandardError());
    // The exit code means something just after a normal exit, so a crash is ruled out first.
    return bFinished && Tool.exitStatus() == QProcess::NormalExit && Tool.exitCode() == 0;
}

void TestSettleLedger::twoTillsRacing()
{
    // Two hosts settle the same order at the same moment, on one database: whichever claims first
    // sends; the other finds the claim (open or settled) and sends nothing. A few orders race at once,
    // each with its own pair of hosts, as the hosts spend most of their time in the request delay.
    constexpr int kRounds = 20;
    // Has to divide kRounds, or the last batch would run past it. With 20 and 4, five batches of
    // eight hosts use the references 40 to 59.
    constexpr int kOrdersAtOnce = 4;
    QProcessEnvironment Environment = fEnv.ProcessEnvironment();
    Environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Nobody is there to answer a prompt, so the host that finds an open claim gives up.
    Environment.insert(QStringLiteral("TREVALISE_PROMPT_ANSWER"), QStringLiteral("cancel"));
    const qsizetype iJournal = fEnv.Journal().size();
    for (int iFirst = 0; iFirst < kRounds; iFirst += kOrdersAtOnce) {
        // QProcess can be neither copied nor moved, hence the pointers. The batch's hosts are
        // destroyed before the next batch starts.
        std::vector<std::unique_ptr<QProcess>> Hosts;
        for (int iRound = iFirst; iRound < iFirst + kOrdersAtOnce; ++iRound) {
            const QString sReference = Reference(40 + iRound);
            fEnv.AddExchangeRowOnce(sReference, OrderXml(QStringLiteral("TX-1"), fEnv.Port()));
            for (int iHost = 0; iHost < 2; ++iHost) {
                auto pHost = std::make_unique<QProcess>();
                pHost->setProcessEnvironment(Environment);
                // Starting does not wait for the host, so both run side by side. They stage the
                // same tea and mug as Settle does; the order itself was stored once, before either
                // began.
                pHost->start(QStringLiteral(POSHOST_PATH),
                             {"--connection", fEnv.ConnectionString(), "--reference", sReference, "--tendered", "27.9",
                              "--ex", "--item", "TEA-EB-250|1|3|2.5|Tea|1", "--item", "MUG-STN-WHT|2|1|10|Mug|0",
                              "settlev2", "capture"});
                Hosts.push_back(std::move(pHost));
            }
        }
        for (const auto &pHost : Hosts) {
            QVERIFY(pHost->waitForFinished(60000));
            // The exit code is not compared: the losing host may meet an open claim or a settled
            // one, and which of them depends on timing.
            QCOMPARE(pHost->exitStatus(), QProcess::NormalExit);
        }
        for (int iRound = iFirst; iRound < iFirst + kOrdersAtOnce; ++iRound) {
            const QString sReference = Reference(40 + iRound);
            const QStringList lstRequests = JournalRequests(fEnv.Journal().mid(iJournal), sReference);
            // Exactly one: two would mean that the card was charged twice, none that both hosts
            // held back.
            QVERIFY2(lstRequests.count(kCapture) == 1, qPrintable(sReference + u':' + lstRequests.join(u',')));
            QVERIFY2(lstRequests.count(kTaxCapture) == 1, qPrintable(sReference + u':' + lstRequests.join(u',')));
            // The losing host leaves no row of its own, so the ledger looks as after a single
            // settle.
            QCOMPARE(LedgerSummary(fEnv.LedgerRows(), sReference),
                     (QStringList{"capture accepted", "tax authorizeandcapture accepted"}));
        }
    }
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// here, after it.
QTEST_MAIN(TestSettleLedger)
#include "tst_settleledger.moc"

// What the ledger makes of each way a store's answer can go wrong, and of retries with another basket
// or amount, repeated refunds, amounts no row could record and the tax a row holds. Through the real
// boundary: the built library loaded with dlopen, the SQLite RMS database, the web store over HTTPS
// with scripted faults after it has taken the request (its journal has it). Each attempt checks what
// the host gets back, what the store received and the order's rows in the ledger.

#include "tests/plugin/loadedlibrary.h"
#include "tests/plugin/settle_fixture.h"

#include <QtTest>

#include <cmath>
#include <limits>

namespace {

const QString kApiPath = QStringLiteral("/demo.example.test/store/go/payment-settle/");
const QString kStoreTax = QStringLiteral("/demo.example.test/store/go/tax-settle/");
// Compared in full, so a settle expected to leave no error must not leave a warning behind either.
const QString kNoError = QStringLiteral("Unknown Error");
const QString kCapture = QStringLiteral("payment TX-1 27.9");
const QString kTaxCapture = QStringLiteral("tax authorizeandcapture ") + kStoreTax;
// The amount is that of the recorded capture, not of the retry: a retry tendering 27.91 is still
// told 27.90.
const QString kOpenCard = QStringLiteral("ERROR While Processing Payment: card 1 (ending 1111), capture of 27.90 was sent on *");
const QString kOpenTax = QStringLiteral("ERROR While Processing Tax: the tax settlement was sent on *");
// Expected both for silence and for a connection closed inside the body, as neither gives a
// complete answer to judge.
const QString kUnknown = QStringLiteral("no answer from the web store (the outcome is unknown)");
constexpr int kRequestTimeoutMs = 1500;

// The number is the case's place in Cases() counted from 1. Case 3 ends in 0003-Order #9303, and
// both the store's rules and the data table arrive at it on their own.
QString Reference(int iCase)
{
    return QStringLiteral("OUTCOME20261216%1-Order #93%2").arg(iCase, 4, 10, QLatin1Char('0')).arg(iCase, 2, 10, QLatin1Char('0'));
}

QString Escaped(QString sText)
{
    // The ampersand is replaced first, as otherwise those brought in by the other two replacements
    // would be escaped a second time.
    return sText.replace(u'&', QLatin1String("&amp;")).replace(u'<', QLatin1String("&lt;")).replace(u'>', QLatin1String("&gt;"));
}

QString OrderXml(quint16 iPort)
{
    // The orders of the different cases are alike but for the reference they are stored under, so
    // a difference in outcome comes from the rule, the basket or the tender.
    const QString sData = Escaped(QStringLiteral("<transaction><apiurl>https://127.0.0.1:%1%2</apiurl><gateway>demo</gateway>"
                                                 "<transactionid>TX-1</transactionid><ordertotal>99</ordertotal></transaction>")
                                      .arg(iPort)
                                      .arg(kApiPath));
    return QStringLiteral("<Order domain=\"demo.example.test\"><Options><Option name=\"taxmodule\">QELByProvider</Option>"
                          "<Option name=\"edition\">RMSSO</Option></Options><Total><Line type=\"SHIPPING\">4.95</Line></Total>"
                          "<CreditCard tenderid=\"3\" expiration=\"12/29\" cclastdigits=\"1111\" additional=\"CVV2=M\">"
                          "4111111111111111</CreditCard>"
                          "<TransactionData postprocessing=\"1\" pluginid=\"3\" apiversion=\"2\">%1</TransactionData></Order>")
        .arg(sData);
}

// The order's rows as "capture 27.90 unanswered", "tax authorizeandcapture none accepted" or
// "refund 7.95 refused continued".
QStringList LedgerSummary(const QList<TLedgerRow> &lstRows, const QString &sReference)
{
    QStringList lstSummary;
    for (const TLedgerRow &Row : lstRows) {
        if (Row.sReference != sReference)
            continue;
        // A row without an amount reads "none", which keeps an unknown tax apart from a tax of
        // 0.00; the cents are looked at just when the row says that it has them.
        QString sLine = Row.sOperation + u' ' + (Row.bHasAmount ? LedgerAmountText(Row.iAmountCents) : QStringLiteral("none"))
                        + u' ' + LedgerStateText(Row.State);
        if (Row.Resolution != lrNone)
            sLine += u' ' + LedgerResolutionText(Row.Resolution);
        lstSummary << sLine;
    }
    return lstSummary;
}

// One settle. sBasket: "" (3 teas at 2.50 and a mug at 10.00), "split" (2 mugs at 13.95) or "bag" (the
// first with a 0.00 bag); sBefore "lookup": a tax lookup of the same staging first. A last error
// ending in "*" is a prefix.
struct TTry {
    // Filled by position in Cases(), so the members' order matters there. A negative tender makes
    // the settle a refund.
    double dTendered = 27.9;
    QString sBasket;
    QString sBefore;
    // Each reply has to be used up and no other prompt may come, so an empty list claims a settle
    // without prompts.
    QStringList lstAnswers;
    double dResult = 0;
    QString sLastError;
    QStringList lstRequests;
    QStringList lstLedger;
};

struct TCase {
    QString sName;
    // The inside of a JSON object without its braces; Rules() adds those and the reference.
    QString sRule; // the web store's fault for the order, without its reference; empty: none
    QList<TTry> lstTries;
};

const QStringList kCancel{"Cancel"};
// One warning takes both replies. A settle that is warned about payment and tax needs them twice.
const QStringList kContinue{"Continue", "Yes"};

// A capture whose first answer is a fault: unanswered, and the retry sends nothing.
TCase Unanswered(const QString &sName, const QString &sRule, const QString &sMessage)
{
    // Both tries expect the same single row: the first leaves it open, and the cancelled retry
    // neither changes it nor adds another.
    const QStringList lstRows{"capture 27.90 unanswered"};
    // The first error is compared in full, so sMessage has to be the complete text after the
    // prefix. The retry's is a prefix, as kOpenCard ends in a star.
    return {sName, sRule,
            {{27.9, "", "", kCancel, -1, QStringLiteral("Failed to process payment: ") + sMessage, {kCapture}, lstRows},
             {27.9, "", "", kCancel, -1, kOpenCard, {}, lstRows}}};
}

// A capture turned away unprocessed: refused, and the retry sends it.
TCase Refused(int iStatus, const QString &sReason)
{
    // The rule hits the first capture alone. The retry goes out without a prompt and is accepted,
    // and the refused row stays beside the new one as history, so three rows are expected in the
    // end.
    return {QStringLiteral("status %1").arg(iStatus),
            QStringLiteral(R"("path_contains": "payment-settle", "nth": 1, "status": %1, "reason": "%2")").arg(iStatus).arg(sReason),
            {{27.9, "", "", kCancel, -1, QStringLiteral("Failed to process payment: HTTP Error %1: %2").arg(iStatus).arg(sReason),
              {kCapture}, {"capture 27.90 refused"}},
             {27.9, "", "", {}, 0, kNoError, {kCapture, kTaxCapture},
              {"capture 27.90 refused", "capture 27.90 accepted", "tax authorizeandcapture none accepted"}}}};
}

QString BodyRule(const QString &sBody)
{
    // The body is put into the JSON as it is, so it may hold no double quote or backslash.
    return QStringLiteral(R"("path_contains": "payment-settle", "nth": 1, "body": "%1")").arg(sBody);
}

QString Unreadable(const QString &sBody)
{
    // Counts bytes, not characters, as the message does: an empty body gives 0, and
    // "<response><result_code>0" gives 10 + 13 + 1 = 24.
    return QStringLiteral("the web store's answer could not be read (HTTP 200, %1 bytes)").arg(sBody.toUtf8().size());
}

TCase BadAmount(const QString &sName, double dAmount, const QString &sError)
{
    // The amount is turned down before anything else happens: no prompt, no request to the store
    // and no row in the ledger. No fault rule is needed, as the store is never reached.
    return {sName, {}, {{dAmount, "", "", {}, -1, sError, {}, {}}}};
}

// Called once for the store's rules and once for the data table. Both number the cases by
// position, so the list has to come out the same each time, and a case added in the middle
// renumbers those after it in both places.
QList<TCase> Cases()
{
    QList<TCase> lstCases;
    // These statuses leave open whether the store took the capture before it failed, so the retry
    // must be held back. The 4xx codes 429, 408 and 409 belong here too, unlike 400 and 404 below.
    for (const auto &[iStatus, sReason] : QList<std::pair<int, QString>>{{500, "Internal Server Error"}, {502, "Bad Gateway"},
                                                                          {503, "Service Unavailable"}, {504, "Gateway Timeout"},
                                                                          {429, "Too Many Requests"}, {408, "Request Timeout"},
                                                                          {409, "Conflict"}})
        lstCases << Unanswered(QStringLiteral("status %1").arg(iStatus),
                               QStringLiteral(R"("path_contains": "payment-settle", "nth": 1, "status": %1, "reason": "%2")")
                                   .arg(iStatus)
                                   .arg(sReason),
                               QStringLiteral("the web store answered HTTP %1 %2 (the outcome is unknown)").arg(iStatus).arg(sReason));
    // These two say that the request was turned away unprocessed, so trying again cannot charge
    // the card twice.
    lstCases << Refused(400, "Bad Request") << Refused(404, "Not Found");
    // Kept in a variable because the rule and the expected byte count have to come from the same
    // text.
    const QString sHtml = QStringLiteral("<html><body><h1>Maintenance</h1></body></html>");
    lstCases << Unanswered("HTML body", BodyRule(sHtml), Unreadable(sHtml));
    lstCases << Unanswered("empty body", BodyRule(""), Unreadable(""));
    // The fragment already reads as result 0, but the document is not complete, so it must not be
    // taken for an acceptance.
    lstCases << Unanswered("body cut after <result_code>0", BodyRule("<response><result_code>0"), Unreadable("<response><result_code>0"));
    // Here the connection itself breaks, so the message speaks of no answer, while the complete
    // but unreadable bodies above are reported with their size.
    lstCases << Unanswered("connection closed inside the body", R"("path_contains": "payment-settle", "nth": 1, "cut_body_after": 24)",
                           kUnknown);
    lstCases << Unanswered("no answer within the time limit", R"("path_contains": "payment-settle", "nth": 1, "silence": true)",
                           kUnknown);
    // The rule picks the request by its type, which lets the capture through. The retry leaves the
    // accepted capture alone and stops at the open tax settlement.
    lstCases << TCase{"tax settlement answered 503",
                      R"("requesttype": "authorizeandcapture", "nth": 1, "status": 503, "reason": "Service Unavailable")",
                      {{27.9, "", "", kCancel, -1,
                        "Failed to process taxation request: the web store answered HTTP 503 Service Unavailable (the outcome is unknown)",
                        {kCapture, kTaxCapture}, {"capture 27.90 accepted", "tax authorizeandcapture none unanswered"}},
                       {27.9, "", "", kCancel, -1, kOpenTax, {}, {"capture 27.90 accepted", "tax authorizeandcapture none unanswered"}}}};

    const QStringList lstOpen{"capture 27.90 unanswered"};
    // An open capture blocks by order and card, whatever is staged or tendered now. If another
    // basket or 27.91 counted as a new payment, the card could be charged twice for one order.
    lstCases << TCase{"unanswered capture, retried with another basket, a bag and another amount",
                      R"("path_contains": "payment-settle", "nth": 1, "silence": true)",
                      {{27.9, "", "", kCancel, -1, QStringLiteral("Failed to process payment: ") + kUnknown, {kCapture}, lstOpen},
                       {27.9, "split", "", kCancel, -1, kOpenCard, {}, lstOpen},
                       {27.9, "bag", "", kCancel, -1, kOpenCard, {}, lstOpen},
                       {27.91, "", "", kCancel, -1, kOpenCard, {}, lstOpen}}};
    const QStringList lstSettled{"capture 27.90 accepted", "tax authorizeandcapture none accepted"};
    const QString sOtherAmount = QStringLiteral("ERROR While Processing Payment: card 1 (ending 1111) was captured for 27.90 on *");
    // With the amount unchanged, another basket passes without a prompt or a request. With 27.91
    // the host is warned, and even Continue sends nothing and adds no row: the result is 0, the
    // ledger still says 27.90, and the last error keeps the warning.
    lstCases << TCase{"accepted capture, retried with another basket, then another amount",
                      {},
                      {{27.9, "", "", {}, 0, kNoError, {kCapture, kTaxCapture}, lstSettled},
                       {27.9, "split", "", {}, 0, kNoError, {}, lstSettled},
                       {27.9, "bag", "", {}, 0, kNoError, {}, lstSettled},
                       {27.91, "", "", kCancel, -1, sOtherAmount, {}, lstSettled},
                       {27.91, "", "", kContinue, 0, sOtherAmount, {}, lstSettled}}};

    const QString sRefundAgain = QStringLiteral("ERROR While Processing Payment: card 1 (ending 1111): a refund of 7.95 was already made on *");
    const QString sTaxRefundAgain = QStringLiteral("ERROR While Processing Tax: a tax refund was already made on *");
    const QStringList lstRefunded{"refund 7.95 accepted", "tax refund none accepted"};
    // The host passes the operation "capture" here too; the tender of -7.95 makes it a refund,
    // which the ledger holds as 7.95 without a sign. Cancel leaves no trace. Continuing takes two
    // replies for the payment and two for the tax, sends nothing, and records both as refused and
    // continued; the tax warning comes last and so is the last error.
    lstCases << TCase{"a second return of the same mug, cancelled, then continued",
                      {},
                      {{-7.95, "", "", {}, 0, kNoError, {"payment TX-1 -7.95", "tax refund " + kStoreTax}, lstRefunded},
                       {-7.95, "", "", kCancel, -1, sRefundAgain, {}, lstRefunded},
                       {-7.95, "", "", kContinue + kContinue, 0, sTaxRefundAgain, {},
                        lstRefunded + QStringList{"refund 7.95 refused continued", "tax refund none refused continued"}}}};

    // These serve as tenders alone. NaN is unequal even to itself, so it could not be used as an
    // expected result.
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    const double dInf = std::numeric_limits<double>::infinity();
    // The expected texts hold a ± sign, which QString reads from the literal as UTF-8, so this
    // file has to stay saved in that encoding. Half a cent is turned down, while the 1e-12 by
    // which the tender in the next case is off is not.
    lstCases << BadAmount("NaN", dNaN, "the amount tendered nan is not a finite number")
             << BadAmount("Inf", dInf, "the amount tendered inf is not a finite number")
             << BadAmount("-Inf", -dInf, "the amount tendered -inf is not a finite number")
             << BadAmount("1e300", 1e300, "the amount tendered 1e+300 is beyond ±999,999,999.99")
             << BadAmount("1e15", 1e15, "the amount tendered 1e+15 is beyond ±999,999,999.99")
             << BadAmount("0.005", 0.005, "the amount tendered 0.005 is not a whole number of cents")
             << BadAmount("refund of -0.005", -0.005, "the amount tendered -0.005 is not a whole number of cents")
             << BadAmount("27.905", 27.905, "the amount tendered 27.905 is not a whole number of cents");

    // A tender a hair off whole cents goes out as the cents the row records, not as its binary value.
    lstCases << TCase{"tender a hair off whole cents", {}, {{27.900000000001, "", "", {}, 0, kNoError, {kCapture, kTaxCapture}, lstSettled}}};
    // Without the lookup the tax row reads "none", as in the cases above; the 0.75 comes from the
    // lookup made on the same staging just before the settle.
    lstCases << TCase{"tax row holds the looked-up tax",
                      {},
                      {{27.9, "", "lookup", {}, 0, kNoError, {"tax lookup " + kStoreTax, kCapture, kTaxCapture},
                        {"capture 27.90 accepted", "tax authorizeandcapture 0.75 accepted"}}}};
    // No lookup is made here, so the 2.30 in the row can come from nowhere but the store's answer
    // to the tax settlement.
    lstCases << TCase{"tax row holds the tax the store's answer states",
                      R"("requesttype": "authorizeandcapture", "body": "<response><result_code>0</result_code><result_message>Tax captured</result_message><totals><tax>2.30</tax></totals></response>")",
                      {{27.9, "", "", {}, 0, kNoError, {kCapture, kTaxCapture},
                        {"capture 27.90 accepted", "tax authorizeandcapture 2.30 accepted"}}}};
    return lstCases;
}

QString Rules()
{
    QStringList lstRules;
    const QList<TCase> lstCases = Cases();
    // The position plus one has to match the number outcomes_data gives the case, or a fault would
    // strike another case's order. Cases without a rule are skipped, as an empty one would leave a
    // stray comma inside the JSON object.
    for (int i = 0; i < lstCases.size(); ++i)
        if (!lstCases[i].sRule.isEmpty())
            lstRules << QStringLiteral(R"({"referencenumber": "%1", %2})").arg(Reference(i + 1), lstCases[i].sRule);
    return u'[' + lstRules.join(QStringLiteral(",\n")) + u']';
}

} // namespace

// Lets the table hold lists of tries; it has to stand outside the namespace and after TTry is
// complete.
Q_DECLARE_METATYPE(QList<TTry>)

class TestSettleOutcomes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void outcomes_data();
    void outcomes();

private:
    // Not a slot, so Qt Test does not run it by itself. A failed check returns from here alone,
    // and outcomes() has to look for it.
    void Settle(const QString &sReference, const TTry &Try);

    // Shared by the cases and not reset between them, so requests and rows are picked out by
    // reference.
    TSettleEnvironment fEnv;
};

void TestSettleOutcomes::initTestCase()
{
    QString sError;
    // The rules of all the cases go in at once, before the first order is stored.
    QVERIFY2(fEnv.Start(Rules(), sError), qPrintable(sError));
    fEnv.SetRequestTimeoutMs(kRequestTimeoutMs);
}

void TestSettleOutcomes::outcomes_data()
{
    QTest::addColumn<int>("iCase");
    QTest::addColumn<QList<TTry>>("lstTries");
    const QList<TCase> lstCases = Cases();
    // The case number handed on starts at 1, as in Rules(), and the case's name becomes the name
    // of the data row.
    for (int i = 0; i < lstCases.size(); ++i)
        QTest::newRow(qPrintable(lstCases[i].sName)) << i + 1 << lstCases[i].lstTries;
}

void TestSettleOutcomes::outcomes()
{
    QFETCH(int, iCase);
    QFETCH(QList<TTry>, lstTries);
    const QString sReference = Reference(iCase);
    // Stored once per case; the tries then settle this one order in turn, each starting from the
    // ledger the one before it left.
    if (fEnv.ExchangeData(fEnv.AddExchangeRowOnce(sReference, OrderXml(fEnv.Port()))).isEmpty())
        QFAIL("the order could not be stored");
    for (int i = 0; i < lstTries.size(); ++i) {
        Settle(sReference, lstTries[i]);
        // Stops at the first failed try, since those after it rely on the rows it should have
        // left.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QStringLiteral("attempt %1").arg(i + 1)));
    }
}

void TestSettleOutcomes::Settle(const QString &sReference, const TTry &Try)
{
    // A freshly loaded library for every attempt: its last error is this attempt's.
    TLoadedLibrary Lib;
    QVERIFY2(Lib.IsLoaded(), qPrintable(Lib.LoadError()));
    Lib.SetConnection(fEnv.ConnectionString());
    // From here on the name means this string and no longer the function.
    THostOleStr Reference(sReference);
    THostOleStr Xml(QString{});
    Lib.ConfigureTransactionExV1(0, Xml.get(), 4.95, Reference.get(), 2, Try.dTendered);
    THostOleStr Tea(QStringLiteral("TEA-EB-250")), TeaText(QStringLiteral("English Breakfast Tea"));
    THostOleStr Mug(QStringLiteral("MUG-STN-WHT")), MugText(QStringLiteral("Stoneware Mug"));
    THostOleStr Bag(QStringLiteral("BAG-PAPER")), BagText(QStringLiteral("Paper bag"));
    if (Try.sBasket == QLatin1String("split")) {
        // Two mugs at 13.95 come to 27.90, the very amount tendered, so the basket changes while
        // the payment does not.
        QCOMPARE(Lib.AddItemExV1(2, Mug.get(), MugText.get(), 13.95, 2.0, 0, nullptr), 0);
    } else {
        QCOMPARE(Lib.AddItemExV1(1, Tea.get(), TeaText.get(), 2.5, 3.0, 1, nullptr), 0);
        QCOMPARE(Lib.AddItemExV1(2, Mug.get(), MugText.get(), 10.0, 1.0, 0, nullptr), 1);
        // The bag costs nothing and is staged last, at index 2, so it alters the list of items but
        // not their total.
        if (Try.sBasket == QLatin1String("bag"))
            QCOMPARE(Lib.AddItemExV1(3, Bag.get(), BagText.get(), 0.0, 1.0, 0, nullptr), 2);
    }

    TSettleAnswers Script(Try.lstAnswers);
    // Noted before the lookup, so that the lookup's own request is among those compared below.
    const qsizetype iJournal = fEnv.Journal().size();
    // Runs on the same loaded library as the settle that follows, which is how the settle can know
    // the tax.
    if (Try.sBefore == QLatin1String("lookup"))
        QCOMPARE(Lib.LookupTax(), 0.75);
    THostOleStr Operation(QStringLiteral("capture"));
    QCOMPARE(Lib.SettleV2(Operation.get(), 0, nullptr), Try.dResult);
    const QString sLastError = Lib.LastError();
    // A star stands for the part that differs from run to run; it is cut off before the start of
    // the message is compared.
    if (Try.sLastError.endsWith(u'*'))
        QVERIFY2(sLastError.startsWith(Try.sLastError.chopped(1)), qPrintable(sLastError));
    else
        QCOMPARE(sLastError, Try.sLastError);
    // Compared as a list, so the order counts too: the lookup, then the payment, then the tax
    // settlement.
    QCOMPARE(JournalRequests(fEnv.Journal().mid(iJournal), sReference), Try.lstRequests);
    QCOMPARE(LedgerSummary(fEnv.LedgerRows(), sReference), Try.lstLedger);
    QVERIFY2(Script.Unexpected.isEmpty(), qPrintable(Script.Unexpected.join(u'\n')));
    // A reply left over means that a prompt the case relies on did not appear, even if the result
    // happens to be right.
    QCOMPARE(Script.Remaining(), 0);
}

// Supplies main(); the moc output for the class above has to follow in this same file.
QTEST_MAIN(TestSettleOutcomes)
#include "tst_settleoutcomes.moc"

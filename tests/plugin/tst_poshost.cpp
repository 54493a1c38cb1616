// poshost as support staff and scripts use it: a process driving the built library.

#include <QtTest>

#include <algorithm>

namespace {

// What one run left behind. The exit code stays -1 unless the process ended normally in time, so a
// hang, a crash or a failed start cannot pass for one of the codes 0, 1 and 2 the tests expect.
struct TRun {
    int iExitCode = -1;
    QStringList outLines;
    QString sErr;
};

TRun RunPoshost(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(POSHOST_PATH), args);
    TRun run;
    // waitForFinished is also false when the program could not be started. The run then keeps its
    // defaults, and QProcess kills a process that is still running when it goes out of scope.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.iExitCode = process.exitCode();
    // Skipping empty parts drops the piece after the last newline, so a run that printed nothing
    // gives an empty list. Blank lines inside the output are lost as well.
    run.outLines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.sErr = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// True when every expected line occurs in the output, in this order.
bool ContainsInOrder(const QStringList &lines, const QStringList &expected)
{
    qsizetype from = 0;
    for (const QString &line : expected) {
        // The search resumes behind the last match: for A, B in the output A, x, B the start moves
        // from 0 to 1 to 3. A line expected twice must therefore occur twice, and other lines may
        // stand between.
        from = lines.indexOf(line, from);
        if (from < 0)
            return false;
        ++from;
    }
    return true;
}

// The rows using this connection expect answers that do not depend on the database, such as "Not a
// WebOrder", so the file need not exist.
const QString kConnection = QStringLiteral("Provider=SQLite;Data Source=/nonexistent/rms.db");

} // namespace

class TestPoshost : public QObject {
    Q_OBJECT

private slots:
    void drivesTheExports_data();
    void drivesTheExports();
    void badArguments_data();
    void badArguments();
};

void TestPoshost::drivesTheExports_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");

    // 4294967295 is the largest unsigned 32-bit value and must not come back as -1. The snowman
    // checks text beyond Latin-1 on its way in and out, and the line break in the XML is printed
    // as \n to keep the record on one line.
    QTest::newRow("three items staged and read back")
        << QStringList{"--connection", kConnection, "--reference", "Order #1001 \u2603", "--exchange-id", "5",
                       "--xml", "<Order>\n</Order>", "--shipping", "4.5", "--type", "4294967295", "--tendered", "-12.25",
                       "--item", "A1|7|3|2.5|Widget|1", "--item", "B2|8|1|10|Gadget|0|DAMAGED", "--item", "C3|9|2|1|Thing|1"}
        << QStringList{"SetConnectionString: done", "ConfigureTransaction: true", "AddItem #0: 0", "AddItem #1: 1",
                       "AddItem #2: 2", "Record.ExchangeID: 5", "Record.XML: <Order>\\n</Order>",
                       "Record.ShippingCharge: 4.5", "Record.ReferenceNumber: Order #1001 \u2603",
                       "Record.TransactionType: 4294967295", "Record.AmountTendered: -12.25"};
    QTest::newRow("extended exports, SettleV2 without connection")
        << QStringList{"--ex", "--reference", "Order #1", "--item", "A|1|1|1|x|1", "settlev2", "capture"}
        << QStringList{"ConfigureTransactionExV1: done", "AddItemExV1 #0: 0", "SettleV2: -1",
                       "LastError: Set connection string first!", "Record.ReferenceNumber: Order #1"};
    QTest::newRow("items without ConfigureTransaction")
        << QStringList{"--no-configure", "--item", "A|1|1|1|x|0"}
        << QStringList{"AddItem #0: -1", "LastError: You must call ConfigureTransaction before you can call AddItem"};
    QTest::newRow("lookup of a reference that is no web order")
        << QStringList{"--connection", kConnection, "--reference", "Invoice 9", "--item", "A|1|1|1|x|0", "lookup"}
        << QStringList{"Lookup: -2", "LastError: Not a WebOrder"};
    // The last four digits of a card number stay readable. Escaped markup inside TransactionData
    // is masked too, while the digits of the transaction id are left alone.
    QTest::newRow("card data in the XML read back is masked")
        << QStringList{"--xml", "<Order><CreditCard tenderid=\"3\" expiration=\"12/29\" additional=\"CVV2=M\">4111111111111111"
                                "</CreditCard><TransactionData>&lt;cardnumber&gt;5500000000000004&lt;/cardnumber&gt;"
                                "&lt;id&gt;TX-1001-00017&lt;/id&gt;</TransactionData></Order>"}
        << QStringList{"Record.XML: <Order><CreditCard tenderid=\"3\" expiration=\"****\" additional=\"****\">************1111"
                       "</CreditCard><TransactionData>&lt;cardnumber&gt;************0004&lt;/cardnumber&gt;"
                       "&lt;id&gt;TX-1001-00017&lt;/id&gt;</TransactionData></Order>"};
    QTest::newRow("settle without items")
        << QStringList{"--connection", kConnection, "--reference", "Order #2", "settle", "tax"}
        << QStringList{"Settle: false", "LastError: No items? Did you forget to specify them?"};
}

void TestPoshost::drivesTheExports()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    const TRun run = RunPoshost(args);
    // A failing export is no failure of poshost: rows expecting "Lookup: -2" or "Settle: false"
    // still need exit code 0, and a script has to read the outcome from the output.
    QCOMPARE(run.iExitCode, 0);
    QVERIFY2(ContainsInOrder(run.outLines, expected), qPrintable(run.outLines.join(u'\n') + run.sErr));
    // The last error is printed after a failed call only; a run whose calls all succeeded has none.
    const auto isLastError = [](const QString &line) { return line.startsWith(QLatin1String("LastError: ")); };
    QCOMPARE(std::any_of(run.outLines.begin(), run.outLines.end(), isLastError),
             std::any_of(expected.begin(), expected.end(), isLastError));
}

void TestPoshost::badArguments_data()
{
    QTest::addColumn<QStringList>("args");
    // 2 stands for arguments poshost refuses, 1 for a library it cannot load.
    QTest::addColumn<int>("iExitCode");
    QTest::addColumn<QString>("sMessagePart");
    QTest::newRow("unknown option") << QStringList{"--bogus"} << 2 << "unknown option --bogus";
    QTest::newRow("item with too few fields") << QStringList{"--item", "A|1"} << 2 << "--item takes";
    // A decimal comma is refused, not cut off at 12.
    QTest::newRow("amount that is no number") << QStringList{"--tendered", "12,5"} << 2 << "--tendered must be a number";
    QTest::newRow("settle without operation") << QStringList{"settle"} << 2 << "settle takes exactly one OPERATION";
    QTest::newRow("unknown command") << QStringList{"refund"} << 2 << "unexpected argument 'refund'";
    QTest::newRow("option without value") << QStringList{"--reference"} << 2 << "--reference needs a value";
    QTest::newRow("extended taxable flag beyond a Boolean") << QStringList{"--ex", "--item", "A|1|1|1|x|2"} << 2 << "taxable";
    QTest::newRow("library that cannot be loaded") << QStringList{"--library", "/nonexistent/libX.so"} << 1 << "cannot load";
}

void TestPoshost::badArguments()
{
    QFETCH(QStringList, args);
    QFETCH(int, iExitCode);
    QFETCH(QString, sMessagePart);
    const TRun run = RunPoshost(args);
    QCOMPARE(run.iExitCode, iExitCode);
    // Nothing may reach standard output before the arguments are accepted and the library is
    // loaded. The complaint is exactly one line on standard error.
    QVERIFY(run.outLines.isEmpty());
    QVERIFY2(run.sErr.startsWith(QStringLiteral("poshost: ")) && run.sErr.count(u'\n') == 1, qPrintable(run.sErr));
    QVERIFY2(run.sErr.contains(sMessagePart), qPrintable(run.sErr));
}

// The test itself only runs child processes, for which a core application is enough.
QTEST_GUILESS_MAIN(TestPoshost)
#include "tst_poshost.moc"

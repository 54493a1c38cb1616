// Inside the boundary: what the exports store in the library-wide state, and the library routines
// that write through the settle logger. Linked with the library's own objects.

#include "plugin/unit_library.h"

#include "plugin/staging/TrevaliseCommerce.h"
#include "common/unit_debugger.h"
#include "platform/core/olestr.h"

#include <QtTest>

namespace {

OleStr Ole(const QString &sText)
{
    // A null QString becomes a null pointer, while an empty one still gets an allocated string of
    // length 0. The length counts UTF-16 units. The caller releases the result with OleStrFree.
    return sText.isNull() ? nullptr
                          : OleStrAlloc(reinterpret_cast<const char16_t *>(sText.utf16()), uint32_t(sText.size()));
}

void StageEmptyTransaction()
{
    // Comes before the items in each staging test, which then expect their item at index 0.
    const PKestoTransactionRecord record{};
    QCOMPARE(ConfigureTransaction(record), Bool(1));
}

const TKestoPOSItem &StagedItem(int i)
{
    return *LibraryState().StagedItems->Get(i);
}

// The message part of each line of a log file ("[date time] message").
QStringList LoggedMessages(const QString &sPath)
{
    QFile file(sPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList messages;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Cuts at the first "] ", so a later one in the message survives; lines without it, such
        // as the empty piece after the last newline, are dropped. "[date time] ERROR: x" with a
        // trailing carriage return gives "ERROR: x".
        const qsizetype end = line.indexOf("] ");
        if (end >= 0)
            messages << QString::fromLatin1(line.mid(end + 2)).chopped(line.endsWith('\r') ? 1 : 0);
    }
    return messages;
}

} // namespace

class TestStaging : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void addItemExV1TakesPriceBeforeQuantity_data();
    void addItemExV1TakesPriceBeforeQuantity();
    void itemTextsBecomeShortStrings_data();
    void itemTextsBecomeShortStrings();
    void routinesWriteThroughTheSettleLogger();

private:
    // Holds the registry file and the log, and takes both with it when the test object goes.
    QTemporaryDir fDir;
};

void TestStaging::initTestCase()
{
    QVERIFY(fDir.isValid());
    QFile hive(fDir.filePath(QStringLiteral("machine.reg")));
    QVERIFY(hive.open(QIODevice::WriteOnly));
    hive.write("Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Debug]\r\n"
               "\"VYNLib\"=dword:00000001\r\n");
    // Closing flushes the text to disk before the variable points the library at the folder.
    hive.close();
    qputenv("TREVALISE_REGISTRY_DIR", fDir.path().toLocal8Bit());
}

void TestStaging::addItemExV1TakesPriceBeforeQuantity_data()
{
    QTest::addColumn<int>("iTaxableByte");
    QTest::addColumn<int>("iTaxable");
    QTest::newRow("true") << 1 << 1;
    QTest::newRow("false") << 0 << 0;
    // Read as a signed byte, 255 would come out as -1.
    QTest::newRow("odd byte is zero-extended, never negative") << 255 << 255;
}

void TestStaging::addItemExV1TakesPriceBeforeQuantity()
{
    QFETCH(int, iTaxableByte);
    QFETCH(int, iTaxable);
    StageEmptyTransaction();
    OleStr code = Ole(QStringLiteral("SKU-7"));
    // Price and quantity differ, 2.5 and 3.0, so swapped arguments would show in the comparisons
    // below.
    QCOMPARE(AddItemExV1(7, code, nullptr, 2.5, 3.0, Bool(iTaxableByte), nullptr), 0);
    OleStrFree(code);

    const TKestoPOSItem &item = StagedItem(0);
    QCOMPARE(item.ID, 7);
    QCOMPARE(item.QuantityPurchased, 3.0);
    QCOMPARE(item.Price, 2.5);
    QCOMPARE(item.Taxable, iTaxable);
    QCOMPARE(item.ItemLookupCode, QByteArray("SKU-7"));
}

void TestStaging::itemTextsBecomeShortStrings_data()
{
    QTest::addColumn<bool>("bExtended");
    QTest::addColumn<QString>("sText");
    QTest::addColumn<QByteArray>("expected");
    // A short string keeps its length in one byte, hence 255 at most.
    QTest::newRow("300 characters keep the first 255") << false << QString(300, u'd') << QByteArray(255, 'd');
    QTest::newRow("300 characters through AddItemExV1") << true << QString(300, u'e') << QByteArray(255, 'e');
    // In Windows code page 1252 the accented e is 0xE9 and the euro sign 0x80; the snowman has no
    // place there and turns into a question mark.
    QTest::newRow("ANSI code page, ? for the rest") << false << QStringLiteral("Caf\u00e9 \u20ac \u2603")
                                                     << QByteArray("Caf\xe9 \x80 ?");
    QTest::newRow("null string is empty") << true << QString() << QByteArray();
}

void TestStaging::itemTextsBecomeShortStrings()
{
    QFETCH(bool, bExtended);
    QFETCH(QString, sText);
    QFETCH(QByteArray, expected);
    StageEmptyTransaction();

    // The host frees its strings right after the call; the staged item holds copies.
    OleStr code = Ole(sText), description = Ole(sText), reason = Ole(sText);
    if (bExtended) {
        QCOMPARE(AddItemExV1(1, code, description, 1.0, 1.0, 0, reason), 0);
    } else {
        // The record lists its fields in another order than AddItemExV1 takes its arguments: code
        // first, then ID.
        const PKestoPOSItem record{code, 1, 1.0, 1.0, description, 0, reason};
        QCOMPARE(AddItem(record), 0);
    }
    // Freed before the checks, so an item that kept the pointers instead of copies would not pass
    // unnoticed by design of the order of steps.
    OleStrFree(code);
    OleStrFree(description);
    OleStrFree(reason);

    const TKestoPOSItem &item = StagedItem(0);
    QCOMPARE(item.ItemLookupCode, expected);
    QCOMPARE(item.Description, expected);
    QCOMPARE(item.RefundReasonCode, expected);
}

void TestStaging::routinesWriteThroughTheSettleLogger()
{
    const QString sLog = fDir.filePath(QStringLiteral("VYNLib.log"));
    // German writes a decimal comma, which shows that logged numbers follow the default locale:
    // 4.5 becomes "4,5" and -1234.25 becomes "-1234,25", without a thousands separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        auto Logger = std::make_unique<TwejAppDebugger>(QStringLiteral("VYNLib"), sLog, true);
        SetSettleLogger(Logger.get());
        StoreLastErrorText(QStringLiteral("Caf\u00e9 \u2603 ") + QString(300, u'z'));
        TKestoTransactionRecord record;
        record.ExchangeID = 12;
        // The largest 32-bit unsigned value, which would be logged as -1 if it were treated as
        // signed.
        record.TransactionType = 4294967295u;
        record.ReferenceNumber = QStringLiteral("Web Order #12");
        record.ShippingCharge = 4.5;
        record.AmountTendered = -1234.25;
        LogTransactionDetails(record);
        // The library is handed a plain pointer, so it has to let go before the logger is
        // destroyed. The log is read after that.
        SetSettleLogger(nullptr);
        Logger.reset();
    }
    QLocale::setDefault(QLocale::c());
    LogToDebugger(QStringLiteral("not written: no logger"), 0);

    // "Café", a space, the question mark and another space make 7 characters; 248 of the 300 z's
    // fill the text up to 255.
    const QString cut = QStringLiteral("Caf\u00e9 ? ") + QString(248, u'z');
    QCOMPARE(LibraryState().LastErrorMessage, cut);
    const QStringList expected = {
        QStringLiteral("ERROR: ") + cut,
        QStringLiteral("Transaction Details:"),
        QStringLiteral("  --> ID: 12"),
        QStringLiteral("  --> TransactionType: 4294967295"),
        QStringLiteral("  --> ReferenceNumber: Web Order #12"),
        QStringLiteral("  --> ShippingCharge: 4,5"),
        QStringLiteral("  --> AmountTendered: -1234,25"),
    };
    const QStringList logged = LoggedMessages(sLog);
    // Other lines may come before the error. From there on the seven expected lines must follow
    // each other without a gap.
    const qsizetype first = logged.indexOf(expected.first());
    QVERIFY2(first >= 0, qPrintable(logged.join(u'\n')));
    QCOMPARE(logged.mid(first, expected.size()), expected);
    QVERIFY(!logged.contains(QStringLiteral("not written: no logger")));
}

QTEST_GUILESS_MAIN(TestStaging)
#include "tst_staging.moc"

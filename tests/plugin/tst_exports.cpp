// The exports as a host sees them: the built library loaded with dlopen, fresh for every test. The
// program is a console application, so nothing here gets as far as a window or the database.

#include "tests/plugin/loadedlibrary.h"

#include <QtTest>

#include <optional>

namespace {

const QString kConnection = QStringLiteral("Provider=SQLite;Data Source=/nonexistent/rms.db");
const QString kNoItems = QStringLiteral("No items? Did you forget to specify them?");
const QString kConfigureFirst = QStringLiteral("You must call ConfigureTransaction before you can call AddItem");

// The remaining fields are zero or null. The reference is freed on return, so later calls work
// only if the library copied it. A failed QVERIFY leaves just this helper, and the calling test
// goes on.
void Configure(TLoadedLibrary &lib, const QString &sReference)
{
    THostOleStr reference(sReference);
    PKestoTransactionRecord record{};
    record.ReferenceNumber = reference.get();
    QVERIFY(lib.ConfigureTransaction(record) == 1);
}

// Returns what the library returns: the item's index within the transaction, counted from 0, or -1
// when it was refused.
int32_t AddSimpleItem(TLoadedLibrary &lib, const QString &sCode)
{
    THostOleStr code(sCode);
    PKestoPOSItem item{};
    item.ItemLookupCode = code.get();
    item.ID = 1;
    item.QuantityPurchased = 1;
    item.Price = 9.99;
    return lib.AddItem(item);
}

} // namespace

// Each test loads its own library and so starts without a connection string, transaction or error.
// The two _data() slots supply the rows for the tests of the same name.
class TestExports : public QObject {
    Q_OBJECT

private slots:
    void lastErrorIsUnknownThenSticky();
    void itemIndicesRestartWithEachTransaction();
    void recordReadBack_data();
    void recordReadBack();
    void settleChecks_data();
    void settleChecks();
    void nullArgumentsAreSafe();
};

void TestExports::lastErrorIsUnknownThenSticky()
{
    TLoadedLibrary lib;
    QVERIFY2(lib.IsLoaded(), qPrintable(lib.LoadError()));
    // The text given while no call has failed yet.
    QCOMPARE(lib.LastError(), QStringLiteral("Unknown Error"));

    QCOMPARE(AddSimpleItem(lib, QStringLiteral("A")), -1);
    QCOMPARE(lib.LastError(), kConfigureFirst);
    THostOleStr code(QStringLiteral("B"));
    // The second way of adding an item is refused in the same way before a transaction is
    // configured.
    QCOMPARE(lib.AddItemExV1(2, code.get(), nullptr, 1.0, 1.0, 1, nullptr), -1);

    Configure(lib, QStringLiteral("Order #1"));
    // This call succeeds, yet the message read below is still the earlier one: success does not
    // clear the last error.
    QCOMPARE(AddSimpleItem(lib, QStringLiteral("A")), 0);
    // A string the caller already holds in its variable is released and replaced.
    OleStr message = OleStrAlloc(u"caller's own text", 17);
    // The return value is the very pointer passed in, not a second string to free.
    QCOMPARE(lib.GetLastError(&message), &message);
    QCOMPARE(FromOleStr(message), kConfigureFirst);
    OleStrFree(message);
}

void TestExports::itemIndicesRestartWithEachTransaction()
{
    TLoadedLibrary lib;
    QVERIFY2(lib.IsLoaded(), qPrintable(lib.LoadError()));
    // Needed for the SettleV2 call below, since a missing connection string would be reported
    // before the missing items.
    lib.SetConnection(kConnection);
    Configure(lib, QStringLiteral("Order #1"));
    QCOMPARE(AddSimpleItem(lib, QStringLiteral("A")), 0);
    QCOMPARE(AddSimpleItem(lib, QStringLiteral("B")), 1);
    QCOMPARE(AddSimpleItem(lib, QStringLiteral("C")), 2);

    Configure(lib, QStringLiteral("Order #2"));
    // The three items of the first order are gone once the second is configured, so the settle
    // finds none and the next item gets index 0 again.
    QCOMPARE(lib.SettleV2(nullptr, 0, nullptr), -1);
    QCOMPARE(lib.LastError(), kNoItems);
    QCOMPARE(AddSimpleItem(lib, QStringLiteral("D")), 0);
}

void TestExports::recordReadBack_data()
{
    QTest::addColumn<bool>("bExtended");
    QTest::addColumn<QString>("sXML");
    QTest::addColumn<QString>("sReference");
    // The snowman does not fit in Latin-1, so a narrowing conversion would show. The reference is
    // 15 + 300 = 315 characters long, past the 255 that the check for "Order #" looks at, and must
    // still come back whole.
    QTest::newRow("ConfigureTransaction") << false << QStringLiteral("<Order note=\"caf\u00e9 \u2603\"/>")
                                          << QStringLiteral("Web Order #1001") + QString(300, u'x');
    QTest::newRow("ConfigureTransactionExV1") << true << QStringLiteral("<Order>\r\n</Order>")
                                              << QStringLiteral("Order #7 O'Brien");
    // Both QStrings are null, so the library is handed null pointers rather than strings of length
    // zero.
    QTest::newRow("empty strings") << false << QString() << QString();
}

void TestExports::recordReadBack()
{
    QFETCH(bool, bExtended);
    QFETCH(QString, sXML);
    QFETCH(QString, sReference);
    TLoadedLibrary lib;
    QVERIFY2(lib.IsLoaded(), qPrintable(lib.LoadError()));

    {
        // The library must keep copies: the host frees its strings right after the call.
        THostOleStr xml(sXML);
        THostOleStr reference(sReference);
        if (bExtended) {
            // The type has its top bit set and would read as -16 if taken as signed; the negative
            // amount likewise shows that the sign is kept.
            lib.ConfigureTransactionExV1(42, xml.get(), 4.75, reference.get(), 0xFFFFFFF0u, -12.5);
        } else {
            const PKestoTransactionRecord staged{42, xml.get(), 4.75, reference.get(), 0xFFFFFFF0u, -12.5};
            QCOMPARE(lib.ConfigureTransaction(staged), Bool(1));
        }
    }

    PKestoTransactionRecord record{};
    // The record goes in with strings already in it, to show that the call puts its own in their
    // place.
    record.XML = OleStrAlloc(u"old", 3);
    record.ReferenceNumber = OleStrAlloc(u"old", 3);
    QCOMPARE(lib.GetTransactionRecord(&record), &record);
    QCOMPARE(record.ExchangeID, 42);
    QCOMPARE(FromOleStr(record.XML), sXML);
    QCOMPARE(record.ShippingCharge, 4.75);
    QCOMPARE(FromOleStr(record.ReferenceNumber), sReference);
    QCOMPARE(record.TransactionType, 0xFFFFFFF0u);
    QCOMPARE(record.AmountTendered, -12.5);

    // Every read-back is a fresh copy the caller owns.
    PKestoTransactionRecord second{};
    lib.GetTransactionRecord(&second);
    // Skipped for the empty row, where both pointers may be null and therefore equal.
    if (!sXML.isEmpty())
        QVERIFY(second.XML != record.XML);
    QCOMPARE(FromOleStr(second.XML), sXML);
    // Both records are freed in full, which would free the same memory twice if they shared a
    // string.
    for (PKestoTransactionRecord *r : {&record, &second}) {
        OleStrFree(r->XML);
        OleStrFree(r->ReferenceNumber);
    }
}

void TestExports::settleChecks_data()
{
    QTest::addColumn<std::optional<QString>>("sConnection"); // none: SetConnectionString is not called
    QTest::addColumn<bool>("bConfigure");
    QTest::addColumn<int>("iItems");
    QTest::addColumn<QString>("sReference");
    QTest::addColumn<QString>("sExport");
    QTest::addColumn<QString>("sError");
    QTest::addColumn<double>("dResult"); // Settle: the success Boolean; SettleV2: its result; Lookup: the amount

    const QString order = QStringLiteral("Order #1001");
    const QString connectFirst = QStringLiteral("Set connection string first!");
    const QString notWebOrder = QStringLiteral("Not a WebOrder");
    // This test program has no widget application: past the checks, a settle cannot show its windows.
    const QString noWindows = QStringLiteral("The host's application object cannot show windows, so no settle operation can run");
    const QString padding(248, u'x');

    // The rows follow the order of the checks: connection string, items, reference, then windows.
    // A row for a later check must satisfy the earlier ones, or it gets the wrong message.
    QTest::newRow("Settle without a connection string") << std::optional<QString>() << true << 1 << order << "Settle" << connectFirst << 0.0;
    QTest::newRow("SettleV2 with blanks and control characters") << std::optional<QString>(QStringLiteral(" \t\r\n ")) << true << 1 << order << "SettleV2" << connectFirst << -1.0;
    QTest::newRow("Lookup without a connection string") << std::optional<QString>() << true << 1 << order << "Lookup" << connectFirst << -1.0;
    // Items are missing here as well, so the message shows which check comes first.
    QTest::newRow("blank connection is checked before items") << std::optional<QString>(QStringLiteral(" ")) << false << 0 << QString() << "SettleV2" << connectFirst << -1.0;
    QTest::newRow("Settle before any ConfigureTransaction") << std::optional<QString>(kConnection) << false << 0 << QString() << "Settle" << kNoItems << 0.0;
    QTest::newRow("SettleV2 with no items") << std::optional<QString>(kConnection) << true << 0 << order << "SettleV2" << kNoItems << -1.0;
    QTest::newRow("Lookup with no items") << std::optional<QString>(kConnection) << true << 0 << order << "Lookup" << kNoItems << -1.0;
    // Lookup tells this case apart with -2, while its other failures give -1. SettleV2 gives -1
    // for this one too.
    QTest::newRow("Lookup of a reference without Order #") << std::optional<QString>(kConnection) << true << 2 << QStringLiteral("Invoice 17") << "Lookup" << notWebOrder << -2.0;
    QTest::newRow("SettleV2 of a reference without Order #") << std::optional<QString>(kConnection) << true << 1 << QStringLiteral("Invoice 17") << "SettleV2" << notWebOrder << -1.0;
    QTest::newRow("Order # in lower case") << std::optional<QString>(kConnection) << true << 1 << QStringLiteral("order #17") << "Lookup" << notWebOrder << -2.0;
    // 248 + 2 characters come first, so "Order #" would take places 251 to 257 and only "Order" is
    // left within the first 255.
    QTest::newRow("Order # cut off at 255 characters") << std::optional<QString>(kConnection) << true << 1 << padding + QStringLiteral("xxOrder #17") << "Lookup" << notWebOrder << -2.0;
    // Without the two extra characters "Order #" takes places 249 to 255 and just fits. The
    // reference passes, and the call goes on to the next obstacle, the windows.
    QTest::newRow("Order # ending at the 255th character") << std::optional<QString>(kConnection) << true << 1 << padding + QStringLiteral("Order #17") << "Lookup" << noWindows << -1.0;
    QTest::newRow("Settle past the checks in a console host") << std::optional<QString>(kConnection) << true << 1 << order << "Settle" << noWindows << 0.0;
    QTest::newRow("SettleV2 past the checks in a console host") << std::optional<QString>(kConnection) << true << 3 << order << "SettleV2" << noWindows << -1.0;
}

void TestExports::settleChecks()
{
    QFETCH(std::optional<QString>, sConnection);
    QFETCH(bool, bConfigure);
    QFETCH(int, iItems);
    QFETCH(QString, sReference);
    QFETCH(QString, sExport);
    QFETCH(QString, sError);
    QFETCH(double, dResult);

    TLoadedLibrary lib;
    QVERIFY2(lib.IsLoaded(), qPrintable(lib.LoadError()));
    // An absent value skips the call, which is a different case from passing a blank string.
    if (sConnection)
        lib.SetConnection(*sConnection);
    if (bConfigure)
        Configure(lib, sReference);
    // The index must match the loop counter, so a refused or misnumbered item fails here and not
    // later as a puzzling settle error.
    for (int i = 0; i < iItems; ++i)
        QCOMPARE(AddSimpleItem(lib, QString::number(i)), i);

    THostOleStr operation(QStringLiteral("capture"));
    if (sExport == QLatin1String("Settle")) {
        Bool bSuccess = 1; // the library clears it at entry
        lib.Settle(operation.get(), 1, nullptr, &bSuccess);
        QCOMPARE(double(bSuccess), dResult);
    } else if (sExport == QLatin1String("SettleV2")) {
        QCOMPARE(double(lib.SettleV2(operation.get(), 0, nullptr)), dResult);
    } else {
        QCOMPARE(lib.LookupTax(), dResult);
    }
    QCOMPARE(lib.LastError(), sError);
}

void TestExports::nullArgumentsAreSafe()
{
    TLoadedLibrary lib;
    QVERIFY2(lib.IsLoaded(), qPrintable(lib.LoadError()));
    QCOMPARE(lib.GetTransactionRecord(nullptr), nullptr);
    QCOMPARE(lib.GetLastError(nullptr), nullptr);
    lib.SetConnectionString(nullptr);
    // Even the pointer for the success flag is null, so the outcome can be seen only through
    // LastError(). The null connection string set above counts as none.
    lib.Settle(nullptr, 0, nullptr, nullptr);
    QCOMPARE(lib.LastError(), QStringLiteral("Set connection string first!"));
    QCOMPARE(lib.Lookup(nullptr), -1.0);
}

// Creates a QCoreApplication and no widget application. The rows that expect the noWindows message
// depend on this.
QTEST_GUILESS_MAIN(TestExports)
#include "tst_exports.moc"

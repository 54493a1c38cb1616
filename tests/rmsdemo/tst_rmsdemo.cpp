/*
 * Runs the rmsdemo executable as a child process and checks its exit code, its messages and the
 * SQLite database it writes. initTestCase creates one database with an IV and opens the connection
 * that the table, order, decryption and pick list tests read from, so it has to succeed before
 * they run. The tests for a missing IV, bad arguments, --force and --help start the program again
 * and keep their own files in the same temporary directory. Encrypted fields are decrypted by the
 * openssl command line tool, which must therefore be found on the PATH.
 */
#include "platform/db/adodb.h"
#include "platform/db/sqldialect.h"

#include <QDomDocument>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Exactly 16 characters, one AES block: CBC needs an IV of that size and rmsdemo refuses any other
// length.
const QString IV = QStringLiteral("Tr3val1se-IV-16!");
const QString StoreUrl = QStringLiteral("https://127.0.0.1:40443/payments/capture");
const QString Domain = QStringLiteral("shop.example.test");

struct TRun {
    // -1 stands for a run that could not start, timed out or crashed, so it never equals the 0 the
    // success tests expect.
    int iExitCode;
    QString sOut;
    QString sErr;
};

TRun RunRmsdemo(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(RMSDEMO_EXE), args);
    // Also false when the executable could not be started. After a timeout the QProcess destructor
    // kills the child, so it does not outlive the test.
    if (!process.waitForFinished(30000))
        return {-1, QString(), QStringLiteral("rmsdemo did not finish")};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Decrypts a segment with the openssl command line, independent of the code that encrypted it.
QByteArray OpensslDecrypt(const QString &sReference, const QString &sSegment)
{
    // The key is the reference up to its first '-', filled with zero bytes to the 24 that AES-192
    // takes: a 17-character prefix gets 7 of them. The prefix must not exceed 24 characters;
    // ordersFoundByReference checks that for each order.
    QByteArray key = sReference.section(u'-', 0, 0).toLatin1();
    key.append(QByteArray(24 - key.size(), '\0'));
    QProcess openssl;
    // With -nopad openssl neither checks nor removes padding, so the plain text comes back in
    // whole blocks with its fill bytes. -a -A reads the input as base64 on a single line.
    openssl.start(QStringLiteral("openssl"), {"enc", "-d", "-aes-192-cbc", "-nopad", "-K", QString::fromLatin1(key.toHex()), "-iv",
                                             QString::fromLatin1(IV.toLatin1().toHex()), "-a", "-A"});
    // Drops the first 10 characters without looking at them, so sSegment has to begin with the
    // prefix.
    openssl.write(sSegment.mid(QStringLiteral("ENCRYPTED:").size()).toLatin1() + '\n');
    // End of input is what lets openssl finish; with the channel left open the wait below would
    // run into its timeout.
    openssl.closeWriteChannel();
    // The failure is returned as if it were plain text, so the caller's comparison fails and shows
    // what openssl reported.
    if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0)
        return "openssl failed: " + openssl.readAllStandardError();
    return openssl.readAllStandardOutput();
}

QByteArray WithoutTrailingZeros(QByteArray bytes)
{
    // Removes the fill left by -nopad, however long it is. A five-byte value such as 09/30 needs
    // at least 11 zero bytes to complete its block. Nothing real is lost, because the values
    // compared here are text and do not end in a zero byte.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return bytes;
}

} // namespace

class TestRmsdemo : public QObject {
    Q_OBJECT

private:
    QTemporaryDir fDir;
    QString fDbFile;
    // Null until initTestCase creates it; owned by this object as its QObject parent.
    TADOConnection *fConnection = nullptr;

    QString ConnectionString(const QString &sFile) const { return "Provider=SQLite;Data Source=" + sFile; }

    // The single Exchange row of a reference, looked up the way the settle driver does.
    QDomDocument OrderDocument(int iExchangeID, QString *psReference = nullptr)
    {
        TADODataSet dataSet;
        dataSet.SetConnection(fConnection);
        dataSet.SetCommandText(QStringLiteral("SELECT ID,Data,Comment FROM Exchange WHERE ID=%1").arg(iExchangeID));
        dataSet.Open();
        // No row or several rows give an empty document and leave psReference untouched. Its
        // elements and attributes then read as empty, so a caller's comparison with expected text
        // fails instead of crashing.
        if (dataSet.RecordCount() != 1)
            return QDomDocument();
        if (psReference)
            *psReference = dataSet.FieldByName("Comment").AsString();
        QDomDocument document;
        document.setContent(dataSet.FieldByName("Data").AsString());
        return document;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fDir.isValid());
        fDbFile = fDir.filePath("rms.db");
        const TRun run = RunRmsdemo({"--out", fDbFile, "--iv", IV, "--store-url", StoreUrl, "--domain", Domain});
        // On failure the test log shows what rmsdemo itself wrote to stderr.
        QVERIFY2(run.iExitCode == 0, qPrintable(run.sErr));
        fConnection = new TADOConnection(this);
        fConnection->SetConnectionString(ConnectionString(fDbFile));
        fConnection->SetLoginPrompt(false);
        fConnection->Open();
    }

    void tablesExist()
    {
        for (const char *table : {"Exchange", "Trevalise_WebOrder", "Trevalise_WebOrderDetail", "Item", "Store", "Configuration",
                                  "marlowen_pamtable", "trevalise_vynsettings"})
            QVERIFY2(DialectOf(*fConnection).UserTableExists(*fConnection, table), table);
        // The shared database is made without --pos-flavour. FileStorage belongs to the POSV3 run,
        // where withoutIvTheEncryptedOrderIsLeftOut expects it to exist.
        QVERIFY(!DialectOf(*fConnection).UserTableExists(*fConnection, "AR_ReasonCode"));
        QVERIFY(!DialectOf(*fConnection).UserTableExists(*fConnection, "FileStorage"));
    }

    // Every order is found by its reference exactly once, and its key prefix fits AES-192.
    void ordersFoundByReference()
    {
        TADODataSet all;
        all.SetConnection(fConnection);
        all.SetCommandText("SELECT ID, Comment FROM Exchange ORDER BY ID");
        all.Open();
        // Six because an IV was given; without one the encrypted order is missing and five remain.
        QCOMPARE(all.RecordCount(), 6);
        for (all.First(); !all.Eof(); all.Next()) {
            const QString sReference = all.FieldByName("Comment").AsString();
            QVERIFY(sReference.contains("Order #"));
            const int iPrefix = static_cast<int>(sReference.section(u'-', 0, 0).size());
            // 17 to 24 characters are the lengths that need a 24-byte key: 16 or fewer would
            // already fit AES-128, and more than 24 would not fit AES-192.
            QVERIFY2(iPrefix >= 17 && iPrefix <= 24, qPrintable(sReference));
            TADODataSet byReference;
            byReference.SetConnection(fConnection);
            byReference.SetCommandText("SELECT ID,Data,Comment FROM Exchange WHERE Comment='" + sReference + "'");
            byReference.Open();
            QCOMPARE(byReference.RecordCount(), 1);
            // The count shows that the reference is unique, the equal ID that it leads back to the
            // same row.
            QCOMPARE(byReference.FieldByName("ID").AsInteger(), all.FieldByName("ID").AsInteger());
        }
    }

    void orderDocuments()
    {
        const QDomElement order = OrderDocument(1001).documentElement();
        QCOMPARE(order.tagName(), QString("Order"));
        QCOMPARE(order.attribute("domain"), Domain);
        const QDomElement option = order.firstChildElement("Options").firstChildElement();
        QCOMPARE(option.attribute("name"), QString("taxmodule"));
        QCOMPARE(option.text(), QString("QELByProvider"));
        bool bShipping = false;
        // Lines of other types may come in any number and order; one SHIPPING line is enough.
        for (QDomElement line = order.firstChildElement("Total").firstChildElement("Line"); !line.isNull(); line = line.nextSiblingElement("Line"))
            bShipping |= line.attribute("type") == "SHIPPING";
        QVERIFY(bShipping);

        QDomDocument settlement;
        // TransactionData carries a second XML document as escaped text. text() undoes the
        // escaping, and the result needs a parse of its own.
        QVERIFY(settlement.setContent(order.firstChildElement("TransactionData").text()));
        QCOMPARE(settlement.documentElement().firstChildElement("apiurl").text(), StoreUrl);
        QVERIFY(!settlement.documentElement().firstChildElement("ordertotal").isNull());

        QCOMPARE(OrderDocument(1002).documentElement().firstChildElement("Options").firstChildElement().text(), QString("QELStandard"));
        // A purged order keeps the element but holds this plain word in place of the settlement
        // XML.
        QCOMPARE(OrderDocument(1005).documentElement().firstChildElement("TransactionData").text(), QString("purged"));
    }

    // The two cards pair with their own settlement data, and nothing asks for tax in dual-tender mode.
    void twoCardOrder()
    {
        const QDomElement order = OrderDocument(1004).documentElement();
        QStringList cardFilters;
        QStringList settlementFilters;
        for (QDomElement card = order.firstChildElement("CreditCard"); !card.isNull(); card = card.nextSiblingElement("CreditCard"))
            cardFilters << card.attribute("itemfiltervalue");
        for (QDomElement data = order.firstChildElement("TransactionData"); !data.isNull(); data = data.nextSiblingElement("TransactionData"))
            settlementFilters << data.attribute("itemfiltervalue");
        // Document order counts: the first card has filter 1, the second 0. Equal lists mean that
        // the nth TransactionData belongs to the nth card.
        QCOMPARE(cardFilters, QStringList({"1", "0"}));
        QCOMPARE(settlementFilters, cardFilters);
        QVERIFY(order.firstChildElement("Options").firstChildElement().text() != "QELByProvider");
    }

    void encryptedSegmentsDecryptWithOpenssl()
    {
        QString sReference;
        // The reference is fetched along with the document because the key is derived from it.
        const QDomElement order = OrderDocument(1003, &sReference).documentElement();
        const QDomElement card = order.firstChildElement("CreditCard");
        QVERIFY(card.text().startsWith("ENCRYPTED:"));
        QCOMPARE(WithoutTrailingZeros(OpensslDecrypt(sReference, card.text())), QByteArray("4000056655665556"));
        // The expiry date is a segment of its own, decrypted from the same key and IV and not as a
        // continuation of the card number.
        QCOMPARE(WithoutTrailingZeros(OpensslDecrypt(sReference, card.attribute("expiration"))), QByteArray("09/30"));
        QCOMPARE(card.attribute("cclastdigits"), QString("5556"));

        const QString sSegment = order.firstChildElement("TransactionData").text();
        QVERIFY(sSegment.startsWith("ENCRYPTED:"));
        const QByteArray plain = OpensslDecrypt(sReference, sSegment);
        QCOMPARE(plain.size() % 16, 0);
        QDomDocument settlement;
        // The fill has to go before parsing, since a zero byte is not a legal XML character.
        QVERIFY2(settlement.setContent(WithoutTrailingZeros(plain)), plain.constData());
        QCOMPARE(settlement.documentElement().firstChildElement("apiurl").text(), StoreUrl);
    }

    void pickListQueries()
    {
        TADODataSet items;
        items.SetConnection(fConnection);
        // The LEFT JOINs keep order lines that match no item, and COALESCE shows those as '?',
        // which is the third line expected below. A second marlowen_pamtable row for one item
        // would list its order line twice and fail the comparison.
        items.SetCommandText("SELECT COALESCE(ItemLookupCode, '?') as ItemLookupCode, BinLocation, Trevalise_WebOrderDetail.*  FROM "
                             "Trevalise_WebOrderDetail  LEFT JOIN item ON Trevalise_WebOrderDetail.ItemID=item.id  LEFT JOIN marlowen_pamtable "
                             "ON marlowen_pamtable.ItemID=Item.ID  WHERE weborderid=1001");
        items.Open();
        QStringList codes;
        for (items.First(); !items.Eof(); items.Next())
            codes << items.FieldByName("ItemLookupCode").AsString() + ":" + items.FieldByName("Quantity").AsString();
        QCOMPARE(codes, QStringList({"TEA-EB-250:2", "MUG-STN-WHT:1", "?:1"}));

        TADODataSet header;
        header.SetConnection(fConnection);
        header.SetCommandText("SELECT * FROM Exchange  INNER JOIN Trevalise_WebOrder ON Exchange.ID=Trevalise_WebOrder.WebOrderID WHERE Exchange.ID=1001");
        header.Open();
        QCOMPARE(header.RecordCount(), 1);
        QVERIFY(header.FieldByName("Comment").AsString().contains("Order #1001"));
        QVERIFY(!header.FieldByName("WebOrderFullName").AsString().isEmpty());
        // Only the column has to exist; its value may be empty. The same goes for the store
        // columns below.
        QVERIFY(header.FindField("MarketPlaceOrderNumber").has_value());

        TADODataSet store;
        store.SetConnection(fConnection);
        store.SetCommandText("SELECT * From Configuration");
        store.Open();
        for (const char *column : {"StoreName", "StoreAddress1", "StoreAddress2", "StoreCity", "StoreState", "StoreZip", "StorePhone", "StoreCountry"})
            QVERIFY2(store.FindField(column).has_value(), column);

        TADODataSet setting;
        setting.SetConnection(fConnection);
        // The brackets quote the column names, as KEY is a keyword in SQLite.
        setting.SetCommandText("SELECT [value] FROM trevalise_vynsettings WHERE [key]='PackingListDisplayStorePhone'");
        setting.Open();
        QCOMPARE(setting.RecordCount(), 1);
        QCOMPARE(setting.FieldByName("value").AsString(), QString("1"));
    }

    void withoutIvTheEncryptedOrderIsLeftOut()
    {
        const QString sFile = fDir.filePath("noiv.db");
        const TRun run = RunRmsdemo({"--out", sFile, "--pos-flavour", "POSV3"});
        // A missing IV is no error: the program succeeds, reports the omission on stderr and
        // writes the other five orders.
        QCOMPARE(run.iExitCode, 0);
        QVERIFY(run.sErr.contains("encrypted sample order was left out"));
        TADOConnection connection;
        connection.SetConnectionString(ConnectionString(sFile));
        // Declared after the connection, so it is destroyed before the connection it points to.
        TADODataSet dataSet;
        dataSet.SetConnection(&connection);
        dataSet.SetCommandText("SELECT Data FROM Exchange");
        dataSet.Open();
        QCOMPARE(dataSet.RecordCount(), 5);
        for (; !dataSet.Eof(); dataSet.Next())
            QVERIFY(!dataSet.FieldByName("Data").AsString().contains("ENCRYPTED:"));
        QVERIFY(DialectOf(connection).UserTableExists(connection, "FileStorage"));
    }

    void badArguments_data()
    {
        // Qt Test calls badArguments once for each row. Column names and types must match its
        // QFETCH lines, and the @ words are placeholders that it replaces with paths in the
        // temporary directory.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short iv") << QStringList{"--out", "@new", "--iv", "tooshort"} << "--iv must be exactly 16 characters";
        QTest::newRow("unknown option") << QStringList{"--out", "@new", "--colour"} << "unknown argument \"--colour\"";
        QTest::newRow("no out") << QStringList{"--iv", IV} << "--out FILE is required";
        QTest::newRow("missing value") << QStringList{"--out"} << "option --out needs a value";
        QTest::newRow("bad url") << QStringList{"--out", "@new", "--store-url", "ftp://x/y"} << "is not an http(s) URL";
        QTest::newRow("bad flavour") << QStringList{"--out", "@new", "--pos-flavour", "XYZ"} << "Unknown POS flavour \"XYZ\"";
        QTest::newRow("existing file") << QStringList{"--out", "@existing"} << "already exists (use --force to replace it)";
        QTest::newRow("missing folder") << QStringList{"--out", "@nofolder"} << "does not exist";
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        // Written afresh for each row, so every bad call, not just the "existing file" one, is
        // shown to leave it alone.
        const QString sExisting = fDir.filePath("existing.db");
        QFile existing(sExisting);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep me");
        existing.close();
        args.replaceInStrings("@new", fDir.filePath("new.db"));
        args.replaceInStrings("@existing", sExisting);
        args.replaceInStrings("@nofolder", fDir.filePath("no/such/folder/x.db"));

        const TRun run = RunRmsdemo(args);
        QVERIFY(run.iExitCode != 0);
        // The prefix with its colon proves that rmsdemo itself refused: the text RunRmsdemo
        // returns for a timeout, "rmsdemo did not finish", does not match it.
        QVERIFY2(run.sErr.startsWith("rmsdemo: ") && run.sErr.contains(expected), qPrintable(run.sErr));
        // Exactly one line, so a usage text printed after the message would fail.
        QCOMPARE(run.sErr.count(u'\n'), 1);
        // Holds only while no other test creates new.db in the shared directory.
        QVERIFY(!QFile::exists(fDir.filePath("new.db")));
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("keep me"));
        // Looks for temporary files that a refused run may have left beside its target.
        const QStringList leftovers = QDir(fDir.path()).entryList({"*.tmp-*"});
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(", ")));
    }

    void forceReplaces()
    {
        const QString sFile = fDir.filePath("replace.db");
        QFile file(sFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Not a SQLite database, so finding the Exchange table afterwards shows that the old
        // content was replaced.
        file.write("old");
        file.close();
        QCOMPARE(RunRmsdemo({"--out", sFile, "--force"}).iExitCode, 0);
        TADOConnection connection;
        connection.SetConnectionString(ConnectionString(sFile));
        connection.Open();
        QVERIFY(DialectOf(connection).UserTableExists(connection, "Exchange"));
    }

    void help()
    {
        // Help works without --out, which other runs require, and goes to stdout rather than
        // stderr.
        const TRun run = RunRmsdemo({"--help"});
        QCOMPARE(run.iExitCode, 0);
        QVERIFY(run.sOut.contains("--store-url"));
    }
};

// Runs without a GUI application object. The .moc include below is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestRmsdemo)
#include "tst_rmsdemo.moc"

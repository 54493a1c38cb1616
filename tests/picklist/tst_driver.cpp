/*
 * Exercises the driver form, the argument parser and the program's entry function inside the test
 * process. Before each test, init drops the previous form and builds a new fixture; tests that
 * need an open database then get a connected form from Form, while others construct their own on
 * the stack. Tests that meet modal windows queue the answers in a TModalScript before the call
 * that opens the windows, because that call does not return until they close. The report tests
 * step a connection through DoOpen, DoGetCols and DoGetRow and compare whole rows as text.
 * RunDriverTests hands the class to Qt Test.
 */
#include "picklist/form_a4picklist.h"
#include "picklist/slipwise_options.h"
#include "picklist/slipwise_run.h"
#include "dbsetup/form_wizard_dbconfig.h"
#include "picklistfixture.h"
#include "tests/report/reporttestutil.h"

#include <QCheckBox>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <QtTest>

#include <optional>
#include <cstdio>
#include <unistd.h>

// The driver form in-process: address formatting, settings, template folder, command line, and
// the rows its two report connections deliver.
class TestDriver : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Qt Test pairs a slot with its table by name: the slot ending in _data fills the rows, and
    // the slot without the suffix runs once for each row. Rename both together, or the test runs
    // without its data.
    void formatAddress_data();
    void formatAddress();
    void settingBool_data();
    void settingBool();
    void settingKeyMatchedExactly();
    void reportDirectory_data();
    void reportDirectory();
    void parsesArguments_data();
    void parsesArguments();
    void orderRowValues();
    void referenceNumber_data();
    void referenceNumber();
    void itemRows();
    void interactiveRunShowsOutputOptionsThenPreview();
    void missingTemplateShowsMessageBox();
    void interactiveBulkIsOneJob();
    void badOrderArgumentsAreReported_data();
    void badOrderArgumentsAreReported();
    void templateFaultsNameTheFile_data();
    void templateFaultsNameTheFile();
    void orderNumbersText_data();
    void orderNumbersText();
    void wizardCancelEndsTheRun_data();
    void wizardCancelEndsTheRun();

private:
    // The form belongs to fForm; the pointer returned is good until the next call of Form or init,
    // which destroy it.
    TfrmA4PickList *Form(const TFixtureOptions &options = {});
    void OpenOrderQueries(TfrmA4PickList *form, int iOrder);
    QStringList RowTexts(TRvCustomConnection *connection, const QList<TRvFieldValue> &row) const;

    // Members are destroyed in reverse order of declaration, so the form goes before the fixture
    // whose database it has open. Keep fForm below fFixture.
    std::unique_ptr<TPicklistFixture> fFixture;
    std::unique_ptr<TfrmA4PickList> fForm;
};

// Qt Test calls this before each test function and again before each data row, so a hive, template
// or setting written for one row is not there for the next.
void TestDriver::init()
{
    // The form goes first because its connection may still be open on a database made by the
    // fixture that the next line destroys.
    fForm.reset();
    fFixture = std::make_unique<TPicklistFixture>();
    fFixture->ApplyToThisProcess();
}

TfrmA4PickList *TestDriver::Form(const TFixtureOptions &options)
{
    // The connection string goes straight to the form here, so tests built on Form need no user
    // hive. Tests that call printA4Picklist write the string to the hive instead and let the form
    // find it.
    const QString sConnection = fFixture->CreateDatabase(options);
    fForm = std::make_unique<TfrmA4PickList>();
    fForm->KestoDBConnection1->SetConnectionString(sConnection);
    fForm->KestoDBConnection1->Open();
    return fForm.get();
}

// The order and store queries as printA4Picklist prepares them (RMSSO flavour).
void TestDriver::OpenOrderQueries(TfrmA4PickList *form, int iOrder)
{
    // Both queries are left open for RvOrderVars, which builds its row from them. A number without
    // an order, such as 555, still opens the query but gives it no rows; referenceNumber relies on
    // that.
    form->qryPickListOrder->SetCommandText(QStringLiteral("SELECT * FROM Exchange INNER JOIN Trevalise_WebOrder ON "
                                                          "Exchange.ID=Trevalise_WebOrder.WebOrderID WHERE Exchange.ID=%1").arg(iOrder));
    form->qryPickListStore->SetCommandText(QStringLiteral("SELECT * From Configuration"));
    form->qryPickListOrder->Open();
    form->qryPickListStore->Open();
}

// "native" or "native=formatted" per value, to compare a whole row at once.
QStringList TestDriver::RowTexts(TRvCustomConnection *connection, const QList<TRvFieldValue> &row) const
{
    // Each text is the column name, a colon, the native value and, when there is a formatted
    // value, an equals sign and that value. OrderDate:OrderDate1=OrderDate has one,
    // ReprintMark:ReprintMark has none. Columns().value(i) returns a default column past the end,
    // so a row longer than its columns shows up as a difference instead of reading out of range.
    QStringList texts;
    for (int i = 0; i < row.size(); ++i)
        texts << connection->Columns().value(i).Name + u':' + row[i].Native +
                     (row[i].HasFormatted() ? u'=' + *row[i].Formatted : QString());
    return texts;
}

void TestDriver::formatAddress_data()
{
    QTest::addColumn<QStringList>("parts"); // name, company, line 1, line 2, city, state, zip, country, phone
    QTest::addColumn<QString>("expected");
    // State and zip share one line, and the country ends without a line break: the break between
    // UK and Phone comes with the phone, which also adds one after itself. The next row, without a
    // phone, therefore ends in plain UK.
    QTest::newRow("example") << QStringList{"", "", "1 High St", "", "Leeds", "WY", "LS1 1AA", "UK", "555 0100"}
                             << "1 High St\nLeeds\nWY LS1 1AA\nUK\nPhone: 555 0100\n";
    QTest::newRow("all parts, no phone") << QStringList{"Ann Lee", "Acme Ltd", "1 High St", "Floor 2", "Leeds", "WY", "LS1", "UK", ""}
                                         << "Ann Lee\nAcme Ltd\n1 High St\nFloor 2\nLeeds\nWY LS1\nUK";
    QTest::newRow("one-character parts are empty") << QStringList{"A", "B", "1 High St", "x", "L", "W", "LS1", "U", "5"} << "1 High St\n";
    QTest::newRow("zip without state is left out") << QStringList{"", "", "1 High St", "", "Leeds", "", "LS1 1AA", "UK", ""}
                                                   << "1 High St\nLeeds\nUK";
    // The space between state and zip is written along with the state, so a missing zip leaves WY
    // with a trailing blank.
    QTest::newRow("state without zip") << QStringList{"", "", "", "", "", "WY", "", "", ""} << "WY \n";
    // The leading line break belongs to the phone part, and it stays even when no address line
    // stands before it.
    QTest::newRow("phone only") << QStringList{"", "", "", "", "", "", "", "", "555"} << "\nPhone: 555\n";
    QTest::newRow("nothing") << QStringList{"", "", "", "", "", "", "", "", ""} << "";
}

void TestDriver::formatAddress()
{
    QFETCH(QStringList, parts);
    QFETCH(QString, expected);
    TfrmA4PickList form;
    // Indexing needs nine parts in each data row, in the order given above the table. The form has
    // no connection here: formatting an address does not need the database.
    QCOMPARE(form.FormatAddress(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7], parts[8]), expected);
}

void TestDriver::settingBool_data()
{
    // The optional separates a setting with no row from a row holding an empty text. Both end at
    // the caller's default, but they get there by different ways.
    QTest::addColumn<std::optional<QString>>("value"); // none: no row
    QTest::addColumn<bool>("whenDefaultTrue");
    QTest::addColumn<bool>("whenDefaultFalse");
    QTest::newRow("no row") << std::optional<QString>() << true << false;
    QTest::newRow("1") << std::optional<QString>(QStringLiteral("1")) << true << true;
    QTest::newRow("0") << std::optional<QString>(QStringLiteral("0")) << false << false;
    // A whole number other than 1 means false, unlike the C++ rule that nonzero is true: 2 and -1
    // give false even when the default is true.
    QTest::newRow("2") << std::optional<QString>(QStringLiteral("2")) << false << false;
    QTest::newRow("-1") << std::optional<QString>(QStringLiteral("-1")) << false << false;
    // Text that is no number leaves the decision to the default, so yes reads as true with default
    // true and as false with default false.
    QTest::newRow("yes") << std::optional<QString>(QStringLiteral("yes")) << true << false;
    QTest::newRow("empty") << std::optional<QString>(QStringLiteral("")) << true << false;
}

void TestDriver::settingBool()
{
    QFETCH(std::optional<QString>, value);
    QFETCH(bool, whenDefaultTrue);
    QFETCH(bool, whenDefaultFalse);
    TFixtureOptions options;
    // Without a value no row is added at all, which is the case the first data row tests.
    if (value)
        options.Settings.append({QStringLiteral("SomeFlag"), *value});
    TfrmA4PickList *form = Form(options);
    QCOMPARE(form->GetSettingBool(QStringLiteral("SomeFlag"), true), whenDefaultTrue);
    QCOMPARE(form->GetSettingBool(QStringLiteral("SomeFlag"), false), whenDefaultFalse);
}

void TestDriver::settingKeyMatchedExactly()
{
    TFixtureOptions options;
    // The keys hold quotes, a semicolon and a comment mark, so a lookup that pasted the key into
    // its SQL text would break or match something else. Each has its own value, which shows which
    // row was found.
    options.Settings = {{QStringLiteral("it's"), QStringLiteral("quoted")},
                        {QStringLiteral("a'; DELETE FROM trevalise_vynsettings; --"), QStringLiteral("dashes")},
                        {QStringLiteral("plain"), QStringLiteral("value")}};
    TfrmA4PickList *form = Form(options);
    QCOMPARE(form->GetSetting(QStringLiteral("it's"), QStringLiteral("default")), QStringLiteral("quoted"));
    QCOMPARE(form->GetSetting(QStringLiteral("a'; DELETE FROM trevalise_vynsettings; --"), QStringLiteral("default")), QStringLiteral("dashes"));
    // This is the start of the second key, up to its quote. Getting the default shows that the key
    // is neither cut at the quote nor matched by its beginning.
    QCOMPARE(form->GetSetting(QStringLiteral("a'"), QStringLiteral("default")), QStringLiteral("default"));
    // As SQL text this condition would be true for each row and return some stored value; as a
    // plain key it matches none.
    QCOMPARE(form->GetSetting(QStringLiteral("x' OR '1'='1"), QStringLiteral("default")), QStringLiteral("default"));
    // Asked last on purpose: the value is still there after the lookup whose key spells out a
    // DELETE on the settings table.
    QCOMPARE(form->GetSetting(QStringLiteral("plain"), QStringLiteral("default")), QStringLiteral("value"));
}

void TestDriver::reportDirectory_data()
{
    QTest::addColumn<QString>("posCode");
    QTest::addColumn<bool>("withHive");
    // Labels stand in the table because Qt Test fills it before init makes the row's fixture, so
    // the real folders are not known yet. The test turns them into paths.
    QTest::addColumn<QString>("expected"); // "app", "rms", "pos4" or "default"
    // The hive is present here as well, yet the program's own folder is expected: for this code
    // the registry does not decide.
    QTest::newRow("WEJRMH") << "WEJRMH" << true << "app";
    QTest::newRow("POSV3") << "POSV3" << true << "pos4";
    QTest::newRow("RMSSO") << "RMSSO" << true << "rms";
    // The same code as the row above but without the hive: the folder set at build time takes
    // over.
    QTest::newRow("RMSSO without registry") << "RMSSO" << false << "default";
}

void TestDriver::reportDirectory()
{
    QFETCH(QString, posCode);
    QFETCH(bool, withHive);
    QFETCH(QString, expected);
    if (withHive)
        fFixture->WriteMachineHive();
    TfrmA4PickList form;
    form.SetPOSCode(posCode);
    // The folders end in a slash because the file name is appended to the result without a
    // separator, as the check below does. The build-time folder is used as it stands, so its
    // definition has to bring its own slash.
    const QMap<QString, QString> folders{{QStringLiteral("app"), QCoreApplication::applicationDirPath() + u'/'},
                                         {QStringLiteral("rms"), fFixture->RmsFolder() + u'/'},
                                         {QStringLiteral("pos4"), fFixture->Pos4Folder() + u'/'},
                                         {QStringLiteral("default"), QStringLiteral(SLIPWISE_BUILD_TEMPLATE_DIR)}};
    QCOMPARE(form.GetReportDirectory(), folders.value(expected));
    // The fallback is the one folder the fixture does not make, so here the test also checks that
    // a template really lies in it.
    if (expected == u"default")
        QVERIFY2(QFileInfo::exists(form.GetReportDirectory() + QStringLiteral("a4-picklist.rav")),
                 "the default folder holds no template");
}

// Switches stand anywhere among the order numbers; anything else that starts like a switch is a usage error.
void TestDriver::parsesArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("orders");
    QTest::addColumn<QString>("pdf");
    QTest::addColumn<QString>("printer"); // "-": no -printer= switch
    QTest::addColumn<int>("copies");
    QTest::addColumn<bool>("pickList");
    QTest::addColumn<QString>("error"); // a part of the usage error; empty: none
    const QStringList three{"1001", "1002", "1003"};
    QTest::newRow("none") << QStringList{"Slipwise"} << QStringList() << "" << "-" << 1 << false << "Slipwise [-pdf=FILE";
    // A file name without orders is an error, but the file name is still reported in the options:
    // parsing goes on and fills in what it can.
    QTest::newRow("pdf without orders") << QStringList{"Slipwise", "-pdf=x.pdf"} << QStringList() << "x.pdf" << "-" << 1 << false << "Exchange IDs";
    QTest::newRow("switch first") << QStringList{"Slipwise", "-pdf=lists.pdf", "1001", "1002", "1003"} << three << "lists.pdf" << "-" << 1 << false << "";
    // A slash works like a hyphen, the switch name ignores case, and a blank in the file name is
    // kept because each argument arrives already split.
    QTest::newRow("switch between") << QStringList{"Slipwise", "1001", "/PDF=a b.pdf", "1002", "1003"} << three << "a b.pdf" << "-" << 1 << false << "";
    QTest::newRow("switch last") << QStringList{"Slipwise", "1001", "1002", "1003", "-pdf=x.pdf"} << three << "x.pdf" << "-" << 1 << false << "";
    QTest::newRow("debug first") << QStringList{"Slipwise", "-debug", "1001"} << QStringList{"1001"} << "" << "-" << 1 << false << "";
    // The parser passes abc through as an order without a usage error. The form rejects it later
    // with a message of its own, which badOrderArgumentsAreReported checks.
    QTest::newRow("bad first order") << QStringList{"Slipwise", "abc", "1001", "1002"} << QStringList{"abc", "1001", "1002"} << "" << "-" << 1 << false << "";
    QTest::newRow("configuredb alone") << QStringList{"Slipwise", "-configuredb"} << QStringList() << "" << "-" << 1 << false << "";
    QTest::newRow("picklist") << QStringList{"Slipwise", "1001", "-PickList"} << QStringList{"1001"} << "" << "-" << 1 << true << "";
    QTest::newRow("printer with copies") << QStringList{"Slipwise", "-copies=3", "1001", "-printer=Packing"} << QStringList{"1001"} << "" << "Packing" << 3 << false << "";
    // An empty name after the equals sign still asks for printing: PrintToQueue is set and
    // PrinterQueue is empty. That differs from leaving the switch out, which the table writes as a
    // hyphen.
    QTest::newRow("default printer") << QStringList{"Slipwise", "-printer=", "1001"} << QStringList{"1001"} << "" << "" << 1 << false << "";
    QTest::newRow("copies without printer") << QStringList{"Slipwise", "1001", "-copies=2"} << QStringList{"1001"} << "" << "-" << 2 << false << "-copies=";
    // The 0 in the copies column is not compared, because the row expects a usage error.
    QTest::newRow("copies not a number") << QStringList{"Slipwise", "-printer=P", "-copies=two", "1001"} << QStringList{"1001"} << "" << "P" << 0 << false << "-copies=two";
    QTest::newRow("pdf and printer") << QStringList{"Slipwise", "-pdf=x.pdf", "-printer=P", "1001"} << QStringList{"1001"} << "x.pdf" << "P" << 1 << false << "together";
    QTest::newRow("pdf without file") << QStringList{"Slipwise", "1001", "-pdf="} << QStringList{"1001"} << "" << "-" << 1 << false << "-pdf=FILE";
    // A longer name that merely begins like -pdf is not taken for it, so PdfFile stays empty, and
    // the order before it is still collected.
    QTest::newRow("unknown switch") << QStringList{"Slipwise", "1001", "-pdfx=y.pdf"} << QStringList{"1001"} << "" << "-" << 1 << false << "\"-pdfx=y.pdf\"";
    // The leading hyphen makes -5 a switch, not an order number, so the list of orders stays
    // empty.
    QTest::newRow("negative number") << QStringList{"Slipwise", "-5"} << QStringList() << "" << "-" << 1 << false << "\"-5\"";
    QTest::newRow("slash switch") << QStringList{"Slipwise", "/nosuch", "1001"} << QStringList{"1001"} << "" << "-" << 1 << false << "\"/nosuch\"";
}

void TestDriver::parsesArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, orders);
    QFETCH(QString, pdf);
    QFETCH(QString, printer);
    QFETCH(int, copies);
    QFETCH(bool, pickList);
    QFETCH(QString, error);
    const TSlipwiseOptions options = ParseSlipwiseArguments(arguments);
    // The two cases are kept apart because every string contains the empty string: a bare contains
    // would let an unexpected usage error pass in the rows that expect none.
    QVERIFY2(error.isEmpty() ? options.UsageError.isEmpty() : options.UsageError.contains(error), qPrintable(options.UsageError));
    QCOMPARE(options.Orders, orders);
    QCOMPARE(options.PdfFile, pdf);
    QCOMPARE(options.PrintToQueue, printer != u"-");
    // Without the switch the queue name has no expected value; the hyphen in the table is a mark,
    // not a name.
    if (options.PrintToQueue)
        QCOMPARE(options.PrinterQueue, printer);
    // After a usage error the number of copies carries no promise, so it is compared for valid
    // command lines alone.
    if (error.isEmpty())
        QCOMPARE(options.Copies, copies);
    QCOMPARE(options.PickList, pickList);
    // Debug has no column of its own; the expected value comes from the arguments, in this exact
    // spelling. A row using another case or a slash would need a column.
    QCOMPARE(options.Debug, arguments.contains(QStringLiteral("-debug")));
}

void TestDriver::orderRowValues()
{
    TFixtureOptions options;
    // With this setting at 0 the store address below ends at UK, without the phone line that
    // FormatAddress would add for a number.
    options.Settings.append({QStringLiteral("PackingListDisplayStorePhone"), QStringLiteral("0")});
    TfrmA4PickList *form = Form(options);
    OpenOrderQueries(form, 101);
    TRvCustomConnection *orderVars = form->RvOrderVars;
    orderVars->DoOpen();
    const QList<TRvColumn> columns = orderVars->DoGetCols();
    // Name, width, full name and description are joined with slashes, so the closing slash in each
    // expected text stands for an empty description. The order counts too: referenceNumber reads
    // its column by position.
    QStringList declared;
    for (const TRvColumn &column : columns)
        declared << QStringLiteral("%1/%2/%3/%4").arg(column.Name).arg(column.Width).arg(column.FullName).arg(column.Description);
    QCOMPARE(declared, (QStringList{"OrderDate/500/Order Date/", "PackingDate/500/Packing Date/", "StoreName/500/Store Name/",
                                    "StoreAddress/500/Store Address/", "ShipAddress/500/Shipping Address/",
                                    "BillAddress/500/Billing Address/", "OrderNumber/500/Order Number/",
                                    "ReferenceNumber/500/Reference Number/", "lblQtyRTD/20/Header Title for QtyRTD/",
                                    "lblBillTo/30/Header Title for Bill To/", "lblShipTo/30/Header Title for Ship To/",
                                    "ReprintMark/200/Reprint Mark/", "ExchangeID/20/Exchange ID/"}));
    QVERIFY(!orderVars->DoEOF());
    QStringList row = RowTexts(orderVars, orderVars->DoGetRow());
    // The packing date has no fixed value to compare, so the test checks the part before it and
    // then takes the entry out. The entries after it move down by one, which the expected list
    // allows for.
    QVERIFY(row[1].startsWith(QStringLiteral("PackingDate:PackingDate=")));
    row.removeAt(1);
    // Columns with nothing to show deliver blanks as their formatted value, one for ShipAddress
    // and two for lblQtyRTD. ReprintMark delivers no formatted value at all, so its text has no
    // equals sign.
    QCOMPARE(row, (QStringList{"OrderDate:OrderDate1=OrderDate", "StoreName:StoreName=Leeds Store",
                               "StoreAddress:StoreAddress=1 High St\nLeeds\nWY LS1 1AA\nUK", "ShipAddress:ShipAddress= ",
                               "BillAddress:BillAddress=Jane Customer", "OrderNumber:OrderNumber=Order #100200",
                               "ReferenceNumber:ReferenceNumber=MP-998877", "lblQtyRTD:lblQtyRTD=  ",
                               "lblBillTo:lblBillTo=Customer Name:", "lblShipTo:lblShipTo= ", "ReprintMark:ReprintMark",
                               "ExchangeID:ExchangeID=101"}));
    QVERIFY(orderVars->DoValidateRow());
    // The connection stands for a single order, so one step reaches the end.
    orderVars->DoNext();
    QVERIFY(orderVars->DoEOF());
    orderVars->DoOpen(); // a re-opened connection delivers its row again
    QVERIFY(!orderVars->DoEOF());
}

void TestDriver::referenceNumber_data()
{
    QTest::addColumn<bool>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ABC and more") << true << 101 << "MP-998877";
    // Order 102 exists and the column is there, but what it holds is not usable as a reference, so
    // the placeholder is expected as if it were missing.
    QTest::newRow("two characters") << true << 102 << "N/A";
    QTest::newRow("no such column") << false << 101 << "N/A";
    QTest::newRow("no such order") << true << 555 << "N/A";
}

void TestDriver::referenceNumber()
{
    QFETCH(bool, column);
    QFETCH(int, order);
    QFETCH(QString, expected);
    TFixtureOptions options;
    options.MarketPlaceColumn = column;
    TfrmA4PickList *form = Form(options);
    OpenOrderQueries(form, order);
    form->RvOrderVars->DoOpen();
    form->RvOrderVars->DoGetCols();
    // The row is fetched without asking DoEOF first, so for order 555 it is built from a query
    // without rows. It still has to have its ReferenceNumber entry, with N/A in it.
    const QList<TRvFieldValue> row = form->RvOrderVars->DoGetRow();
    // Index 7 is ReferenceNumber, the eighth column in the list that orderRowValues checks; a
    // column inserted before it moves this index.
    QCOMPARE(row[7].DisplayText(), expected);
}

void TestDriver::itemRows()
{
    TfrmA4PickList *form = Form();
    // The left joins keep order lines that match no item: Mystery part has no lookup code, so
    // COALESCE gives a question mark, and its bin location stays null. The test sets the text and
    // leaves opening the query to the connection.
    form->qryPickListItem->SetCommandText(
        QStringLiteral("SELECT COALESCE(ItemLookupCode, '?') as ItemLookupCode, BinLocation, Trevalise_WebOrderDetail.*  "
                       "FROM Trevalise_WebOrderDetail  LEFT JOIN item ON Trevalise_WebOrderDetail.ItemID=item.id  "
                       "LEFT JOIN marlowen_pamtable ON marlowen_pamtable.ItemID=Item.ID  WHERE weborderid=101"));
    TRvCustomConnection *items = form->RvItems;
    items->DoOpen();
    // A failed QCOMPARE returns from the test, so indexes 3 and 4 below are not read from a
    // shorter list.
    QCOMPARE(items->DoGetCols().size(), 5);
    QCOMPARE(items->Columns()[3].FullName, QStringLiteral("Order Quantity RTD"));
    QCOMPARE(items->Columns()[4].FullName, QStringLiteral("Bin Location"));
    items->DoFirst();
    QStringList rows;
    // DoGetRow reads the current row without moving; DoNext moves on. Without that step the loop
    // would not end.
    while (!items->DoEOF()) {
        rows << RowTexts(items, items->DoGetRow()).join(u'|');
        items->DoNext();
    }
    // A bin location that is null gives no formatted value, so the second and third rows end
    // without an equals sign. Quantities drop needless decimals: 3 and 2, but 1.5.
    QCOMPARE(rows, (QStringList{
                       "ItemLookupCode:ItemLookupCode=WIDGET-01|Description:Description=Blue widget|OrderQuantity:OrderQuantity2=3|OrderQuantityRTD:QuantityRTD= |BinLocation:BinLocation=A-01",
                       "ItemLookupCode:ItemLookupCode=GADGET-02|Description:Description=Gadget cable|OrderQuantity:OrderQuantity2=1.5|OrderQuantityRTD:QuantityRTD= |BinLocation:BinLocation",
                       "ItemLookupCode:ItemLookupCode=?|Description:Description=Mystery part|OrderQuantity:OrderQuantity2=2|OrderQuantityRTD:QuantityRTD= |BinLocation:BinLocation"}));
    // A default-made QLocale copies the current default, which is put back below.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The loop above ended past the last row, so the connection goes back to the first and then
    // one on, to Gadget cable with 1.5: the one quantity whose text shows the decimal sign.
    items->DoFirst();
    items->DoNext();
    const QString sQuantity = items->DoGetRow()[2].DisplayText();
    // The locale is restored before the comparison, since a failed QCOMPARE returns at once and
    // would leave later tests formatting in German.
    QLocale::setDefault(previous);
    QCOMPARE(sQuantity, QStringLiteral("1,5"));
}

void TestDriver::interactiveRunShowsOutputOptionsThenPreview()
{
    const QString sConnection = fFixture->CreateDatabase({});
    // The form gets no connection from the test; it has to find this one in the user hive, as a
    // normal run does.
    fFixture->WriteUserHive(sConnection);
    fFixture->WriteMachineHive();
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav")));
    TfrmA4PickList form;
    QStringList seen;
    TModalScript Script;
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [&seen](QWidget *setup) {
        seen << setup->windowTitle();
        // Preview has to be the choice the dialog opens with: the test presses OK without touching
        // it, and the next step waits for the preview.
        QVERIFY(setup->findChild<QRadioButton *>(QStringLiteral("rbPreview"))->isChecked());
        QTest::mouseClick(setup->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    Script.ThenNamed(QStringLiteral("RvPreviewDialog"), [&seen](QWidget *preview) {
        seen << preview->windowTitle() << preview->findChild<QLabel *>(QStringLiteral("lblPage"))->text();
        const QPixmap page = preview->findChild<QLabel *>(QStringLiteral("imgPage"))->pixmap();
        // The orientation is read from the drawn page itself, so a page laid out upright would
        // show here even if the titles were right.
        seen << (page.width() > page.height() ? QStringLiteral("landscape") : QStringLiteral("portrait"));
        QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
    });
    form.printA4Picklist(101);
    // The steps add to one list as their windows open, so this compares the order of the windows
    // along with their texts.
    QCOMPARE(seen, (QStringList{"Output Options", "Packing List Preview", "Page 1 of 1", "landscape"}));
    // The test never sets this code; the run itself has to arrive at it.
    QCOMPARE(form.POSCode(), QStringLiteral("RMSSO"));
}

void TestDriver::missingTemplateShowsMessageBox()
{
    // The hive names the template folder, but no template is copied there, so ExecuteReport has a
    // place to look and finds nothing.
    fFixture->WriteMachineHive();
    TfrmA4PickList *form = Form();
    QString sShown;
    TModalScript Script;
    Script.ThenNamed(QStringLiteral("msgInvalidInstallation"), [&sShown](QWidget *window) {
        auto *box = qobject_cast<QMessageBox *>(window);
        // Title, text and icon go into one string, so one comparison after the box has closed
        // covers all three.
        sShown = box->windowTitle() + u'|' + box->text() + u'|' + QString::number(box->icon());
        box->accept();
    });
    QVERIFY(!form->ExecuteReport());
    QCOMPARE(sShown, QStringLiteral("Invalid Installation|Unable to locate report template please reinstall Trevalise Vyn!|%1")
                         .arg(int(QMessageBox::Critical)));
    // Giving up over the template must not leave the report project open.
    QVERIFY(!form->RvProject1->Active());
}

// Three orders interactively: one message naming the missing order, one Output Options dialog
// offering a default PDF name, then one preview with the pages of both existing orders.
void TestDriver::interactiveBulkIsOneJob()
{
    fFixture->WriteUserHive(fFixture->CreateDatabase({}));
    fFixture->WriteMachineHive();
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav")));
    TfrmA4PickList form;
    QStringList seen;
    QList<QPoint> centres;
    TModalScript Script;
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("msgOrderFailures"), [&seen, &centres](QWidget *box) {
        // The frame's centre is taken, title bar included, and stored now because the box is gone
        // once the call returns. The preview step records no centre, hence the two expected below.
        centres << box->frameGeometry().center();
        seen << qobject_cast<QMessageBox *>(box)->text();
        qobject_cast<QMessageBox *>(box)->accept();
    });
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [&seen, &centres](QWidget *setup) {
        centres << setup->frameGeometry().center();
        seen << setup->findChild<QLineEdit *>(QStringLiteral("edtFileName"))->text();
        // With several orders the pick list is offered, with a key of its own.
        auto *pickFirst = setup->findChild<QCheckBox *>(QStringLiteral("chkLeadingPart"));
        // The pointer is tested before its use, so a missing check box fails the test instead of
        // crashing it.
        QVERIFY(pickFirst && pickFirst->isVisible());
        QCOMPARE(pickFirst->text(), QStringLiteral("Pic&k list first"));
        QTest::mouseClick(setup->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
    });
    Script.ThenNamed(QStringLiteral("RvPreviewDialog"), [&seen](QWidget *preview) {
        seen << preview->findChild<QLabel *>(QStringLiteral("lblPage"))->text();
        seen << preview->findChild<QLabel *>(QStringLiteral("lblNote"))->text();
        QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
    });
    // The missing order stands in the middle, so the test also shows that the orders after it are
    // still handled. The two that exist give the two pages and the ends of the suggested file
    // name.
    form.printA4Picklists({QStringLiteral("101"), QStringLiteral("555"), QStringLiteral("102")});
    const QString sDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The missing order is said before the preview opens, and again in the preview's status line.
    QCOMPARE(seen, (QStringList{QStringLiteral("There is no web order with Exchange ID 555."),
                                QDir::toNativeSeparators(sDocuments + QStringLiteral("/packing-list-101-to-102.pdf")),
                                QStringLiteral("Page 1 of 2"), QStringLiteral("Not in this preview: There is no web order with Exchange ID 555.")}));
    // The message is seen twice, in the box and in the preview, but it is recorded as one failure.
    QCOMPARE(form.FailureMessages(), QStringList{QStringLiteral("There is no web order with Exchange ID 555.")});
    // The driver form is never shown: Output Options and the message open centred on the screen.
    QCOMPARE(centres.size(), 2);
    // The distance is the sum of the horizontal and vertical offsets, so 2 and 2 pixels pass while
    // 3 and 2 do not. That leaves room for rounding when odd sizes are halved.
    for (const QPoint &centre : std::as_const(centres))
        QVERIFY((centre - QGuiApplication::primaryScreen()->availableGeometry().center()).manhattanLength() <= 4);
}

// An order number that is no order is said so, and nothing else opens.
void TestDriver::badOrderArgumentsAreReported_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("message");
    QTest::newRow("not a number") << "abc" << "\"abc\" is not an Exchange ID: give the number of a web order.";
    QTest::newRow("no such order") << "555" << "There is no web order with Exchange ID 555.";
}

void TestDriver::badOrderArgumentsAreReported()
{
    QFETCH(QString, argument);
    QFETCH(QString, message);
    fFixture->WriteUserHive(fFixture->CreateDatabase({}));
    fFixture->WriteMachineHive();
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav")));
    TfrmA4PickList form;
    QStringList seen;
    TModalScript Script;
    // No step is queued for Output Options or the preview: with no valid order the run has to end
    // after this box.
    Script.ThenNamed(QStringLiteral("msgOrderFailures"), [&seen](QWidget *box) {
        seen << qobject_cast<QMessageBox *>(box)->text();
        qobject_cast<QMessageBox *>(box)->accept();
    });
    form.printA4Picklists({argument});
    QCOMPARE(seen, QStringList{message});
    QCOMPARE(form.FailureMessages(), QStringList{message});
}

// A template that is missing, unreadable or names a field that does not exist: the box names the
// file (and the line), its details say where the path comes from, nothing else opens and the run
// counts as failed (exit status 1).
void TestDriver::templateFaultsNameTheFile_data()
{
    QTest::addColumn<QByteArray>("replace"); // "": no file; else the text that replaces the description field
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text"); // a pattern for what follows the template's path; "": the system's own message
    QTest::newRow("missing") << QByteArray() << "msgInvalidInstallation" << "";
    // The two faults are reported in different forms: an unknown field as words with line and
    // column, broken XML as two bare numbers between colons. Both follow directly after the path.
    QTest::newRow("unknown field") << QByteArray("{viewItems.NoSuchField}") << "msgTemplateFault" << ": Line \\d+, column \\d+: ";
    QTest::newRow("broken XML") << QByteArray("</Broken>") << "msgTemplateFault" << ":\\d+:\\d+: ";
}

void TestDriver::templateFaultsNameTheFile()
{
    QFETCH(QByteArray, replace);
    QFETCH(QString, box);
    QFETCH(QString, text);
    fFixture->WriteUserHive(fFixture->CreateDatabase({}));
    fFixture->WriteMachineHive();
    QFile original(QStringLiteral(SLIPWISE_TEMPLATE));
    QVERIFY(original.open(QIODevice::ReadOnly));
    const QString sPath = fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav");
    // For the missing case nothing is written, so the folder stays without a template. Otherwise
    // the shipped template is copied with its description field replaced, which keeps the rest of
    // it valid.
    if (!replace.isEmpty())
        WriteTextFile(sPath, original.readAll().replace("{viewItems.Description}", replace));
    TfrmA4PickList form;
    bool bSetupShown = false;
    QString sText;
    QString sDetails;
    TModalScript Script;
    Script.ThenNamed(box, [&sText, &sDetails](QWidget *window) {
        auto *message = qobject_cast<QMessageBox *>(window);
        sText = message->text();
        sDetails = message->detailedText();
        message->accept();
    });
    // This step is there for a dialog that should not come. If it does open, it is noted and
    // rejected, so the run can end and the flag can fail the test.
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [&bSetupShown](QWidget *setup) {
        bSetupShown = true;
        qobject_cast<QDialog *>(setup)->reject();
    });
    form.printA4Picklist(101);
    if (text.isEmpty())
        QCOMPARE(sText, QStringLiteral("Unable to locate report template please reinstall Trevalise Vyn!"));
    else
        QVERIFY2(sText.contains(QRegularExpression(u'^' + QRegularExpression::escape(sPath) + text)), qPrintable(sText));
    QVERIFY2(sDetails.contains(sPath) && sDetails.contains(QStringLiteral("\"packinglisttemplate\" setting")), qPrintable(sDetails));
    QVERIFY(!form.FailureMessages().isEmpty());
    // The event loop runs a little longer, so a dialog opened with a delay would still be noticed.
    QTest::qWait(50);
    QVERIFY(!bSetupShown);
}


namespace {

// What the code writes on stderr while Run runs (the program's one-line messages).
QString CapturedStderr(const std::function<void()> &Run)
{
    // Text already buffered belongs to the real stderr and is sent there before the switch.
    std::fflush(stderr);
    QTemporaryFile file;
    // Run is not called in this case; the returned text then fails the caller's comparison and
    // shows the reason.
    if (!file.open())
        return QStringLiteral("(no temporary file)");
    // The redirection works on the descriptor, so it catches output from C, C++ and Qt alike. The
    // duplicate keeps the way back to the real stderr.
    const int iSaved = dup(STDERR_FILENO);
    dup2(file.handle(), STDERR_FILENO);
    Run();
    // Buffered text has to reach the file before the descriptor is switched back, or it would go
    // to the real stderr and be missing from the result.
    std::fflush(stderr);
    dup2(iSaved, STDERR_FILENO);
    close(iSaved);
    // Writing through the shared descriptor left the position at the end of the text, so reading
    // has to start over.
    file.seek(0);
    return QString::fromLocal8Bit(file.readAll());
}

} // namespace

void TestDriver::orderNumbersText_data()
{
    QTest::addColumn<QList<int>>("orders");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one") << QList<int>{1001} << "1001";
    // Two neighbours stay separate numbers, since a dash would read like a longer range; the rows
    // below join runs of three and four. The result is sorted whatever the order given.
    QTest::newRow("two in a row stay two") << QList<int>{1002, 1001} << "1001, 1002";
    QTest::newRow("a run") << QList<int>{1001, 1002, 1003, 1004, 1007} << u"1001\u20131004, 1007"_qs;
    // Sorting and dropping the second 3 gives 3, 4, 5, 7: the first three form a run and 7 stands
    // alone.
    QTest::newRow("repeated and unsorted") << QList<int>{7, 3, 5, 4, 3} << u"3\u20135, 7"_qs;
    QTest::newRow("none") << QList<int>{} << "";
}

// The pick list names its orders; five hundred numbered in a row take one short line.
void TestDriver::orderNumbersText()
{
    QFETCH(QList<int>, orders);
    QFETCH(QString, expected);
    QCOMPARE(OrderNumbersText(orders), expected);
}

void TestDriver::wizardCancelEndsTheRun_data()
{
    QTest::addColumn<QString>("sHow");
    QTest::newRow("Cancel on the server page") << "server";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("Cancel on the authentication page") << "authentication";
}

// Without a stored connection the wizard opens; its Cancel tried nothing, so no "Failed to connect"
// question follows: the run ends with status 3 and a line on stderr that says nothing failed.
void TestDriver::wizardCancelEndsTheRun()
{
    QFETCH(QString, sHow);
    // The connection string is dropped on purpose and no user hive is written, so the database
    // exists but the program has no stored connection to it.
    fFixture->CreateDatabase({});
    fFixture->WriteMachineHive();
    TModalScript Script; // any further window (the retry question) is unexpected
    Script.Then<TfrmDBWizard>([sHow](TfrmDBWizard *wizard) {
        if (sHow == u"escape") {
            QTest::keyClick(wizard, Qt::Key_Escape);
        } else if (sHow == u"authentication") {
            // A server name is typed before Next so that the wizard moves on to the authentication
            // page, whose own Cancel button is then pressed.
            QTest::keyClicks(wizard->txtHostname, QStringLiteral("backoffice"));
            QTest::mouseClick(wizard->btnNext, Qt::LeftButton);
            QTest::mouseClick(wizard->btnAuthCancel, Qt::LeftButton);
        } else {
            QTest::mouseClick(wizard->Button1, Qt::LeftButton);
        }
    });
    // The start value is no status the test expects, so a run that was never made cannot pass for
    // a cancelled one.
    int iExitCode = -1;
    const QString sErr = CapturedStderr([&iExitCode] {
        iExitCode = RunSlipwiseProgram(ParseSlipwiseArguments({QStringLiteral("Slipwise"), QStringLiteral("101")}));
    });
    // Finished shows that the wizard really opened and was answered; Errors would list a further
    // window, such as a question about a failed connection.
    QVERIFY(Script.Finished());
    QVERIFY2(Script.Errors().isEmpty(), qPrintable(Script.Errors().join(u'\n')));
    QCOMPARE(iExitCode, 3);
    // The whole of stderr is compared, so an additional warning or a second message fails the test
    // as well.
    QCOMPARE(sErr, QStringLiteral("Slipwise: cancelled: no database connection was set up, so nothing was tried and nothing "
                                  "was printed (start Slipwise again to set one up)\n"));
}

// The caller has to create the QApplication first, because the tests build widgets and read the
// screen. The result is qExec's: 0 when no test failed.
int RunDriverTests(int argc, char **argv)
{
    TestDriver test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_driver.moc"

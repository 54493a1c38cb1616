/*
 * Runs the Slipwise program end to end in a fixture of its own and judges it from outside, by its
 * exit status, its stderr, the text and title of the PDF and the lines in its log. Each test first
 * puts the fixture in place (database, the two registry hives, a template), usually through
 * Prepare(), and only then starts the program, because the program finds all of these through what
 * the hives hold. Tests about the template itself write the pieces by hand instead. The statuses
 * expected are 0 when everything was printed, 1 when an order or the run failed, and 2 when the
 * command line was refused.
 */
#include "picklistfixture.h"

#include <QFile>
#include <QtTest>

#include <optional>

// Slipwise run as a process against a real SQLite RMS database, writing the packing list with
// -pdf= and read back with pdftotext.
class TestSlipwise : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() itself before each test function and each data row. Slots ending in
    // _data only fill the table for the test of the same name, and the remaining private slots run
    // as tests.
    void init();
    void printsThePackingList();
    void storePhoneFollowsSetting_data();
    void storePhoneFollowsSetting();
    void shortMarketplaceNumberGivesNA();
    void unknownOrderIsReported();
    void bulkOrdersInOnePdf();
    void templateFolderFollowsPOSFlavour_data();
    void templateFolderFollowsPOSFlavour();
    void templateNameFromSettings_data();
    void templateNameFromSettings();
    void missingTemplateFails();
    void argumentsInAnyOrder_data();
    void argumentsInAnyOrder();
    void usageErrorsPrintNothing_data();
    void usageErrorsPrintNothing();
    void noArgumentsSaysHowToCall();
    void invalidExchangeIdFails_data();
    void invalidExchangeIdFails();
    void noConnectionFailsWithoutWizard();
    void unwritableOutputFails();
    void databaseErrorEndsTheRun();
    void logsTheRunAtLevel5432();

private:
    // The same path goes to the program and to the checks that read the PDF back. Tests that
    // expect nothing to be printed check that no file exists here.
    QString PdfPath() const { return fFixture->Path(QStringLiteral("out/list.pdf")); }
    // Args("101") gives {"101", "-pdf=.../out/list.pdf"}. The order comes first, and
    // unwritableOutputFails() relies on that when it keeps just the first element.
    QStringList Args(const QString &sID) const { return {sID, QStringLiteral("-pdf=") + PdfPath()}; }
    void Prepare(const TFixtureOptions &options = {});

    // Replaced by init(), so no database, hive, template or log is carried from one test or data
    // row to the next.
    std::unique_ptr<TPicklistFixture> fFixture;
};

void TestSlipwise::init()
{
    // The new fixture is built before the assignment destroys the old one, so for a moment both
    // exist.
    fFixture = std::make_unique<TPicklistFixture>();
    QVERIFY(fFixture->IsValid());
    // The program reports an error when the folder of its output file is missing, as
    // unwritableOutputFails() shows, so the folder has to be there before a run.
    QDir().mkpath(fFixture->Path(QStringLiteral("out")));
}

// Sets up the normal case: a database made from the options, both hives and the shipped template
// under its default name. CreateDatabase() runs first because what it returns is the connection
// that goes into the user hive.
void TestSlipwise::Prepare(const TFixtureOptions &options)
{
    fFixture->WriteUserHive(fFixture->CreateDatabase(options));
    fFixture->WriteMachineHive();
    // QFile::copy() does not overwrite, so this fails if a template of that name is already there.
    // Call Prepare() once per test, and not together with a marker template of the same name in
    // the RMS folder.
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav")));
}

void TestSlipwise::printsThePackingList()
{
    Prepare();
    const TSlipwiseRun run = RunSlipwise(*fFixture, Args(QStringLiteral("101")), PdfPath());
    QCOMPARE(run.ExitCode, 0);
    // Only messages carrying the program's own prefix count as errors here; other text on stderr
    // is tolerated.
    QVERIFY2(run.StdErr.isEmpty() || !run.StdErr.contains(QStringLiteral("Slipwise:")), qPrintable(run.StdErr));
    const QString &sText = run.PdfText;
    // The order is asked for by its Exchange ID, 101, but the page shows its order number, 100200.
    // The two must not be mixed up when adding checks.
    for (const char *pszExpected : {"Packing List", "Order #100200", "MP-998877", "Customer Name:", "Jane Customer", "Leeds Store",
                                    "1 High St", "Leeds", "WY LS1 1AA", "UK", "Phone: 555 0100", "WIDGET-01", "Blue widget",
                                    "GADGET-02", "Gadget cable", "Mystery part", "Page 1 of 1", "Ready to dispatch"})
        QVERIFY2(sText.contains(QString::fromLatin1(pszExpected)), qPrintable(QStringLiteral("missing %1 in:\n%2").arg(pszExpected, sText)));
    // One line per order line: code, description, quantity; the unknown item shows "?".
    QVERIFY2(sText.contains(QRegularExpression(QStringLiteral("WIDGET-01\\s+Blue widget\\s+3\\n"))), qPrintable(sText));
    // The newline straight after the number pins the whole quantity: 1.5 does not match a page
    // that shows 1.50, nor would the 3 above match 30.
    QVERIFY(sText.contains(QRegularExpression(QStringLiteral("GADGET-02\\s+Gadget cable\\s+1\\.5\\n"))));
    // An order line whose item is unknown still has to be printed, with its description and
    // quantity.
    QVERIFY(sText.contains(QRegularExpression(QStringLiteral("\\?\\s+Mystery part\\s+2\\n"))));
    // The native labels of the values never reach the page.
    for (const char *pszLabel : {"StoreName", "ShipAddress", "lblBillTo", "OrderQuantity2", "QuantityRTD", "OrderDate1"})
        QVERIFY2(!sText.contains(QString::fromLatin1(pszLabel)), pszLabel);
    // The document is titled after the report, with the order's number.
    QCOMPARE(PdfTitle(PdfPath()), QStringLiteral("Packing List 101"));
}

// The phone is shown when the setting is missing, is 1 or cannot be read as a number; the other
// numbers tried, 0 and 2, hide it.
void TestSlipwise::storePhoneFollowsSetting_data()
{
    QTest::addColumn<std::optional<QString>>("value"); // none: no settings row
    QTest::addColumn<bool>("phoneShown");
    QTest::newRow("no row") << std::optional<QString>() << true;
    QTest::newRow("1") << std::optional<QString>(QStringLiteral("1")) << true;
    QTest::newRow("0") << std::optional<QString>(QStringLiteral("0")) << false;
    QTest::newRow("2") << std::optional<QString>(QStringLiteral("2")) << false;
    QTest::newRow("not a number") << std::optional<QString>(QStringLiteral("yes")) << true;
}

void TestSlipwise::storePhoneFollowsSetting()
{
    QFETCH(std::optional<QString>, value);
    QFETCH(bool, phoneShown);
    TFixtureOptions options;
    // Without a value no row is written at all, which tests the program's default rather than an
    // empty setting.
    if (value)
        options.Settings.append({QStringLiteral("PackingListDisplayStorePhone"), *value});
    Prepare(options);
    const TSlipwiseRun run = RunSlipwise(*fFixture, Args(QStringLiteral("101")), PdfPath());
    QCOMPARE(run.ExitCode, 0);
    // The address must be there in every row, so a missing phone number comes from the setting and
    // not from a store block that was not printed.
    QVERIFY(run.PdfText.contains(QStringLiteral("WY LS1 1AA")));
    QCOMPARE(run.PdfText.contains(QStringLiteral("Phone: 555 0100")), phoneShown);
}

void TestSlipwise::shortMarketplaceNumberGivesNA()
{
    Prepare();
    const TSlipwiseRun run = RunSlipwise(*fFixture, Args(QStringLiteral("102")), PdfPath());
    QCOMPARE(run.ExitCode, 0);
    // The \s+ bridges whatever gap or line break pdftotext leaves between the label and its value.
    QVERIFY2(run.PdfText.contains(QRegularExpression(QStringLiteral("Reference number:\\s+N/A"))), qPrintable(run.PdfText));
    QVERIFY(run.PdfText.contains(QStringLiteral("Joe Buyer")));
    QVERIFY(!run.PdfText.contains(QStringLiteral("Mystery part"))); // only this order's lines
}

// An order that does not exist is an error with its number, not an empty packing list.
void TestSlipwise::unknownOrderIsReported()
{
    Prepare();
    const TSlipwiseRun run = RunSlipwise(*fFixture, Args(QStringLiteral("555")), PdfPath());
    QCOMPARE(run.ExitCode, 1);
    // Comparing the whole of stderr also rules out any second message.
    QCOMPARE(run.StdErr, QStringLiteral("Slipwise: There is no web order with Exchange ID 555.\n"));
    // When no order can be printed, no file may be left behind; compare bulkOrdersInOnePdf(),
    // where the remaining orders still make one.
    QVERIFY(!QFile::exists(PdfPath()));
}

// Several orders in one PDF: each starts on a new page with its own page numbers, in the order
// given; a missing one is reported by number while the others are printed, and named in the log.
void TestSlipwise::bulkOrdersInOnePdf()
{
    TFixtureOptions options;
    // Thirty lines make order 103 too long for one page, so that page numbering within an order
    // can be told apart from numbering across the PDF.
    options.LongOrderLines = 30;
    Prepare(options);
    // Prepare() wrote the machine hive without this argument. Tests that read the log write the
    // hive again with 5432 before they start the program.
    fFixture->WriteMachineHive(5432);
    const TSlipwiseRun run = RunSlipwise(*fFixture, {QStringLiteral("103"), QStringLiteral("555"), QStringLiteral("101"),
                                                     QStringLiteral("-pdf=") + PdfPath()}, PdfPath());
    // One missing order is enough for status 1, although the other two were printed.
    QCOMPARE(run.ExitCode, 1);
    QCOMPARE(run.StdErr, QStringLiteral("Slipwise: There is no web order with Exchange ID 555.\n"));
    const int iPages = PdfPageCount(PdfPath());
    // Three is the least that proves the point: two or more pages for order 103 and one for order
    // 101.
    QVERIFY2(iPages >= 3, qPrintable(QString::number(iPages)));
    // Order 101 takes just the last page, so the rest belong to order 103. With 4 pages in the
    // PDF, pages 1 to 3 must read "Page 1 of 3" to "Page 3 of 3", and page 4 "Page 1 of 1".
    const int iLongPages = iPages - 1;
    for (int iPage = 1; iPage <= iLongPages; ++iPage) {
        const QString sText = PdfToText(PdfPath(), iPage);
        QVERIFY2(sText.contains(QStringLiteral("Page %1 of %2").arg(iPage).arg(iLongPages)), qPrintable(sText));
        QVERIFY(sText.contains(QStringLiteral("Order #100202")) && !sText.contains(QStringLiteral("Order #100200")));
    }
    // The last of the thirty lines has to stand on the order's last page, so no line was lost at a
    // page break.
    QVERIFY(PdfToText(PdfPath(), iLongPages).contains(QStringLiteral("Long order line 30")));
    const QString sLast = PdfToText(PdfPath(), iPages);
    for (const char *pszExpected : {"Page 1 of 1", "Order #100200", "Jane Customer", "WIDGET-01"})
        QVERIFY2(sLast.contains(QString::fromLatin1(pszExpected)), pszExpected);
    QVERIFY(!sLast.contains(QStringLiteral("Long order line")));
    // The title lists the Exchange IDs that were printed, in the order given, and leaves out 555.
    QCOMPARE(PdfTitle(PdfPath()), QStringLiteral("Packing List 103, 101"));
    QFile log(fFixture->LogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString sLog = QString::fromLatin1(log.readAll());
    for (const char *pszLine : {"Packing list of order 103", "Packing list of order 101", "Order 555: there is no web order"})
        QVERIFY2(sLog.contains(QString::fromLatin1(pszLine)), pszLine);
}

// The flavour decides two things at once: the folder the template is taken from and the store name
// that is printed. Each row therefore checks both.
void TestSlipwise::templateFolderFollowsPOSFlavour_data()
{
    QTest::addColumn<TFlavour>("flavour");
    QTest::addColumn<std::optional<QString>>("marker"); // none: the default template beside the program
    QTest::addColumn<QString>("store");
    QTest::newRow("RMSSO: VYNInstallDir, Configuration") << TFlavour::RMSSO << std::optional<QString>(QStringLiteral("RMS FOLDER TEMPLATE")) << "Leeds Store";
    QTest::newRow("POSV3: VYN4POSInstallDir, Store") << TFlavour::POSV3 << std::optional<QString>(QStringLiteral("POS4 FOLDER TEMPLATE")) << "York Store";
    QTest::newRow("WEJRMH: beside the program") << TFlavour::WEJRMH << std::optional<QString>() << "Leeds Store";
}

void TestSlipwise::templateFolderFollowsPOSFlavour()
{
    QFETCH(TFlavour, flavour);
    QFETCH(std::optional<QString>, marker);
    QFETCH(QString, store);
    TFixtureOptions options;
    options.Flavour = flavour;
    fFixture->WriteUserHive(fFixture->CreateDatabase(options));
    fFixture->WriteMachineHive();
    // Both folders hold a template of the same name in every row, so the text on the page tells
    // which one was opened. A wrong choice shows up as wrong text instead of a file that was not
    // found.
    fFixture->WriteMarkerTemplate(fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav"), QStringLiteral("RMS FOLDER TEMPLATE"));
    fFixture->WriteMarkerTemplate(fFixture->Pos4Folder() + QStringLiteral("/a4-picklist.rav"), QStringLiteral("POS4 FOLDER TEMPLATE"));
    const TSlipwiseRun run = RunSlipwise(*fFixture, Args(QStringLiteral("101")), PdfPath());
    QCOMPARE(run.ExitCode, 0);
    QVERIFY2(run.PdfText.contains(store), qPrintable(run.PdfText));
    QVERIFY(run.PdfText.contains(QStringLiteral("WIDGET-01")));
    if (!marker) {
        QVERIFY(run.PdfText.contains(QStringLiteral("Ready to dispatch")));
        // Both marker texts contain these words, so this one check rules out both folders.
        QVERIFY(!run.PdfText.contains(QStringLiteral("FOLDER TEMPLATE")));
    } else {
        QVERIFY2(run.PdfText.contains(*marker), qPrintable(run.PdfText));
    }
}

// The setting is used as it stands: "custom" must fail even though custom.rav lies in the folder.
void TestSlipwise::templateNameFromSettings_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("found");
    QTest::newRow("other file") << "custom.rav" << true;
    QTest::newRow("no extension is not completed") << "custom" << false;
    QTest::newRow("same as default") << "a4-picklist.rav" << true;
}

void TestSlipwise::templateNameFromSettings()
{
    QFETCH(QString, setting);
    QFETCH(bool, found);
    TFixtureOptions options;
    options.Settings.append({QStringLiteral("packinglisttemplate"), setting});
    fFixture->WriteUserHive(fFixture->CreateDatabase(options));
    fFixture->WriteMachineHive();
    fFixture->WriteMarkerTemplate(fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav"), QStringLiteral("DEFAULT NAME"));
    fFixture->WriteMarkerTemplate(fFixture->RmsFolder() + QStringLiteral("/custom.rav"), QStringLiteral("CUSTOM NAME"));
    const TSlipwiseRun run = RunSlipwise(*fFixture, Args(QStringLiteral("101")), PdfPath());
    // For a name that is not found any status other than 0 passes here; the message checked below
    // tells why the run failed.
    QCOMPARE(run.ExitCode == 0, found);
    // Both files exist, so the text shows whether the setting was followed. On failure the message
    // must name the path that was tried, with folder and name joined by two slashes.
    if (found)
        QVERIFY(run.PdfText.contains(setting == u"custom.rav" ? QStringLiteral("CUSTOM NAME") : QStringLiteral("DEFAULT NAME")));
    else
        QVERIFY2(run.StdErr.contains(fFixture->RmsFolder() + QStringLiteral("//custom")), qPrintable(run.StdErr));
}

void TestSlipwise::missingTemplateFails()
{
    // Prepare() is left out because it would copy the template; everything else the run needs is
    // in place.
    fFixture->WriteUserHive(fFixture->CreateDatabase({}));
    fFixture->WriteMachineHive();
    const TSlipwiseRun run = RunSlipwise(*fFixture, Args(QStringLiteral("101")), PdfPath());
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.StdErr.startsWith(QStringLiteral("Slipwise: report template not found: ") + fFixture->RmsFolder() +
                                   QStringLiteral("//a4-picklist.rav")),
             qPrintable(run.StdErr));
    // Exactly one newline means one message: the run stops at the first error and adds nothing
    // after it.
    QCOMPARE(run.StdErr.count(u'\n'), 1);
    QVERIFY(!QFile::exists(PdfPath()));
}

// Switches before, between or after the orders; a bad order in first place no longer stops the others.
void TestSlipwise::argumentsInAnyOrder_data()
{
    QTest::addColumn<QStringList>("arguments"); // "PDF" stands for -pdf= with the test's file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stdErr");
    QTest::addColumn<QStringList>("printed"); // order numbers ("Order #...") in the PDF
    QTest::newRow("switch first") << QStringList{"PDF", "101", "102"} << 0 << "" << QStringList{"100200", "100201"};
    QTest::newRow("switch between") << QStringList{"101", "PDF", "102"} << 0 << "" << QStringList{"100200", "100201"};
    QTest::newRow("switch last") << QStringList{"101", "102", "PDF"} << 0 << "" << QStringList{"100200", "100201"};
    QTest::newRow("debug first") << QStringList{"-debug", "PDF", "101"} << 0 << "" << QStringList{"100200"};
    QTest::newRow("bad first order") << QStringList{"PDF", "abc", "101", "102"} << 1
                                     << "Slipwise: \"abc\" is not an Exchange ID: give the number of a web order.\n"
                                     << QStringList{"100200", "100201"};
    QTest::newRow("missing first order") << QStringList{"555", "102", "PDF"} << 1
                                         << "Slipwise: There is no web order with Exchange ID 555.\n" << QStringList{"100201"};
}

// Each row gives the arguments in another sequence and states the exact stderr, the status and the
// orders that must be in the PDF all the same.
void TestSlipwise::argumentsInAnyOrder()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, stdErr);
    QFETCH(QStringList, printed);
    Prepare();
    fFixture->WriteMachineHive(5432);
    // The rows cannot hold the real path, because Qt Test fills the table before init() makes the
    // fixture for a row. The pattern matches only a whole argument, so nothing else is changed.
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^PDF$")), QStringLiteral("-pdf=") + PdfPath());
    const TSlipwiseRun run = RunSlipwise(*fFixture, arguments, PdfPath());
    QCOMPARE(run.StdErr, stdErr);
    QCOMPARE(run.ExitCode, exitCode);
    // Orders 101 and 102 each fit on one page, so the page count equals the number of orders
    // printed: two orders, two pages. An extra or repeated order would change it.
    QCOMPARE(PdfPageCount(PdfPath()), int(printed.size()));
    for (const QString &sOrder : std::as_const(printed))
        QVERIFY2(run.PdfText.contains(QStringLiteral("Order #") + sOrder), qPrintable(run.PdfText));
    // In this row two switches come before the order, so the logged 101 shows that the ID is taken
    // from the first order and not from the first argument.
    if (arguments.contains(QStringLiteral("-debug"))) {
        QFile log(fFixture->LogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromLatin1(log.readAll()).contains(QStringLiteral("printA4Picklist: Standalone mode with exchange.id=101")));
    }
}

// A command line that cannot be right is named and nothing is printed (exit status 2).
void TestSlipwise::usageErrorsPrintNothing_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("named");
    QTest::newRow("unknown switch") << QStringList{"101", "-pdff=x.pdf"} << "\"-pdff=x.pdf\"";
    QTest::newRow("slash switch") << QStringList{"/nosuch", "101"} << "\"/nosuch\"";
    QTest::newRow("copies without printer") << QStringList{"-copies=2", "101"} << "-copies=";
    QTest::newRow("pdf without a name") << QStringList{"101", "-pdf="} << "-pdf=FILE";
    // Started with nothing to print, it says how to call it instead of ending in silence.
    QTest::newRow("no order number") << QStringList{} << "Slipwise [-pdf=FILE | -printer=QUEUE [-copies=N]]";
    QTest::newRow("no order number, pick list") << QStringList{"-picklist"} << "Exchange IDs";
    // 1000 is one above the limit. The test adds -pdf= to this line as well, and the message must
    // still be the one about the number of copies.
    QTest::newRow("copies above the limit") << QStringList{"-printer=P", "-copies=1000", "101"} << "from 1 to 999";
}

void TestSlipwise::usageErrorsPrintNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, named);
    Prepare();
    // A usable -pdf= is added to every row, even to the one that already has an empty -pdf=. The
    // line must be refused all the same, and the missing file afterwards shows that nothing was
    // printed.
    const TSlipwiseRun run = RunSlipwise(*fFixture, arguments << QStringLiteral("-pdf=") + PdfPath(), PdfPath());
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.StdErr.startsWith(QStringLiteral("Slipwise: ")) && run.StdErr.contains(named), qPrintable(run.StdErr));
    QVERIFY(!QFile::exists(PdfPath()));
}

// Started by hand with nothing at all: no window, the usage on stderr, exit 2.
void TestSlipwise::noArgumentsSaysHowToCall()
{
    // Everything a run needs is in place, so only the empty command line can be the cause. The "no
    // order number" row above differs in that it still receives a -pdf= switch.
    Prepare();
    const TSlipwiseRun run = RunSlipwise(*fFixture, {});
    QCOMPARE(run.ExitCode, 2);
    QVERIFY2(run.StdErr.startsWith(QStringLiteral("Slipwise: name the web orders to print by their Exchange IDs: Slipwise [-pdf=FILE")),
             qPrintable(run.StdErr));
    QCOMPARE(run.StdErr.count(u'\n'), 1);
}

// A word that is no valid ID counts as a bad order, not as a wrong command line, hence status 1
// and not 2. "12x" must not be taken for order 12, and 0 is refused although it is a number.
void TestSlipwise::invalidExchangeIdFails_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("letters") << QStringList{QStringLiteral("abc")};
    QTest::newRow("digits and letters") << QStringList{QStringLiteral("12x")};
    QTest::newRow("zero") << QStringList{QStringLiteral("0")};
}

void TestSlipwise::invalidExchangeIdFails()
{
    QFETCH(QStringList, arguments);
    Prepare();
    const TSlipwiseRun run = RunSlipwise(*fFixture, arguments << QStringLiteral("-pdf=") + PdfPath(), PdfPath());
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.StdErr.contains(QStringLiteral("exchange ID"), Qt::CaseInsensitive), qPrintable(run.StdErr));
    QCOMPARE(run.StdErr.count(u'\n'), 1);
    QVERIFY(!QFile::exists(PdfPath()));
}

void TestSlipwise::noConnectionFailsWithoutWizard()
{
    Prepare();
    // Overwrites the connection that Prepare() stored. The database and the template stay where
    // they are, so the connection is the only thing that differs from a run that works.
    fFixture->WriteUserHive(QString());
    TSlipwiseRun run = RunSlipwise(*fFixture, Args(QStringLiteral("101")), PdfPath());
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.StdErr.contains(QStringLiteral("cannot connect to the database")), qPrintable(run.StdErr));

    QVERIFY2(run.StdErr.contains(QStringLiteral("no connection is stored")), qPrintable(run.StdErr));

    // A stored connection that fails is named as such, with the driver's reason, also in the log.
    fFixture->WriteMachineHive(5432);
    // The database file is placed in a folder that does not exist, because SQLite can create a
    // missing file but not a missing folder.
    fFixture->WriteUserHive(QStringLiteral("Provider=SQLite;Data Source=") + fFixture->Path(QStringLiteral("missing/none.db")));
    run = RunSlipwise(*fFixture, Args(QStringLiteral("101")), PdfPath());
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.StdErr.startsWith(QStringLiteral("Slipwise: cannot connect to the database with the stored connection: ")) &&
                 run.StdErr.contains(fFixture->Path(QStringLiteral("missing/none.db"))),
             qPrintable(run.StdErr));
    QFile log(fFixture->LogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString sLog = QString::fromLatin1(log.readAll());
    QVERIFY2(sLog.contains(QStringLiteral("ConnectWithString FAILED: ")) && sLog.contains(QStringLiteral("missing/none.db")), qPrintable(sLog));
}

void TestSlipwise::unwritableOutputFails()
{
    Prepare();
    // Unlike out/, this folder is not created by init().
    const QString sTarget = fFixture->Path(QStringLiteral("no-such-folder/list.pdf"));
    // Only the order is kept from Args(), since its own -pdf= would name a file that can be
    // written. No PDF path is passed for reading back, as none is expected.
    const TSlipwiseRun run = RunSlipwise(*fFixture, Args(QStringLiteral("101")).mid(0, 1) << QStringLiteral("-pdf=") + sTarget);
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.StdErr.contains(QStringLiteral("Cannot write the PDF file")) && run.StdErr.contains(sTarget), qPrintable(run.StdErr));
}

void TestSlipwise::databaseErrorEndsTheRun()
{
    TFixtureOptions options;
    // A missing row falls back to a default, as storePhoneFollowsSetting() shows, but a missing
    // table is a database error: the run ends with one message that names the table.
    options.SettingsTable = false;
    Prepare(options);
    const TSlipwiseRun run = RunSlipwise(*fFixture, Args(QStringLiteral("101")), PdfPath());
    QCOMPARE(run.ExitCode, 1);
    QVERIFY2(run.StdErr.startsWith(QStringLiteral("Slipwise: ")) && run.StdErr.contains(QStringLiteral("trevalise_vynsettings")),
             qPrintable(run.StdErr));
    QCOMPARE(run.StdErr.count(u'\n'), 1);
    QVERIFY(!QFile::exists(PdfPath()));
}

void TestSlipwise::logsTheRunAtLevel5432()
{
    Prepare();
    fFixture->WriteMachineHive(5432);
    // The failing run comes first and its lines are looked for only after the second run, so the
    // log must be added to and not started afresh. "abc" is logged as exchange.id=0 before it is
    // refused.
    QCOMPARE(RunSlipwise(*fFixture, {QStringLiteral("abc"), QStringLiteral("-pdf=") + PdfPath()}, PdfPath()).ExitCode, 1);
    QCOMPARE(RunSlipwise(*fFixture, Args(QStringLiteral("101")), PdfPath()).ExitCode, 0);
    QFile log(fFixture->LogPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString sLog = QString::fromLatin1(log.readAll());
    // Each text only has to occur somewhere in the log; their sequence is not checked. The item
    // counts fit the three lines of order 101: the end is not reached on item 0 of 3 and is
    // reached on item 3 of 3.
    for (const char *pszLine : {"Setting Session..", "printA4Picklist: Standalone mode with exchange.id=0", "Exchange ID is invalid! bailing out!",
                                "printA4Picklist: Standalone mode with exchange.id=101", "printA4Picklist: DB is configured.. here we go!",
                                "Store Config SQL: SELECT * From Configuration", "No VYNSetting value for key packinglisttemplate using default of a4-picklist.rav",
                                "Checking for Existence of ProjectFile: ", "Refreshing Items View", "ConnectWithString SUCCESS!!", "RvCustomConnection1GetCols", "RvitemsOpen!",
                                "RvItemsFirst!", "RvItemsGetRow:2", "Getting Item 3 Order Quantity", "Finished getting item row...",
                                "Processing Item EOF? true/false was 0 .. on item 0 of 3", "Processing Item EOF? true/false was 1 .. on item 3 of 3",
                                "- CSF10 Debug Output BEGINNING ", "- Debug Output FINISHED "})
        QVERIFY2(sLog.contains(QString::fromLatin1(pszLine)), pszLine);
}

// Passes on the result of qExec(), which is 0 only when no test failed, so the caller can use it
// as an exit status.
int RunSlipwiseTests(int argc, char **argv)
{
    TestSlipwise test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_slipwise.moc"

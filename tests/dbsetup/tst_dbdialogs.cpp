/*
 * Drives the wizard, the setup window and the connection properties dialog through their own
 * widgets, then compares pages, texts, results and connection strings. The SQLite files made in
 * initTestCase are shared through members; a test that needs other contents, or changes them,
 * makes its own file in the same environment. With TStandInServerWizard, a file's path is typed as
 * the server name, and that one file is both the server's catalog and the chosen database. Modal
 * windows block the call that opens them, so TModalScript steps are queued before the click or
 * exec(), and the script's errors are read afterwards.
 */
#include "tst_dbdialogs.h"

#include "dbsetup/form_datalink.h"
#include "dbsetup/form_dbsetup.h"
#include "dbsetup/form_wizard_dbconfig.h"
#include "dbsetup/kestodbconnection.h"
#include "dbsetup/kestodbwizard.h"
#include "dbsetup/serverlist.h"
#include "dbsetup/tools/standin_server.h"
#include "tests/support/modalscript.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// Keeps the row order, so comparing the result with a list checks the order of the rows as well as
// their texts.
QStringList Items(const QListWidget *list)
{
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    return items;
}

// Server page to database page on the SQLite stand-in for the server.
void OpenDatabasePage(TfrmDBWizard &dialog, const QString &sServerFile)
{
    // The name goes in first because Next is disabled while the field is empty, and click() on a
    // disabled button does nothing. Button3 then leaves the authentication page with its default,
    // Windows authentication, and the database list is read. Arrival on page 2 is not checked
    // here; a test that depends on it has to compare the tab index.
    dialog.txtHostname->setText(sServerFile);
    dialog.btnNext->click();
    dialog.Button3->click();
}

// Builds one INSERT with a row for each name: {"Shop", "Archive"} ends in VALUES
// ('Shop'),('Archive'). The names go in unescaped, so they must hold no apostrophe, and the list
// needs at least one name for the statement to be valid SQL.
QString SysdatabasesWith(const QStringList &names)
{
    QStringList values;
    for (const QString &sName : names)
        values << QStringLiteral("('%1')").arg(sName);
    return QStringLiteral("INSERT INTO sysdatabases (name) VALUES ") + values.join(u',');
}

// A macro and not a function, because QVERIFY2 returns from the function it stands in: inside a
// helper a failure would end just the helper and the test would run on. The script's errors, one
// per line, become the failure message.
#define VERIFY_SCRIPT(script) QVERIFY2((script).Errors().isEmpty(), qPrintable((script).Errors().join(u'\n')))

} // namespace

// Qt Test runs this once before the first test function, and a failure here keeps the test
// functions from running. RunSqlite gives back an error text, so an empty string means that all
// went well.
void TestDbDialogs::initTestCase()
{
    fEnv = std::make_unique<TTestEnvironment>();
    QVERIFY(fEnv->IsValid());
    const QString sCreate = QStringLiteral("CREATE TABLE sysdatabases (name TEXT)");
    // The system databases are mixed in among Shop and Archive, so a filter that merely cut off
    // the beginning or the end of the list would be noticed. The tables Configuration and Exchange
    // let the same file pass as an RMS database with web orders.
    fListed = fEnv->Path("listed.db");
    QCOMPARE(RunSqlite(fListed, {sCreate, SysdatabasesWith({"master", "Shop", "tempdb", "Archive", "model", "msdb"}),
                                 QStringLiteral("CREATE TABLE Configuration (ID INTEGER)"), QStringLiteral("CREATE TABLE Exchange (ID INTEGER)")}),
             QString());
    // Has a readable catalog that names system databases and nothing else: the listing succeeds
    // and yields no rows. That is a different case from a listing that fails, which
    // databaseListUnreadable covers with its own file.
    fEmpty = fEnv->Path("empty.db");
    QCOMPARE(RunSqlite(fEmpty, {sCreate, SysdatabasesWith({"master", "tempdb", "model", "msdb"})}), QString());
    // Has neither sysdatabases nor Exchange. The connection properties test uses it as a database
    // that opens but is refused for lack of web orders.
    fNoCatalog = fEnv->Path("nocatalog.db");
    QCOMPARE(RunSqlite(fNoCatalog, {QStringLiteral("CREATE TABLE Item (ID INTEGER)")}), QString());
}

void TestDbDialogs::cleanupTestCase()
{
    fEnv.reset();
}

// Server sections of FreeTDS and ODBC data sources, in that order, without the settings sections.
void TestDbDialogs::serverListFromClientConfiguration()
{
    // HomeServer is defined here in the user's file and again, in lower case, in the common file
    // below, to show which spelling is kept.
    QVERIFY(WriteTextFile(fEnv->Path("home/.freetds.conf"), QStringLiteral("[global]\n\ttds version = auto\n[HomeServer]\n\thost = 10.0.0.9\n")));
    // The stock configuration's examples (and any server on an example domain) are no servers.
    QVERIFY(WriteTextFile(fEnv->Path("freetds.conf"),
                          QStringLiteral("[global]\n; [commented]\n[egServer50]\n\thost = symachine.domain.com\n\tport = 5000\n"
                                         "[ShopServer]\n\thost = 127.0.0.1\n\tport = 1\n[homeserver]\n"
                                         "[egServer73]\n\thost = ntmachine.domain.com\n[Demo]\n\thost = sql.example.com\n")));
    QVERIFY(WriteTextFile(fEnv->Path("odbc.ini"), QStringLiteral("[ODBC Data Sources]\nBackOffice = FreeTDS\n\n[BackOffice]\nDriver = FreeTDS\n")));
    QVERIFY(WriteTextFile(fEnv->Path("odbcsys/odbc.ini"), QStringLiteral("[ODBC]\nTrace = No\n[Warehouse]\nDriver = FreeTDS\n")));
    // Of the FreeTDS sections, global holds settings, the commented one does not count, and
    // egServer50, egServer73 and Demo go because of their example hosts. The lower-case homeserver
    // repeats a name already listed, so case is ignored and the first spelling stays. From the
    // ODBC files the two settings sections are dropped, which leaves BackOffice and Warehouse.
    const QStringList expected{"HomeServer", "ShopServer", "BackOffice", "Warehouse"};
    QCOMPARE(AvailableSqlServers(), expected);
    TfrmDBWizard dialog;
    QCOMPARE(Items(dialog.lstServers), expected);
    // isHidden() reads the label's own hidden flag and so works on a dialog that was not shown;
    // isVisible() would be false here in either case.
    QVERIFY(dialog.lblNoServers->isHidden());
    // A null pointer means that no override cursor is left behind, so a wait cursor set while
    // listing would have to be restored by now.
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestDbDialogs::serverListMissingFiles()
{
    // The results of remove() are ignored on purpose: a file that is already missing is just what
    // the test needs, so it also works when run alone.
    for (const char *pszFile : {"home/.freetds.conf", "freetds.conf", "odbc.ini", "odbcsys/odbc.ini"})
        QFile::remove(fEnv->Path(pszFile));
    // No step is queued, so a message box about the missing files would count as an error. The
    // script has to exist before the dialog, because the list is filled during construction.
    TModalScript script;
    TfrmDBWizard dialog;
    QCOMPARE(dialog.lstServers->count(), 0);
    // An empty list says why and what to do instead.
    dialog.show();
    // isVisible() is true just when the window itself is shown too, so the dialog must be on
    // screen before the note is checked.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QVERIFY(dialog.lblNoServers->isVisible());
    QVERIFY(dialog.lblNoServers->text().contains(QStringLiteral("no server discovery on this network")));
    QVERIFY(dialog.lblNoServers->text().contains(QStringLiteral("Type the server's name or IP address")));
    // A server added to the list (as a caller may) takes the note away.
    dialog.lstServers->addItem(QStringLiteral("ShopServer"));
    QVERIFY(dialog.lblNoServers->isHidden());
    // Lets the event loop run for a moment, so that a window opened with a delay still reaches the
    // script before its errors are read.
    QTest::qWait(20);
    VERIFY_SCRIPT(script);
}

void TestDbDialogs::nextNeedsServerName()
{
    TfrmDBWizard dialog;
    dialog.lstServers->addItems({"ShopServer", "BackOffice"});
    QVERIFY(!dialog.btnNext->isEnabled());
    QVERIFY(!dialog.Button2->isEnabled());
    // One typed letter enables Next and deleting it disables Next again, so the button follows
    // each change of the text and does not wait for the edit to be finished.
    QTest::keyClicks(dialog.txtHostname, QStringLiteral("s"));
    QVERIFY(dialog.btnNext->isEnabled());
    QTest::keyClick(dialog.txtHostname, Qt::Key_Backspace);
    QVERIFY(!dialog.btnNext->isEnabled());

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The row needs a laid-out list to have a usable rectangle, hence the dialog is shown first.
    // The rectangle is in viewport coordinates, so the click must go to the viewport and not to
    // the list widget.
    const QRect itemRect = dialog.lstServers->visualItemRect(dialog.lstServers->item(1));
    QTest::mouseClick(dialog.lstServers->viewport(), Qt::LeftButton, {}, itemRect.center());
    QCOMPARE(dialog.txtHostname->text(), QStringLiteral("BackOffice"));
    QVERIFY(dialog.btnNext->isEnabled());

    // Next pressed with an empty name (a caller may enable it) explains instead of moving on.
    dialog.txtHostname->clear();
    // Clearing the field has just disabled the button, and a disabled button ignores click().
    // Enabling it by hand is the way to reach the check made when Next is pressed.
    dialog.btnNext->setEnabled(true);
    QString sTitle, sText;
    TModalScript script;
    script.ThenMessageBox(QMessageBox::Ok, &sTitle, &sText);
    dialog.btnNext->click();
    VERIFY_SCRIPT(script);
    QCOMPARE(sTitle, QStringLiteral("Database Error"));
    QCOMPARE(sText, QStringLiteral("You must specify a database server!"));
    QCOMPARE(dialog.tabs->currentIndex(), 0);
}

// Pairs each page's index with the object name of its Cancel button. The names are looked up at
// run time, so renaming a button in the form breaks the row without a compile error.
void TestDbDialogs::cancelOnEveryPage_data()
{
    QTest::addColumn<int>("iPage");
    QTest::addColumn<QString>("sCancel");
    QTest::newRow("server") << 0 << "Button1";
    QTest::newRow("authentication") << 1 << "btnAuthCancel";
    QTest::newRow("database") << 2 << "btnDatabaseCancel";
    QTest::newRow("finish") << 3 << "btnFinishCancel";
}

// Every page can be left with Cancel, which ends the wizard as Escape and the close box do.
void TestDbDialogs::cancelOnEveryPage()
{
    QFETCH(int, iPage);
    QFETCH(QString, sCancel);
    TfrmDBWizard dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Jumping straight to the page avoids the checks made by the Next buttons, so no server is
    // needed for the later pages.
    dialog.tabs->setCurrentIndex(iPage);
    auto *cancel = dialog.findChild<QPushButton *>(sCancel);
    QVERIFY(cancel);
    // A button on a tab that is not current is not visible, so this also proves that the named
    // button belongs to the page under test.
    QVERIFY(cancel->isVisible());
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), mrCancel);
}

void TestDbDialogs::pageCaptions()
{
    TStandInServerWizard dialog;
    // With the tab bar hidden, the user can change pages through the buttons alone and cannot skip
    // the checks behind them.
    QVERIFY(dialog.tabs->tabBar()->isHidden());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Database Configuration Wizard"));
    QCOMPARE(dialog.lblActionInfo->text(), QStringLiteral("Database server selection"));
    OpenDatabasePage(dialog, fListed);
    QCOMPARE(dialog.tabs->currentIndex(), 2);
    QCOMPARE(dialog.lblActionInfo->text(), QStringLiteral("Select database"));
    QCOMPARE(dialog.lblSubActionInfo->text(), QStringLiteral("Select which database you wish to use"));
    // No script is needed: listed.db has the Exchange table and no restriction was set, so the
    // first database, selected beforehand, is accepted without a message.
    dialog.btnSelectDBNext->click();
    QCOMPARE(dialog.lblActionInfo->text(), QStringLiteral("Database Setup Completed"));
    QCOMPARE(dialog.lblSubActionInfo->text(), QStringLiteral("Database setup was completed successfully"));
    // Collects the labels of the current page alone, so the congratulation has to stand on the
    // finish page itself. The texts are kept in a list to be printed if it is not found.
    const QStringList finishTexts = [&dialog] {
        QStringList texts;
        for (const QLabel *label : dialog.tabs->currentWidget()->findChildren<QLabel *>())
            texts << label->text();
        return texts;
    }();
    QVERIFY2(finishTexts.contains(QStringLiteral("Congratulations! The database settings have now been configured successfully.")),
             qPrintable(finishTexts.join(u'|')));
    // Two steps back, from page 3 to page 2 and on to page 1. The captions must follow this
    // direction as well as the way forward.
    dialog.btnFinishBack->click();
    dialog.btnSelectDBBack->click();
    QCOMPARE(dialog.lblActionInfo->text(), QStringLiteral("Select authentication method"));
    QCOMPARE(dialog.lblSubActionInfo->text(), QStringLiteral("Select how you wish to authenticate to the database server"));
}

void TestDbDialogs::forceSQLAuthOnly()
{
    TfrmDBWizard dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.focusWidget(), dialog.txtHostname);
    QVERIFY(dialog.chkAuthWindows->isChecked());
    QVERIFY(!dialog.txtUsername->isEnabled() && !dialog.txtPass->isEnabled());
    // Disabling the Windows choice is how a caller demands SQL Server authentication. The wizard
    // acts on it when the authentication page is entered, so it has to be done before Next is
    // pressed.
    dialog.chkAuthWindows->setEnabled(false);
    dialog.txtHostname->setText(QStringLiteral("srv"));
    dialog.btnNext->click();
    QCOMPARE(dialog.tabs->currentWidget(), dialog.tabAuth);
    QVERIFY(dialog.chkAuthUserPass->isChecked());
    QVERIFY(!dialog.chkAuthWindows->isChecked());
    QVERIFY(dialog.txtUsername->isEnabled() && dialog.txtPass->isEnabled());
    QCOMPARE(dialog.txtUsername->palette().color(QPalette::Base), QColor(Qt::white));
    // The user name is already filled in with sa, so the password is the first thing left to type
    // and gets the focus.
    QCOMPARE(dialog.focusWidget(), dialog.txtPass);
    QCOMPARE(dialog.txtUsername->text(), QStringLiteral("sa"));
}

void TestDbDialogs::buildConnectionString_data()
{
    QTest::addColumn<bool>("bWindows");
    QTest::addColumn<QString>("sServer");
    QTest::addColumn<QString>("sUser");
    QTest::addColumn<QString>("sPassword");
    QTest::addColumn<QString>("sExpected");
    // With Windows authentication neither a user nor a password entry is written, and Persist
    // Security Info turns to False. The backslash of a named instance needs no quoting.
    QTest::newRow("windows") << true << "srv\\SQLEXPRESS" << "" << ""
                             << "Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=srv\\SQLEXPRESS";
    QTest::newRow("sql") << false << "srv" << "sa" << "pw"
                         << "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Data Source=srv";
    // Unquoted, the semicolon would end the value after the a, and b=c would be read as an entry
    // of its own. The value is therefore put in double quotes.
    QTest::newRow("password with ;") << false << "srv" << "sa" << "a;b=c"
                                     << "Provider=SQLOLEDB.1;Password=\"a;b=c\";Persist Security Info=True;User ID=sa;Data Source=srv";
    // Blanks at either end need quotes to survive being read back, so both the password and the
    // server are quoted. A quote inside a value is doubled: o"brien becomes "o""brien" once the
    // enclosing quotes are added.
    QTest::newRow("quote and blanks") << false << " srv" << "o\"brien" << "x "
                                      << "Provider=SQLOLEDB.1;Password=\"x \";Persist Security Info=True;User ID=\"o\"\"brien\";Data Source=\" srv\"";
}

// Every value is written so that the connection string parses back to exactly what was typed.
void TestDbDialogs::buildConnectionString()
{
    QFETCH(bool, bWindows);
    QFETCH(QString, sServer);
    QFETCH(QString, sUser);
    QFETCH(QString, sPassword);
    QFETCH(QString, sExpected);
    TfrmDBWizard dialog;
    dialog.txtHostname->setText(sServer);
    (bWindows ? dialog.chkAuthWindows : dialog.chkAuthUserPass)->click();
    dialog.txtUsername->setText(sUser);
    dialog.txtPass->setText(sPassword);
    // The string is built from the widgets as they stand, without any page being visited. No
    // database has been chosen, so it has no Initial Catalog entry.
    const QString sBuilt = dialog.BuildConnectionString();
    QCOMPARE(sBuilt, sExpected);
    // Comparing with the expected text fixes the notation; reading the value back also proves that
    // the parser undoes the quoting, for instance the blank in front of srv.
    QCOMPARE(ConnectionStringValue(sBuilt, QStringLiteral("Data Source")), sServer);
    if (!bWindows) {
        QCOMPARE(ConnectionStringValue(sBuilt, QStringLiteral("Password")), sPassword);
        QCOMPARE(ConnectionStringValue(sBuilt, QStringLiteral("User ID")), sUser);
    }
}

// The production wizard against a closed local port: the driver's refusal is shown and the page stays.
void TestDbDialogs::connectionRefusedOnAuthPage()
{
    TfrmDBWizard dialog;
    // In SQL Server notation the number after the comma is the port, here port 1 on the local
    // machine.
    dialog.txtHostname->setText(QStringLiteral("127.0.0.1,1"));
    dialog.btnNext->click();
    dialog.chkAuthUserPass->click();
    dialog.txtPass->setText(QStringLiteral("Hush;42"));
    QString sTitle, sText;
    TModalScript script;
    script.ThenMessageBox(QMessageBox::Ok, &sTitle, &sText);
    dialog.Button3->click();
    VERIFY_SCRIPT(script);
    QCOMPARE(sTitle, QStringLiteral("Database Error"));
    const QString sLead = QStringLiteral("The connection to the database has failed.  Please verify your settings are correct.\n\n");
    // The text must go on after the fixed lead, since the driver's reason is appended to it. The
    // lead alone would not tell the user what went wrong.
    QVERIFY2(sText.startsWith(sLead) && sText.size() > sLead.size(), qPrintable(sText));
    // Looks for the part of the password before the semicolon, so a message that shows the
    // password cut off at that point fails too.
    QVERIFY(!sText.contains(QStringLiteral("Hush")));
    QCOMPARE(dialog.tabs->currentWidget(), dialog.tabAuth);
    // The name field opens for typing after a connection whose list could not be read. A refused
    // connection must leave it locked.
    QVERIFY(dialog.dbname->isReadOnly());
}

// With TREVALISE_TEST_MSSQL holding a SQL Server connection string, the production wizard walks
// every page against that server and its result connects.
void TestDbDialogs::realServerWalkthrough()
{
    const QString sServerString = qEnvironmentVariable("TREVALISE_TEST_MSSQL");
    if (sServerString.isEmpty())
        QSKIP("TREVALISE_TEST_MSSQL holds no connection string");
    TfrmDBWizard dialog;
    dialog.txtHostname->setText(ConnectionStringValue(sServerString, QStringLiteral("Data Source")));
    dialog.btnNext->click();
    const QString sUser = ConnectionStringValue(sServerString, QStringLiteral("User ID"));
    // Without a User ID in the given string the wizard keeps its default, Windows authentication.
    if (!sUser.isEmpty()) {
        dialog.chkAuthUserPass->click();
        dialog.txtUsername->setText(sUser);
        dialog.txtPass->setText(ConnectionStringValue(sServerString, QStringLiteral("Password")));
    }
    // Nothing is queued, so a message box on the way to the database page fails the test.
    TModalScript script;
    dialog.Button3->click();
    VERIFY_SCRIPT(script);
    QCOMPARE(dialog.tabs->currentIndex(), 2);
    // Read-only means that the names came from the server's list; had the listing failed, the
    // field would be editable.
    QVERIFY(dialog.dbname->isReadOnly());
    QVERIFY(!Items(dialog.lstDatabases).contains(QStringLiteral("master"), Qt::CaseInsensitive));
    if (dialog.lstDatabases->count() == 0)
        QSKIP("the server has no user database to choose");
    QString sRefusal;
    TModalScript finish;
    // What happens next depends on the server's data, so no fixed step can be queued. The handler
    // notes the text of a message box and closes the window, which lets the blocked click return.
    finish.SetUnexpected([&sRefusal](QWidget *window) {
        if (auto *box = qobject_cast<QMessageBox *>(window))
            sRefusal = box->text();
        window->close();
    });
    dialog.btnSelectDBNext->click();
    // The contents of the server's first database are not under the test's control, so this one
    // refusal skips the test. Any other text fails at the comparison below.
    if (sRefusal == QStringLiteral("this database has no web orders (table Exchange is missing)"))
        QSKIP("the server's first database holds no web orders");
    QCOMPARE(sRefusal, QString());
    QCOMPARE(dialog.tabs->currentIndex(), 3);
    TADOConnection connection;
    connection.SetConnectionString(dialog.BuildConnectionString());
    connection.Open();
    QVERIFY(connection.Connected());
}

void TestDbDialogs::databaseList()
{
    TStandInServerWizard dialog;
    OpenDatabasePage(dialog, fListed);
    QCOMPARE(dialog.tabs->currentIndex(), 2);
    // The list keeps the catalog's order without the system databases: master, Shop, tempdb,
    // Archive, model, msdb leaves Shop and Archive.
    QCOMPARE(Items(dialog.lstDatabases), QStringList({"Shop", "Archive"}));
    QCOMPARE(dialog.lstDatabases->currentRow(), 0);
    QCOMPARE(dialog.dbname->text(), QStringLiteral("Shop"));
    QVERIFY(dialog.dbname->isReadOnly());
    QVERIFY(dialog.lstDatabases->isEnabled());
    // The first row is current and its name is shown, but that does not count as a choice yet:
    // SelectedDatabase() stays empty until another row is picked. Next accepts the preselected row
    // all the same, as pageCaptions relies on.
    QCOMPARE(dialog.SelectedDatabase(), QString());

    dialog.lstDatabases->setCurrentRow(1);
    QCOMPARE(dialog.dbname->text(), QStringLiteral("Archive"));
    dialog.btnSelectDBNext->click();
    QCOMPARE(dialog.tabs->currentIndex(), 3);
    // The chosen name goes in as Initial Catalog right after the provider. The authentication page
    // was left at its default, hence SSPI and no user.
    QCOMPARE(dialog.BuildConnectionString(),
             QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=Archive;Integrated Security=SSPI;Persist Security Info=False;Data Source=") + fListed);
}

void TestDbDialogs::emptyDatabaseList()
{
    TStandInServerWizard dialog;
    OpenDatabasePage(dialog, fEmpty);
    QCOMPARE(dialog.tabs->currentIndex(), 2);
    QCOMPARE(dialog.lstDatabases->count(), 0);
    // The listing succeeded, so the field stays read-only although there is nothing to choose.
    // Typing a name is offered just when the list could not be read.
    QVERIFY(dialog.dbname->isReadOnly());
    QCOMPARE(dialog.dbname->text(), QString());
    QString sTitle, sText;
    TModalScript script;
    script.ThenMessageBox(QMessageBox::Ok, &sTitle, &sText);
    dialog.btnSelectDBNext->click();
    VERIFY_SCRIPT(script);
    QCOMPARE(sTitle, QStringLiteral("No Database Selected"));
    QCOMPARE(sText, QStringLiteral("Invalid database selected - please select a database"));
    QCOMPARE(dialog.tabs->currentIndex(), 2);
    // After the message the focus moves to the list, where the missing choice has to be made.
    QCOMPARE(dialog.focusWidget(), dialog.lstDatabases);
}

// The connection works but the list cannot be read: the name becomes editable, the list disabled.
void TestDbDialogs::databaseListUnreadable()
{
    const QString sServer = fEnv->Path("unlisted.db"); // web orders, but no sysdatabases to list
    QCOMPARE(RunSqlite(sServer, {QStringLiteral("CREATE TABLE Exchange (ID INTEGER)")}), QString());
    TStandInServerWizard dialog;
    TModalScript script; // no message for a failed listing
    OpenDatabasePage(dialog, sServer);
    QCOMPARE(dialog.tabs->currentIndex(), 2);
    QVERIFY(!dialog.dbname->isReadOnly());
    QVERIFY(!dialog.lstDatabases->isEnabled());
    // An editable field has to look like one, so its background must be the application's normal
    // base colour.
    QCOMPARE(dialog.dbname->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
    // Sends real key presses, which a read-only field ignores; setText() would fill the field even
    // if it were still locked.
    QTest::keyClicks(dialog.dbname, QStringLiteral("Typed"));
    dialog.btnSelectDBNext->click();
    QCOMPARE(dialog.tabs->currentIndex(), 3);
    QCOMPARE(dialog.SelectedDatabase(), QStringLiteral("Typed"));
    VERIFY_SCRIPT(script);
}

void TestDbDialogs::backAndNextRereadList()
{
    // Uses a file of its own, because the catalog is changed during the test and the shared files
    // must stay as initTestCase made them.
    const QString sServer = fEnv->Path("changing.db");
    QCOMPARE(RunSqlite(sServer, {QStringLiteral("CREATE TABLE sysdatabases (name TEXT)"), SysdatabasesWith({"Shop", "Archive"})}), QString());
    TStandInServerWizard dialog;
    OpenDatabasePage(dialog, sServer);
    dialog.lstDatabases->setCurrentRow(1);
    QCOMPARE(dialog.SelectedDatabase(), QStringLiteral("Archive"));
    // Changes the server while the wizard is open: the chosen Archive disappears and Outlet is
    // added, so an old list can be told from a newly read one.
    QCOMPARE(RunSqlite(sServer, {QStringLiteral("DELETE FROM sysdatabases WHERE name = 'Archive'"), SysdatabasesWith({"Outlet"})}), QString());

    dialog.btnSelectDBBack->click();
    QCOMPARE(dialog.tabs->currentWidget(), dialog.tabAuth);
    dialog.Button3->click();
    QCOMPARE(dialog.tabs->currentIndex(), 2);
    QCOMPARE(Items(dialog.lstDatabases), QStringList({"Shop", "Outlet"}));
    // The earlier choice has to be forgotten when the list is read again, or the wizard would
    // carry on with Archive, which the server no longer lists.
    QCOMPARE(dialog.SelectedDatabase(), QString());
    QCOMPARE(dialog.dbname->text(), QStringLiteral("Shop"));
}

// Before the finish page says the setup succeeded, the chosen database is looked into: one without
// web orders is refused (whatever else it is), one that is no RMS database is used only when the
// user says so, and only where an RMS database is expected.
void TestDbDialogs::chosenDatabaseCheck_data()
{
    // In the rows below, iAnswer is the button to press, or 0 when no message may appear. iPage is
    // where the wizard ends up: 3 for the finish page, 2 when it stays with the list.
    QTest::addColumn<bool>("bRMSExpected");
    QTest::addColumn<bool>("bRMSTable");
    QTest::addColumn<bool>("bWebOrders");
    QTest::addColumn<int>("iAnswer");
    QTest::addColumn<int>("iPage");
    QTest::addColumn<QString>("sTitle");
    QTest::addColumn<QString>("sText");
    const QString sMismatch = QStringLiteral("WARNING: The database you selected is not a valid RMS database.\n\nDo you want to use this database anyway?");
    const QString sNoWebOrders = QStringLiteral("this database has no web orders (table Exchange is missing)");
    QTest::newRow("RMS database") << true << true << true << 0 << 3 << "" << "";
    QTest::newRow("other, use anyway") << true << false << true << int(QMessageBox::Yes) << 3 << "Database Mismatch Error" << sMismatch;
    QTest::newRow("other, declined") << true << false << true << int(QMessageBox::No) << 2 << "Database Mismatch Error" << sMismatch;
    // The Configuration table is missing here too, but no RMS database was asked for, so the
    // question is not put to the user.
    QTest::newRow("any database with web orders") << false << false << true << 0 << 3 << "" << "";
    QTest::newRow("no web orders") << false << true << false << int(QMessageBox::Ok) << 2 << "Database Error" << sNoWebOrders;
    // Both tables are missing, yet the message about web orders is the one shown. Asking first
    // whether to use the database anyway would be pointless, as it is refused whatever the answer.
    QTest::newRow("no web orders, RMS expected") << true << false << false << int(QMessageBox::Ok) << 2 << "Database Error" << sNoWebOrders;
}

void TestDbDialogs::chosenDatabaseCheck()
{
    QFETCH(bool, bRMSExpected);
    QFETCH(bool, bRMSTable);
    QFETCH(bool, bWebOrders);
    QFETCH(int, iAnswer);
    QFETCH(int, iPage);
    QFETCH(QString, sTitle);
    QFETCH(QString, sText);
    // The row's tag is part of the file name, so each row starts with a new file and its CREATE
    // TABLE statements do not meet tables left by the row before.
    const QString sServer = fEnv->Path(qPrintable(QStringLiteral("chosen-%1.db").arg(QString::fromLatin1(QTest::currentDataTag()))));
    QStringList statements{QStringLiteral("CREATE TABLE sysdatabases (name TEXT)"), SysdatabasesWith({"Shop"})};
    // These two tables are what the check goes by: Configuration marks an RMS database, Exchange
    // one with web orders.
    if (bRMSTable)
        statements << QStringLiteral("CREATE TABLE Configuration (ID INTEGER)");
    if (bWebOrders)
        statements << QStringLiteral("CREATE TABLE Exchange (ID INTEGER)");
    QCOMPARE(RunSqlite(sServer, statements), QString());
    TStandInServerWizard dialog;
    if (bRMSExpected)
        dialog.SetDatabaseRestriction({dbRMSDatabase});
    OpenDatabasePage(dialog, sServer);
    QCOMPARE(dialog.tabs->currentIndex(), 2);
    QString sShownTitle, sShownText;
    TModalScript script;
    // With 0 no step is queued, so a message box counts as an error, and the two texts stay empty
    // as the row expects.
    if (iAnswer)
        script.ThenMessageBox(QMessageBox::StandardButton(iAnswer), &sShownTitle, &sShownText);
    dialog.btnSelectDBNext->click();
    VERIFY_SCRIPT(script);
    // Makes sure that a queued message really came up. Otherwise a wizard that asked nothing could
    // pass this point.
    QVERIFY(script.Finished());
    QCOMPARE(dialog.tabs->currentIndex(), iPage);
    QCOMPARE(sShownTitle, sTitle);
    QCOMPARE(sShownText, sText);
    if (iPage == 3)
        QCOMPARE(dialog.lblSubActionInfo->text(), QStringLiteral("Database setup was completed successfully"));
}

// The chosen database cannot be opened any more when it is looked into: the driver's reason is
// shown as for any failed connection, and the wizard stays on the database page.
void TestDbDialogs::chosenDatabaseUnreachable()
{
    const QString sServer = fEnv->Path("vanishing.db");
    QCOMPARE(RunSqlite(sServer, {QStringLiteral("CREATE TABLE sysdatabases (name TEXT)"), SysdatabasesWith({"Shop"}),
                                 QStringLiteral("CREATE TABLE Exchange (ID INTEGER)")}),
             QString());
    TStandInServerWizard dialog;
    OpenDatabasePage(dialog, sServer);
    QCOMPARE(dialog.tabs->currentIndex(), 2);
    // Removed after the list was read and before Next is pressed, so the failure strikes the check
    // of the chosen database and not the listing.
    QVERIFY(QFile::remove(sServer));
    QString sTitle, sText;
    TModalScript script;
    script.ThenMessageBox(QMessageBox::Ok, &sTitle, &sText);
    dialog.btnSelectDBNext->click();
    VERIFY_SCRIPT(script);
    QCOMPARE(sTitle, QStringLiteral("Database Error"));
    QVERIFY2(sText.startsWith(QStringLiteral("The connection to the database has failed.")), qPrintable(sText));
    QCOMPARE(dialog.tabs->currentIndex(), 2);
}

// Finish gives OK, Cancel and the close box give Cancel, a successful "..." handler gives Ignore.
void TestDbDialogs::modalResults()
{
    // Pairs an action on the open wizard with the value that exec() must then return.
    struct Case {
        std::function<void(TfrmDBWizard *)> action;
        int iResult;
    };
    QWidget *pHandlerParent = nullptr;
    const QList<Case> cases{
        {[](TfrmDBWizard *d) { d->Button1->click(); }, mrCancel},
        {[](TfrmDBWizard *d) { d->close(); }, mrCancel},
        {[](TfrmDBWizard *d) { d->btnFinish->click(); }, mrOk},
        {[](TfrmDBWizard *d) { d->btnBuildConnectionString->click(); }, mrIgnore},
    };
    // Each case gets its own wizard, so neither the result nor the page of one case can affect the
    // next. Finish is clicked while the first page is showing, which works because click() asks
    // for an enabled button and not for a visible one.
    for (const Case &c : cases) {
        TfrmDBWizard dialog;
        dialog.SetAdvancedHandler([&pHandlerParent](QWidget *parent, const QString &) {
            pHandlerParent = parent;
            return true;
        });
        TModalScript script;
        // exec() blocks until the wizard is closed, so the action has to be queued first and runs
        // inside the wizard's own event loop.
        script.Then<TfrmDBWizard>(c.action);
        QCOMPARE(dialog.exec(), c.iResult);
        VERIFY_SCRIPT(script);
        if (c.iResult == mrIgnore)
            QCOMPARE(pHandlerParent, &dialog);
    }
    // A handler that returns false leaves the wizard open. The second click in the same step is
    // therefore needed to end exec(), and its Cancel is the result.
    TfrmDBWizard declined;
    declined.SetAdvancedHandler([](QWidget *, const QString &) { return false; });
    TModalScript script;
    script.Then<TfrmDBWizard>([](TfrmDBWizard *d) {
        d->btnBuildConnectionString->click();
        d->Button1->click();
    });
    QCOMPARE(declined.exec(), mrCancel);
}

// An SQLite file's path is shown whole, or when the screen has no room for it, with its beginning
// and end and the whole path as the tool tip; the title and the buttons stay on the screen.
void TestDbDialogs::setupDialogShowsAPathWhole_data()
{
    QTest::addColumn<int>("iFolders");
    QTest::addColumn<bool>("bWhole");
    // Three folders make a path of 81 characters: 12 for the start, 3 times 19 for the folders, 12
    // for the file name. Forty folders make 814, as the numbers from 10 on take one character
    // more.
    QTest::newRow("ordinary path") << 3 << true;
    QTest::newRow("very long path") << 40 << false;
}

void TestDbDialogs::setupDialogShowsAPathWhole()
{
    QFETCH(int, iFolders);
    QFETCH(bool, bWhole);
    QString sPath = QStringLiteral("/home/packer");
    for (int i = 0; i < iFolders; ++i)
        sPath += QStringLiteral("/warehouse-folder-%1").arg(i);
    sPath += QStringLiteral("/rms-shop.db");
    // The connection is given a string but is not opened, so the path need not exist. It is
    // declared before the wizard, which gets its address, and so outlives it.
    TKestoDBConnection connection;
    connection.SetConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + sPath);
    TKestoDBWizard wizard;
    wizard.SetAppname(QStringLiteral("Setup"));
    wizard.SetDBConnection(&connection);
    QString sShown, sTip;
    bool bFits = false, bTitleFits = false;
    TModalScript script;
    // Sizes are measured while the dialog is open and copied out, so the comparisons can be made
    // after ShowDatabaseSetup() has returned.
    script.Then<TfrmDBSetup>([&](TfrmDBSetup *dialog) {
        sShown = dialog->txtDbServer->text();
        sTip = dialog->txtDbServer->toolTip();
        const QFontMetrics metrics(dialog->txtDbServer->font());
        bFits = metrics.horizontalAdvance(sShown) < dialog->txtDbServer->width();
        // Measured in the font of a title bar, the title must leave more than 100 pixels of the
        // dialog's width free.
        bTitleFits = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(dialog->windowTitle()) + 100 < dialog->width();
        const QRect screen = dialog->screen()->availableGeometry();
        QVERIFY(screen.contains(dialog->frameGeometry()));
        QVERIFY(screen.contains(dialog->btnClose->mapToGlobal(dialog->btnClose->rect().bottomRight())));
        dialog->btnClose->click();
    });
    QVERIFY(wizard.ShowDatabaseSetup());
    VERIFY_SCRIPT(script);
    QVERIFY2(bFits, qPrintable(sShown));
    QVERIFY(bTitleFits);
    if (bWhole) {
        QCOMPARE(sShown, sPath);
        // A path shown whole needs no tool tip, so an empty one is part of the rule.
        QVERIFY(sTip.isEmpty());
    } else {
        QCOMPARE(sTip, sPath);
        QVERIFY(sShown.startsWith(QStringLiteral("/home/packer/")) && sShown.endsWith(QStringLiteral("/rms-shop.db")));
        // The single ellipsis character marks the place where the middle of the path was left out.
        QVERIFY(sShown.contains(QChar(0x2026)));
    }
}

void TestDbDialogs::setupDialog()
{
    TKestoDBConnection connection;
    // The string is set without opening the connection. The setup window still reads the server
    // and database names from it.
    connection.SetConnectionString(QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=Shop;Integrated Security=SSPI;Data Source=127.0.0.1,1"));
    TKestoDBWizard wizard;
    wizard.SetAppname(QStringLiteral("Setup"));
    wizard.SetDBConnection(&connection);
    QString sServer, sDatabase, sTitle;
    bool bWizardShown = false;
    TModalScript script;
    script.Then<TfrmDBSetup>([&](TfrmDBSetup *dialog) {
        sTitle = dialog->windowTitle();
        sServer = dialog->txtDbServer->text();
        sDatabase = dialog->txtDbName->text();
        QCOMPARE(dialog->focusWidget(), dialog->btnClose);
        dialog->btnTestDb->click(); // not connected: straight to the wizard
    });
    script.Then<TfrmDBWizard>([&](TfrmDBWizard *dialog) {
        bWizardShown = true;
        QCOMPARE(dialog->txtHostname->text(), QString()); // pre-filled only from an open connection
        dialog->Button1->click();
    });
    // Cancelling the wizard leads back to the setup window, which is still open and has to be
    // closed by a step of its own.
    script.Then<TfrmDBSetup>([](TfrmDBSetup *dialog) { dialog->btnClose->click(); });
    // True is returned although the wizard was cancelled on the way.
    QVERIFY(wizard.ShowDatabaseSetup());
    VERIFY_SCRIPT(script);
    QVERIFY(script.Finished());
    QCOMPARE(sTitle, QStringLiteral("Database Setup"));
    QCOMPARE(sServer, QStringLiteral("127.0.0.1,1"));
    QCOMPARE(sDatabase, QStringLiteral("Shop"));
    QVERIFY(bWizardShown);
}

// With an open connection the setup window asks first; No leaves the wizard closed, Yes opens it
// with the current server filled in.
void TestDbDialogs::setupDialogAsksWhenConnected()
{
    const QString sDatabase = fEnv->Path("setup.db");
    QCOMPARE(RunSqlite(sDatabase, {QStringLiteral("CREATE TABLE Store (ID INTEGER)")}), QString());
    TKestoDBConnection connection;
    TKestoDBWizard wizard;
    wizard.SetAppname(QStringLiteral("Setup"));
    wizard.SetDBConnection(&connection);
    // Connecting through the wizard opens the connection, which is what makes the setup window ask
    // before it reconfigures anything.
    QVERIFY(wizard.ConnectWithString(QStringLiteral("Provider=SQLite;Data Source=") + sDatabase));

    QString sTitle, sText, sPrefilled;
    TModalScript script;
    // The order of the steps follows the windows: setup, question answered No, setup again,
    // question answered Yes, wizard, and setup once more to close it. Title and text are taken
    // from the first question.
    script.Then<TfrmDBSetup>([](TfrmDBSetup *dialog) { dialog->btnTestDb->click(); })
        .ThenMessageBox(QMessageBox::No, &sTitle, &sText)
        .Then<TfrmDBSetup>([](TfrmDBSetup *dialog) { dialog->btnTestDb->click(); })
        .ThenMessageBox(QMessageBox::Yes)
        .Then<TfrmDBWizard>([&sPrefilled](TfrmDBWizard *dialog) {
            sPrefilled = dialog->txtHostname->text();
            dialog->Button1->click();
        })
        .Then<TfrmDBSetup>([](TfrmDBSetup *dialog) { dialog->btnClose->click(); });
    QVERIFY(wizard.ShowDatabaseSetup());
    VERIFY_SCRIPT(script);
    QVERIFY(script.Finished());
    QCOMPARE(sTitle, QStringLiteral("Configure Database Connection"));
    QCOMPARE(sText, QStringLiteral("The database connection already seems to be configured.\n\nConfigure anyway?"));
    // The data source of an embedded database is a file, never a server's host name.
    QCOMPARE(sPrefilled, QString());
}

// OK with the SQLite choice and no file name says so and keeps the dialog open.
void TestDbDialogs::connectionPropertiesNeedSqliteFile()
{
    // The provider in the string selects the second entry of the list, and the empty data source
    // leaves the file name blank.
    TfrmDataLink dialog(QStringLiteral("Provider=SQLite;Data Source="));
    dialog.show();
    QCOMPARE(dialog.cboProvider->currentIndex(), 1);
    QString sText;
    TModalScript script;
    script.ThenMessageBox(QMessageBox::Ok, nullptr, &sText);
    dialog.btnOK->click();
    VERIFY_SCRIPT(script);
    QCOMPARE(sText, QStringLiteral("Enter the file name of the SQLite database."));
    QVERIFY(dialog.isVisible());
    // 0 means that the dialog was neither accepted nor rejected. As it was opened with show() and
    // not exec(), its result can be read between the two clicks.
    QCOMPARE(dialog.result(), 0);
    dialog.txtDatabaseFile->setText(fEnv->Path("shop.db"));
    dialog.btnOK->click();
    QCOMPARE(dialog.result(), int(mrOk));
}

// Fields come from the initial string, untouched entries survive, the shown string hides the password.
void TestDbDialogs::connectionPropertiesSqlServer()
{
    // The provider differs from the one the wizard writes, and Connect Timeout has no field in the
    // checks below. Both must come through unchanged. A User ID without integrated security
    // selects SQL Server authentication.
    const QString sInitial = QStringLiteral("Provider=SQLNCLI11;Initial Catalog=Shop;Password=old;User ID=clerk;Data Source=srv;Connect Timeout=5");
    TfrmDataLink dialog(sInitial);
    QCOMPARE(dialog.cboProvider->currentIndex(), 0);
    QCOMPARE(dialog.txtServer->text(), QStringLiteral("srv"));
    QCOMPARE(dialog.txtDatabase->text(), QStringLiteral("Shop"));
    QVERIFY(dialog.rbSqlAuth->isChecked());
    QCOMPARE(dialog.txtUserName->text(), QStringLiteral("clerk"));
    dialog.txtPassword->setText(QStringLiteral("new;pass"));
    const QString sEdited = dialog.ConnectionString();
    // The old password is replaced in its place and quoted because of its semicolon, Persist
    // Security Info is added behind it, and the other entries keep their order.
    QCOMPARE(sEdited, QStringLiteral("Provider=SQLNCLI11;Initial Catalog=Shop;Password=\"new;pass\";Persist Security Info=True;User ID=clerk;"
                                     "Data Source=srv;Connect Timeout=5"));
    QVERIFY(!dialog.lblConnectionString->text().contains(QStringLiteral("new;pass")));
    QVERIFY(dialog.lblConnectionString->text().contains(QStringLiteral("Password=********")));

    dialog.rbWindowsAuth->click();
    QVERIFY(!dialog.txtPassword->isEnabled());
    QVERIFY(dialog.ConnectionString().contains(QStringLiteral("Integrated Security=SSPI")));
    // Switching to Windows authentication must take the password out of the string and not merely
    // disable its field.
    QVERIFY(!dialog.ConnectionString().contains(QStringLiteral("Password")));

    TModalScript script;
    script.Then<TfrmDataLink>([](TfrmDataLink *d) {
        d->txtServer->setText(QStringLiteral("elsewhere"));
        d->btnCancel->click();
    });
    // Cancel gives back the initial string unchanged, even though the server field was edited
    // before.
    QCOMPARE(TfrmDataLink::PromptDataSource(nullptr, sInitial), sInitial);
    VERIFY_SCRIPT(script);
}

void TestDbDialogs::connectionPropertiesSqlite()
{
    const QString sDatabase = fListed;
    QString sSucceeded, sFailed;
    TModalScript script;
    // These steps run nested: the click on Browse returns after the next step has closed the file
    // chooser, so the field can be checked on the following line. The test message is answered by
    // its own step in the same way.
    script.Then<TfrmDataLink>([sDatabase](TfrmDataLink *d) {
        QCOMPARE(d->txtServer->text(), QStringLiteral("srv"));
        d->cboProvider->setCurrentIndex(1);
        d->btnBrowse->click();
        QCOMPARE(d->txtDatabaseFile->text(), sDatabase);
        d->btnTestConnection->click();
    });
    // Finds the input line by the object name that Qt's own file dialog gives it. A native file
    // dialog has no such child, so the test depends on Qt's dialog being used.
    script.Then<QFileDialog>([sDatabase](QFileDialog *chooser) {
        auto *fileName = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(fileName);
        fileName->setText(sDatabase);
        QTest::keyClick(fileName, Qt::Key_Return);
    });
    script.ThenMessageBox(QMessageBox::Ok, nullptr, &sSucceeded);
    script.Then<TfrmDataLink>([](TfrmDataLink *d) {
        d->txtDatabaseFile->setText(QStringLiteral("/nonexistent/rms.db"));
        d->btnTestConnection->click();
    });
    script.ThenMessageBox(QMessageBox::Ok, nullptr, &sFailed);
    // A database without web orders is refused by Test connection and by OK.
    const QString sOther = fNoCatalog;
    QString sNoOrders, sRefused;
    script.Then<TfrmDataLink>([sOther](TfrmDataLink *d) {
        d->txtDatabaseFile->setText(sOther);
        d->btnTestConnection->click();
    });
    script.ThenMessageBox(QMessageBox::Ok, nullptr, &sNoOrders);
    // The file name is still the one from the step before. OK must refuse it and leave the dialog
    // open, or the last step would find no dialog to work with.
    script.Then<TfrmDataLink>([](TfrmDataLink *d) { d->btnOK->click(); });
    script.ThenMessageBox(QMessageBox::Ok, nullptr, &sRefused);
    script.Then<TfrmDataLink>([sDatabase](TfrmDataLink *d) {
        d->txtDatabaseFile->setText(sDatabase);
        d->btnOK->click();
    });
    // The server srv from the initial string must be gone: after the switch to SQLite, the result
    // has the provider and the file and no other entry.
    QCOMPARE(TfrmDataLink::PromptDataSource(nullptr, QStringLiteral("Provider=SQLOLEDB.1;Data Source=srv")),
             QStringLiteral("Provider=SQLite;Data Source=") + sDatabase);
    VERIFY_SCRIPT(script);
    QCOMPARE(sSucceeded, QStringLiteral("Test connection succeeded."));
    QVERIFY2(sFailed.startsWith(QStringLiteral("Test connection failed")) && sFailed.contains(QStringLiteral("does not exist")), qPrintable(sFailed));
    // The same reason appears in both messages, after a lead when the connection is tested and on
    // its own when OK refuses the database.
    QCOMPARE(sNoOrders, QStringLiteral("Test connection failed:\n\nthis database has no web orders (table Exchange is missing)"));
    QCOMPARE(sRefused, QStringLiteral("this database has no web orders (table Exchange is missing)"));
}

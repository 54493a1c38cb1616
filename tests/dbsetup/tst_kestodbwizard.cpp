/*
 * Exercises the connection wizard component against the user hive of a test environment, a real
 * SQLite file and a local SQL Server address that refuses connections. Most tests build a Rig,
 * queue the answers to the expected windows in a TModalScript, and then make the call that opens
 * them, because that call blocks until the windows close. Afterwards they compare the result, the
 * collected log and the string left in the registry. The environment and the database are made
 * once for the class, while the hive is emptied before each test, so a test writes whatever stored
 * string it needs.
 */
#include "tst_kestodbwizard.h"

#include "dbsetup/form_datalink.h"
#include "dbsetup/form_dbsetup.h"
#include "dbsetup/form_wizard_dbconfig.h"
#include "dbsetup/kestodbconnection.h"
#include "dbsetup/kestodbwizard.h"
#include "tests/support/modalscript.h"
#include "platform/core/registry.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QPushButton>
#include <QTabWidget>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

namespace {

const QString App = QStringLiteral("Qel Sync");
// The last part is the name given to SetAppname, so App and both keys must keep the same spelling
// or the tests look in the wrong place.
const QString CurrentKey = QStringLiteral("Software\\Trevalise Limited\\Qel Sync");
const QString FormerKey = QStringLiteral("Software\\Marlowen Technology Group\\Qel Sync");

// The "Database" value of a key of the user hive; nullopt when the key or value is absent.
std::optional<QString> StoredString(const QString &sKey)
{
    TRegistry registry(HKEY_CURRENT_USER);
    // The order matters: the value is looked up only once the key is open. A value that is present
    // but empty comes back as an empty string, not nullopt, and formerPlaceEmptyOrMissing relies
    // on that difference.
    if (!registry.OpenKeyReadOnly(sKey) || !registry.ValueExists(QStringLiteral("Database")))
        return std::nullopt;
    return registry.ReadString(QStringLiteral("Database"));
}

// Gives one section of a registry text file, closed by a blank line so that several blocks can be
// joined with + and written together. The two-argument arg() fills both places in one pass, so a
// %1 or %2 inside a key or value is left as it is.
QString HiveBlock(const QString &sKey, const QString &sValue)
{
    return QStringLiteral("[HKEY_CURRENT_USER\\%1]\r\n\"Database\"=%2\r\n\r\n").arg(sKey, HiveString(sValue));
}

} // namespace

// A wizard component with its connection and a log that collects every message.
struct TestKestoDBWizard::Rig {
    // Declared before the wizard, which is given a pointer to it, so that it is destroyed after
    // the wizard.
    TKestoDBConnection connection;
    TKestoDBWizard wizard;
    QStringList log;

    Rig()
    {
        wizard.SetAppname(App);
        wizard.SetDBConnection(&connection);
        // Set after the name and the connection, so the log holds the messages of the calls a test
        // makes. Tests that look at a position in the log, such as connectWithStringFailure,
        // depend on this.
        wizard.SetOnLogMessage([this](const QString &sMessage) { log << sMessage; });
    }
    QString Log() const { return log.join(u'\n'); }
};

void TestKestoDBWizard::initTestCase()
{
    fEnv = std::make_unique<TTestEnvironment>();
    QVERIFY(fEnv->IsValid());
    fDatabase = fEnv->Path("rms.db");
    // Anything but an empty answer fails the setup, and QTest then skips the test functions
    // instead of running them without their database.
    QCOMPARE(RunSqlite(fDatabase, {QStringLiteral("CREATE TABLE Store (ID INTEGER)"), QStringLiteral("CREATE TABLE Exchange (ID INTEGER)")}), QString());
    // The order and spelling of the parts matter: attemptThroughConnectionProperties compares this
    // text, character by character, with what the connection-properties dialog produces for the
    // same file.
    fSqliteString = QStringLiteral("Provider=SQLite;Data Source=") + fDatabase;
}

void TestKestoDBWizard::init()
{
    // QTest calls this before each data row as well as each test function, so a string stored by
    // one row is not the starting state of the next.
    fEnv->ClearUserHive();
}

void TestKestoDBWizard::cleanupTestCase()
{
    fEnv.reset();
}

void TestKestoDBWizard::connectionStringValue_data()
{
    QTest::addColumn<QString>("sConnectionString");
    QTest::addColumn<QString>("sKey");
    QTest::addColumn<QString>("sExpected");
    const QString sShop = QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=Shop;Data Source=srv");
    QTest::newRow("catalog") << sShop << "Initial Catalog" << "Shop";
    QTest::newRow("last entry, no semicolon") << sShop << "Data Source" << "srv";
    QTest::newRow("key case ignored, value kept") << QStringLiteral("provider=SQLOLEDB.1;DATA SOURCE=MyServer") << "data source" << "MyServer";
    // An absent key, an empty value and an empty connection string all give an empty result, so a
    // caller cannot tell these cases apart.
    QTest::newRow("absent") << QStringLiteral("Provider=SQLOLEDB.1;Data Source=srv") << "Initial Catalog" << "";
    // "Source" is found inside "Data Source=srv" and gives srv; a comparison of whole keys would
    // give an empty string here.
    QTest::newRow("Source matches Data Source") << sShop << "Source" << "srv";
    // Of the two User ID entries, a and b, the search stops at a.
    QTest::newRow("first occurrence wins") << QStringLiteral("User ID=a;Data Source=one;User ID=b") << "User ID" << "a";
    QTest::newRow("empty value") << QStringLiteral("Initial Catalog=;Data Source=srv") << "Initial Catalog" << "";
    QTest::newRow("empty string") << QString() << "Data Source" << "";
}

// The component and the connection class answer by the same substring rule.
void TestKestoDBWizard::connectionStringValue()
{
    QFETCH(QString, sConnectionString);
    QFETCH(QString, sKey);
    QFETCH(QString, sExpected);
    Rig rig;
    // Only the connection receives the string, and init() has emptied the hive, so the wizard can
    // answer correctly only by asking the connection it was given.
    rig.connection.SetConnectionString(sConnectionString);
    QCOMPARE(rig.connection.GetConnectionStringValue(sKey), sExpected);
    QCOMPARE(rig.wizard.GetConnectionStringValue(sKey), sExpected);
}

void TestKestoDBWizard::connectionClass_data()
{
    QTest::addColumn<QString>("sConnectionString");
    QTest::addColumn<bool>("bIsMSSQL");
    QTest::newRow("SQLOLEDB.1") << "Provider=SQLOLEDB.1;Data Source=srv" << true;
    // The version suffix is not needed either: sqloledb counts just as SQLOLEDB.1 does.
    QTest::newRow("lower case") << "Provider=sqloledb;Data Source=srv" << true;
    QTest::newRow("SQLite") << "Provider=SQLite;Data Source=/x.db" << false;
    // A native client provider does not count, although it also talks to SQL Server; the answer
    // depends on the provider name alone.
    QTest::newRow("native client") << "Provider=SQLNCLI11;Data Source=srv" << false;
    // The quote is never closed, so no provider can be read and the answer is false, not a
    // failure.
    QTest::newRow("malformed") << "Provider=\"SQLOLEDB" << false;
}

void TestKestoDBWizard::connectionClass()
{
    QFETCH(QString, sConnectionString);
    QFETCH(bool, bIsMSSQL);
    TKestoDBConnection connection;
    // Checked before a string is set, so it covers the value the constructor leaves.
    QVERIFY(!connection.LoginPrompt());
    connection.SetConnectionString(sConnectionString);
    QCOMPARE(connection.isMSSQL(), bIsMSSQL);
    // The same answer is read by name through Qt's property system, which breaks separately from
    // the method if the property declaration is changed.
    QCOMPARE(connection.property("isMSSQL").toBool(), bIsMSSQL);
}

// The move copies to the current place before it empties the former one, and logs the find
// without the password.
void TestKestoDBWizard::formerPlaceIsMoved()
{
    const QString sStored = QStringLiteral("Provider=SQLOLEDB.1;Password=Hush42;Persist Security Info=True;User ID=sa;Data Source=srv");
    QVERIFY(fEnv->WriteUserHive(HiveBlock(FormerKey, sStored)));
    Rig rig;
    QCOMPARE(rig.wizard.GetConnectionString(), sStored);
    // The mask has eight stars and Hush42 has six characters, so the expected text also shows that
    // the mask does not follow the password's length.
    QVERIFY2(rig.Log().contains(QStringLiteral("Found old style key: Provider=SQLOLEDB.1;Password=********;")), qPrintable(rig.Log()));
    QVERIFY(!rig.Log().contains(QStringLiteral("Hush42")));
    QCOMPARE(StoredString(CurrentKey), std::optional<QString>(sStored));
    // Holds when the value alone or the whole key is gone, since StoredString gives nullopt for
    // both.
    QCOMPARE(StoredString(FormerKey), std::nullopt);

    // A new Rig has nothing cached, so its answer has to come from the registry.
    Rig again; // the next run reads the current place
    QCOMPARE(again.wizard.GetConnectionString(), sStored);
    QVERIFY(!again.Log().contains(QStringLiteral("Found old style key")));
}

void TestKestoDBWizard::formerPlaceEmptyOrMissing()
{
    Rig rig;
    QCOMPARE(rig.wizard.GetConnectionString(), QString());
    QVERIFY(rig.log.contains(QStringLiteral("No old style key exists.")));

    // An empty former value counts as nothing to move: it must not overwrite the string in the
    // current place, and it is left where it was.
    QVERIFY(fEnv->WriteUserHive(HiveBlock(FormerKey, QString()) + HiveBlock(CurrentKey, fSqliteString)));
    Rig withEmptyFormer;
    QCOMPARE(withEmptyFormer.wizard.GetConnectionString(), fSqliteString);
    QVERIFY(!withEmptyFormer.Log().contains(QStringLiteral("Found old style key")));
    QCOMPARE(StoredString(FormerKey), std::optional<QString>(QString()));
}

// The wizard keeps the first string it reads until SetAppname is given another name. The hive is
// changed behind its back to tell a cached answer from a fresh one.
void TestKestoDBWizard::cacheFollowsAppname()
{
    QVERIFY(fEnv->WriteUserHive(HiveBlock(CurrentKey, QStringLiteral("A=1")) +
                                HiveBlock(QStringLiteral("Software\\Trevalise Limited\\Other"), QStringLiteral("B=2"))));
    Rig rig;
    QCOMPARE(rig.wizard.GetConnectionString(), QStringLiteral("A=1"));
    // Writing replaces the whole hive, so the key of Other disappears along with the old value of
    // A.
    QVERIFY(fEnv->WriteUserHive(HiveBlock(CurrentKey, QStringLiteral("changed=1"))));
    QCOMPARE(rig.wizard.GetConnectionString(), QStringLiteral("A=1")); // cached
    rig.wizard.SetAppname(QStringLiteral("Other"));
    QCOMPARE(rig.wizard.GetConnectionString(), QString()); // re-read: Other is gone from the new hive
    // Going back to the first name must read again too. If strings were remembered by name, A=1
    // would return here instead of changed=1.
    rig.wizard.SetAppname(App);
    QCOMPARE(rig.wizard.GetConnectionString(), QStringLiteral("changed=1"));
}

void TestKestoDBWizard::defaultSchemaForUnifyPOS_data()
{
    QTest::addColumn<QString>("sConnectionString");
    QTest::addColumn<QString>("sStored");
    QTest::newRow("UnifyPOS") << "Provider=UnifyPOS;Data Source=srv" << "Provider=UnifyPOS;Data Source=srv;defaultSchema=pub";
    QTest::newRow("any case") << "provider=unifypos;Data Source=srv" << "provider=unifypos;Data Source=srv;defaultSchema=pub";
    // The string already ends in a semicolon, so none is added before defaultSchema; the rows
    // above have none at the end and get one.
    QTest::newRow("trailing semicolon") << "Provider=UNIFYPOS;" << "Provider=UNIFYPOS;defaultSchema=pub";
    // The key is recognised in any case, and the caller's own value x is kept instead of pub.
    QTest::newRow("schema present") << "Provider=UnifyPOS;DEFAULTSCHEMA=x" << "Provider=UnifyPOS;DEFAULTSCHEMA=x";
    QTest::newRow("other provider") << "Provider=SQLOLEDB.1;Data Source=srv" << "Provider=SQLOLEDB.1;Data Source=srv";
}

// The registry gets the schema; the cached string stays as the caller gave it.
void TestKestoDBWizard::defaultSchemaForUnifyPOS()
{
    QFETCH(QString, sConnectionString);
    QFETCH(QString, sStored);
    Rig rig;
    QVERIFY(rig.wizard.SaveConnectionString(sConnectionString));
    QCOMPARE(StoredString(CurrentKey), std::optional<QString>(sStored));
    QCOMPARE(rig.wizard.GetConnectionString(), sConnectionString);
    // The log line also carries the string as given, without the added schema.
    QVERIFY(rig.log.contains(QStringLiteral("SaveConnectionString: ") + sConnectionString));
}

// A second call with the same string keeps the open connection: a temporary table, which lives
// only as long as its SQLite connection, is still there.
void TestKestoDBWizard::connectWithStringTwice()
{
    Rig rig;
    QVERIFY(rig.wizard.ConnectWithString(fSqliteString));
    QVERIFY(rig.connection.Connected());
    QVERIFY(QSqlQuery(rig.connection.Database()).exec(QStringLiteral("CREATE TEMP TABLE probe (x INTEGER)")));
    QVERIFY(rig.log.contains(QStringLiteral("ConnectWithString SUCCESS!!")));
    // Cleared so that the exact comparison below covers the second call alone: two lines, with no
    // disconnect between them.
    rig.log.clear();

    QVERIFY(rig.wizard.ConnectWithString(fSqliteString));
    QCOMPARE(rig.log, QStringList({QStringLiteral("ConnectWithString: ") + fSqliteString,
                                   QStringLiteral("It appears the database is connected and already configured like this.")}));
    QVERIFY(QSqlQuery(rig.connection.Database()).exec(QStringLiteral("SELECT * FROM temp.probe")));
}

void TestKestoDBWizard::connectWithStringFailure_data()
{
    QTest::addColumn<QString>("sConnectionString");
    QTest::newRow("missing SQLite file") << QStringLiteral("Provider=SQLite;Data Source=/nonexistent/rms.db");
    // The semicolon belongs to the password, which is why it is quoted; masking has to treat the
    // quoted text as one value. The data source is a host and a port separated by a comma, and the
    // refusal means the row needs no SQL Server.
    QTest::newRow("SQL Server refused")
        << QStringLiteral("Provider=SQLOLEDB.1;Password=\"Hush;42\";Persist Security Info=True;User ID=sa;Data Source=127.0.0.1,1");
}

// The driver's refusal is logged after "ConnectWithString FAILED: "; the password appears in no line.
void TestKestoDBWizard::connectWithStringFailure()
{
    QFETCH(QString, sConnectionString);
    Rig rig;
    QVERIFY(!rig.wizard.ConnectWithString(sConnectionString));
    QVERIFY(!rig.connection.Connected());
    // Entry 0 is the "ConnectWithString: " line, so the old connection is dropped before the new
    // one is tried. value() gives an empty string for a short log, which fails the comparison
    // without a crash.
    QCOMPARE(rig.log.value(1), QStringLiteral("RECONFIGURATION - disconnecting"));
    QVERIFY2(rig.log.constLast().startsWith(QStringLiteral("ConnectWithString FAILED: ")), qPrintable(rig.Log()));
    // A last line longer than the bare prefix means that some text of the driver follows it.
    QVERIFY(rig.log.constLast().size() > QStringLiteral("ConnectWithString FAILED: ").size());
    QVERIFY2(!rig.Log().contains(QStringLiteral("Hush")), qPrintable(rig.Log()));
}

void TestKestoDBWizard::attemptWithStoredString()
{
    // The string is stored beforehand, so the attempt can succeed without asking the user for
    // anything.
    QVERIFY(fEnv->WriteUserHive(HiveBlock(CurrentKey, fSqliteString)));
    Rig rig;
    TModalScript script; // no window may open
    QVERIFY(rig.wizard.AttemptConnection(true));
    QVERIFY(rig.connection.Connected());
    QVERIFY(rig.log.contains(QStringLiteral("AttemptConnection() Called - Stored Connection String is: ") + fSqliteString));
    QVERIFY(!rig.log.contains(QStringLiteral("Connect FAILED")));
    QVERIFY2(script.Errors().isEmpty(), qPrintable(script.Errors().join(u'\n')));
}

// Without a string the wizard opens. A connection that fails asks "Try Again?" when allowed; a
// Cancel (or Escape) tried nothing, so nothing failed: no question, and the wizard says it was cancelled.
void TestKestoDBWizard::attemptRetryQuestion()
{
    Rig rig;
    QString sTitle;
    QString sText;
    // Used for both rounds, because each retry opens a new dialog that has to be filled in again.
    const auto finishWithRefusedServer = [](TfrmDBWizard *dialog) {
        dialog->txtHostname->setText(QStringLiteral("127.0.0.1,1"));
        dialog->tabs->setCurrentIndex(3); // the database pages need a server; the dialog tests cover them
        dialog->btnFinish->click();
    };
    // The steps must be queued before AttemptConnection, which does not return while its windows
    // are open.
    TModalScript script;
    // Two rounds are played: refused, Yes, refused, No. The wizard is therefore launched twice,
    // which is the count of 2 expected in the log below.
    script.Then<TfrmDBWizard>(finishWithRefusedServer)
        .ThenMessageBox(QMessageBox::Yes, &sTitle, &sText)
        .Then<TfrmDBWizard>(finishWithRefusedServer)
        .ThenMessageBox(QMessageBox::No);
    QVERIFY(!rig.wizard.AttemptConnection(true));
    QVERIFY(script.Finished());
    QVERIFY2(script.Errors().isEmpty(), qPrintable(script.Errors().join(u'\n')));
    QCOMPARE(sText, QStringLiteral("Failed to connect to database server! Try Again?"));
    // A failed connection followed by No is not a cancellation; the loop below checks the opposite
    // case on the same wizard.
    QVERIFY(!rig.wizard.Cancelled());
    QCOMPARE(rig.log.count(QStringLiteral("No connection - attempting to launch configuration")), 2);

    // The Cancel button and the Escape key leave the dialog by different routes and must have the
    // same outcome.
    for (const bool bEscape : {false, true}) {
        TModalScript cancelled; // the retry question would be a window no step answers
        cancelled.Then<TfrmDBWizard>([bEscape](TfrmDBWizard *dialog) {
            if (bEscape)
                QTest::keyClick(dialog, Qt::Key_Escape);
            else
                QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        });
        QVERIFY(!rig.wizard.AttemptConnection(true));
        // Keeps the event loop running a little longer, so a question that opens late still shows
        // up among the script's errors.
        QTest::qWait(50);
        QVERIFY(cancelled.Finished());
        QVERIFY2(cancelled.Errors().isEmpty(), qPrintable(cancelled.Errors().join(u'\n')));
        QVERIFY(rig.wizard.Cancelled());
        QVERIFY(rig.log.contains(QStringLiteral("ConfigureDatabase cancelled by the user")));
    }
}

// "Connection properties..." opens on the server typed on the first page, not on an older string.
void TestKestoDBWizard::connectionPropertiesStartFromTheTypedServer()
{
    Rig rig;
    // Gives the component an older string, so that opening on the wrong one would show in the
    // result.
    QVERIFY(rig.wizard.ConnectWithString(fSqliteString));
    QString sOpenedOn;
    TModalScript script;
    script.Then<TfrmDBWizard>([](TfrmDBWizard *dialog) {
              QTest::keyClicks(dialog->txtHostname, QStringLiteral("backoffice\\SQLEXPRESS"));
              QTest::mouseClick(dialog->btnBuildConnectionString, Qt::LeftButton);
          })
        .Then<TfrmDataLink>([&sOpenedOn](TfrmDataLink *dialog) {
            sOpenedOn = dialog->cboProvider->currentText() + u'|' + dialog->txtServer->text();
            dialog->btnCancel->click();
        })
        .Then<TfrmDBWizard>([](TfrmDBWizard *dialog) { dialog->Button1->click(); });
    // Closing the inner dialog brings the wizard back, so the script needs a third step to cancel
    // it, and the call returns false.
    QVERIFY(!rig.wizard.ConfigureDatabase());
    QVERIFY2(script.Errors().isEmpty(), qPrintable(script.Errors().join(u'\n')));
    // Only the part after the bar is compared, which leaves the provider's display text free to
    // change.
    QVERIFY2(sOpenedOn.endsWith(QStringLiteral("|backoffice\\SQLEXPRESS")), qPrintable(sOpenedOn));
}

// The wizard's first page says why the stored connection failed, and the log has it too.
void TestKestoDBWizard::storedConnectionFailureIsShown()
{
    Rig rig;
    const QString sMissing = fEnv->Path("moved-away/rms.db");
    // Saving does not try the string, so it succeeds even for a missing file; the failure comes
    // with AttemptConnection below.
    QVERIFY(rig.wizard.SaveConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + sMissing));
    QString sShown;
    TModalScript script;
    script.Then<TfrmDBWizard>([&sShown](TfrmDBWizard *dialog) {
        // A hidden label counts as empty, so a text that is set but not displayed fails the check.
        sShown = dialog->lblConnectFailure->isVisible() ? dialog->lblConnectFailure->text() : QString();
        dialog->Button1->click();
    });
    // With false there is no retry question after the wizard closes, so one script step is enough.
    QVERIFY(!rig.wizard.AttemptConnection(false));
    QVERIFY(script.Finished());
    QVERIFY2(script.Errors().isEmpty(), qPrintable(script.Errors().join(u'\n')));
    QVERIFY2(sShown.startsWith(QStringLiteral("The stored connection failed: ")) && sShown.contains(sMissing), qPrintable(sShown));
    QVERIFY(rig.wizard.LastConnectError().contains(sMissing));
    QVERIFY2(rig.Log().contains(QStringLiteral("ConnectWithString FAILED: ")) && rig.Log().contains(sMissing), qPrintable(rig.Log()));
}

// With an owner that is never shown (as in Slipwise), every window opens centred on the screen,
// and the wizard run from the setup dialog centred on that dialog.
void TestKestoDBWizard::windowsOpenCentred()
{
    QWidget owner; // hidden, at 0,0 with a default size
    TKestoDBConnection connection;
    auto *wizard = new TKestoDBWizard(&owner);
    wizard->SetAppname(App);
    wizard->SetDBConnection(&connection);
    // This string cannot connect, which is what makes AttemptConnection open the wizard at all.
    QVERIFY(wizard->SaveConnectionString(QStringLiteral("Provider=SQLite;Data Source=") + fEnv->Path("moved-away/rms.db")));
    QMap<QString, QRect> seen;
    // The geometry is copied while the window is open, because the dialog may be gone once the
    // modal call returns. It includes the window frame.
    auto record = [&seen](const QString &sName, QWidget *window) { seen[sName] = window->frameGeometry(); };
    TModalScript script;
    script.Then<TfrmDBWizard>([&](TfrmDBWizard *dialog) {
            record(QStringLiteral("wizard"), dialog);
            // A server that refuses: the connection fails, so the retry question follows.
            dialog->txtHostname->setText(QStringLiteral("127.0.0.1,1"));
            dialog->tabs->setCurrentIndex(3);
            dialog->btnFinish->click();
        })
        .Then<QMessageBox>([&](QMessageBox *box) {
            record(QStringLiteral("try again"), box);
            box->button(QMessageBox::No)->click();
        });
    QVERIFY(!wizard->AttemptConnection(true));
    QVERIFY(script.Finished());
    QVERIFY2(script.Errors().isEmpty(), qPrintable(script.Errors().join(u'\n')));
    // The second half has its own script. The setup dialog appears in it twice: once to start the
    // wizard, and again after the wizard is cancelled, to be closed.
    TModalScript setup;
    setup.Then<TfrmDBSetup>([&](TfrmDBSetup *dialog) {
            record(QStringLiteral("setup"), dialog);
            dialog->btnTestDb->click();
        })
        .Then<TfrmDBWizard>([&](TfrmDBWizard *dialog) {
            record(QStringLiteral("wizard from setup"), dialog);
            dialog->Button1->click();
        })
        .Then<TfrmDBSetup>([](TfrmDBSetup *dialog) { dialog->btnClose->click(); });
    wizard->ShowDatabaseSetup();
    QVERIFY(setup.Finished());
    QVERIFY2(setup.Errors().isEmpty(), qPrintable(setup.Errors().join(u'\n')));
    const QPoint screen = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows for rounding when odd sizes are halved: the horizontal and vertical offsets may add
    // up to 4, so 2 and 2 pass while 3 and 2 do not.
    auto near = [](QPoint a, QPoint b) { return (a - b).manhattanLength() <= 4; };
    for (const char *pszName : {"wizard", "try again", "setup"})
        QVERIFY2(near(seen.value(QString::fromLatin1(pszName)).center(), screen),
                 qPrintable(QStringLiteral("%1 at %2,%3").arg(pszName).arg(seen.value(QString::fromLatin1(pszName)).x()).arg(seen.value(QString::fromLatin1(pszName)).y())));
    // Compared with where the setup dialog really was, not with the screen, so it holds wherever
    // that dialog opened.
    QVERIFY(near(seen.value(QStringLiteral("wizard from setup")).center(), seen.value(QStringLiteral("setup")).center()));
}

// The "..." button leads to the connection-properties dialog; a working SQLite string from it is
// stored, applied, and ends the wizard.
void TestKestoDBWizard::attemptThroughConnectionProperties()
{
    Rig rig;
    // A local copy lets the step capture the path alone instead of the whole test object.
    const QString sDatabase = fDatabase;
    TModalScript script;
    // There is no further wizard step after the properties dialog: the working string closes the
    // wizard by itself.
    script.Then<TfrmDBWizard>([](TfrmDBWizard *dialog) { dialog->btnBuildConnectionString->click(); })
        .Then<TfrmDataLink>([sDatabase](TfrmDataLink *dialog) {
            // Index 1 is the SQLite provider, as the string expected below shows; reordering the
            // list in the dialog breaks this step.
            dialog->cboProvider->setCurrentIndex(1);
            dialog->txtDatabaseFile->setText(sDatabase);
            dialog->btnOK->click();
        });
    QVERIFY(rig.wizard.AttemptConnection(true));
    QVERIFY2(script.Errors().isEmpty(), qPrintable(script.Errors().join(u'\n')));
    QVERIFY(rig.connection.Connected());
    QCOMPARE(StoredString(CurrentKey), std::optional<QString>(fSqliteString));
    QVERIFY(rig.log.contains(QStringLiteral("ShowAdvancedConfiguration() Called")));
}

// A cancelled connection-properties dialog returns its initial string: empty keeps the wizard open,
// the current string is saved and applied again.
void TestKestoDBWizard::connectionPropertiesCancelled()
{
    Rig rig;
    TModalScript script;
    script.Then<TfrmDataLink>([](TfrmDataLink *dialog) { dialog->btnCancel->click(); });
    // No connection string exists yet, so the dialog hands back an empty one: the result is false
    // and nothing is written.
    QVERIFY(!rig.wizard.ShowAdvancedConfiguration(nullptr));
    QCOMPARE(StoredString(CurrentKey), std::nullopt);

    QVERIFY(rig.wizard.ConnectWithString(fSqliteString));
    script.Then<TfrmDataLink>([](TfrmDataLink *dialog) { dialog->reject(); });
    // The result is true although the dialog was rejected, because the string handed back is the
    // one already in use. A caller cannot take true to mean that the user pressed OK.
    QVERIFY(rig.wizard.ShowAdvancedConfiguration(nullptr));
    QCOMPARE(StoredString(CurrentKey), std::optional<QString>(fSqliteString));
    QVERIFY2(script.Errors().isEmpty(), qPrintable(script.Errors().join(u'\n')));
}

// Finishing the wizard stores the built string; the refused connect then makes the result false.
// ForceSQLAuthOnly reaches the dialog: its Windows choice is off and the SQL credentials are used.
void TestKestoDBWizard::configureDatabaseStoresBuiltString()
{
    Rig rig;
    rig.wizard.SetForceSQLAuthOnly(true);
    // Starts as true so that the check below fails if the dialog step does not run.
    bool bWindowsAuthOffered = true;
    TModalScript script;
    script.Then<TfrmDBWizard>([&bWindowsAuthOffered](TfrmDBWizard *dialog) {
        bWindowsAuthOffered = dialog->chkAuthWindows->isEnabled();
        dialog->txtHostname->setText(QStringLiteral("127.0.0.1,1"));
        dialog->btnNext->click();
        // The semicolon forces the builder to quote the password; unquoted, the value would end
        // after p.
        dialog->txtPass->setText(QStringLiteral("p;w"));
        dialog->tabs->setCurrentIndex(3); // the database pages need a server; the dialog tests cover them
        dialog->btnFinish->click();
    });
    QVERIFY(!rig.wizard.ConfigureDatabase());
    QVERIFY2(script.Errors().isEmpty(), qPrintable(script.Errors().join(u'\n')));
    QVERIFY(!bWindowsAuthOffered);
    // The user sa comes from the dialog, as the step types only a server and a password. No
    // database was chosen, so there is no Initial Catalog part.
    const QString sBuilt = QStringLiteral("Provider=SQLOLEDB.1;Password=\"p;w\";Persist Security Info=True;User ID=sa;Data Source=127.0.0.1,1");
    QCOMPARE(StoredString(CurrentKey), std::optional<QString>(sBuilt));
    QVERIFY(rig.log.constLast().startsWith(QStringLiteral("ConnectWithString FAILED: ")));
    QVERIFY(!rig.Log().contains(QStringLiteral("p;w")));
}

void TestKestoDBWizard::autoConfigureRunsAfterLoading()
{
    QVERIFY(fEnv->WriteUserHive(HiveBlock(CurrentKey, fSqliteString)));
    Rig rig;
    // Created before the switch is set, so that no signal can be missed.
    QSignalSpy spy(&rig.wizard, &TKestoDBWizard::AutoConfigured);
    rig.wizard.SetAutoConfigure(true);
    rig.wizard.SetAutoConfigure(true); // queued once only
    // Setting the switch does not connect at once; the work waits for the event loop, which leaves
    // the owner time to finish its setup.
    QVERIFY(!rig.connection.Connected());
    // Runs the event loop until the signal arrives, which a plain comparison would not do.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toBool(), true);
    QVERIFY(rig.connection.Connected());
    // Gives a second queued run the chance to appear before the count is checked again.
    QTest::qWait(20);
    QCOMPARE(spy.count(), 1);
}

void TestKestoDBWizard::configureDbSwitch_data()
{
    QTest::addColumn<QString>("sSwitch");
    QTest::addColumn<QString>("sExpected");
    // The probe prints two flags, and both must be 1 for a switch with either prefix and in either
    // case.
    QTest::newRow("-configuredb") << "-configuredb" << "result=1 setup=1";
    QTest::newRow("/CONFIGUREDB") << "/CONFIGUREDB" << "result=1 setup=1";
    QTest::newRow("no switch") << "" << "result=0 setup=0";
    // The word alone, without a dash or slash, is an ordinary argument and opens nothing.
    QTest::newRow("not a switch") << "configuredb" << "result=0 setup=0";
}

// The switch is read from the process's own command line, so a separate program carries it.
void TestKestoDBWizard::configureDbSwitch()
{
    QFETCH(QString, sSwitch);
    QFETCH(QString, sExpected);
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Lets the probe create its windows on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    // The probe is looked for beside this test program, so both have to be built into the same
    // directory.
    const QString sProgram = QCoreApplication::applicationDirPath() + QStringLiteral("/dbsetup_configuredb_probe");
    // An empty row passes no argument at all, not an empty one.
    probe.start(sProgram, sSwitch.isEmpty() ? QStringList() : QStringList{sSwitch});
    // Waits up to a minute. It also returns false when the program could not be started, and
    // errorString() then gives the reason.
    QVERIFY2(probe.waitForFinished(60000), qPrintable(probe.errorString()));
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), sExpected);
}

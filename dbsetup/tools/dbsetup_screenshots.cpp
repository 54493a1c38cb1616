// dbsetup_screenshots [output folder]: renders the four pages of the database configuration wizard,
// the setup window and the connection-properties dialog to PNG files (default: docs/images).
// Run with QT_QPA_PLATFORM=offscreen; the database page lists the databases of a throw-away SQLite
// file that stands in for a SQL Server, through the same listing statement.
#include "dbsetup/form_datalink.h"
#include "dbsetup/form_dbsetup.h"
#include "dbsetup/form_wizard_dbconfig.h"
#include "dbsetup/kestodbconnection.h"
#include "dbsetup/kestodbwizard.h"
#include "dbsetup/tools/standin_server.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

namespace {

bool CreateDemoServer(const QString &sFile)
{
    // The inner block ends the life of the database handle and the query before removeDatabase,
    // which Qt requires to be called with no handle or query still using the connection.
    bool bOk = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("demo"));
        db.setDatabaseName(sFile);
        if (db.open()) {
            QSqlQuery query(db);
            // The Exchange table: the finish page is reached only with a database that holds web orders.
            bOk = query.exec(QStringLiteral("CREATE TABLE sysdatabases (name TEXT)")) &&
                  query.exec(QStringLiteral("INSERT INTO sysdatabases VALUES ('master'), ('RMSStore'), ('RMSArchive'), ('tempdb'), ('Training')")) &&
                  query.exec(QStringLiteral("CREATE TABLE Exchange (ID INTEGER)"));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("demo"));
    return bOk;
}

bool Save(QWidget &widget, const QDir &folder, const char *pszName)
{
    widget.show();
    // Lets the pending show, layout and paint events run, so the grabbed picture has the final
    // sizes and contents.
    QApplication::processEvents();
    const QString sPath = folder.filePath(QString::fromLatin1(pszName));
    if (!widget.grab().save(sPath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(sPath));
        return false;
    }
    std::printf("%s\n", qPrintable(sPath));
    return true;
}

bool WizardPages(const QDir &folder, const QString &sServerFile)
{
    TStandInServerWizard wizard;
    // Whatever the list held is replaced, so the picture shows the same three names on each
    // machine.
    wizard.lstServers->clear();
    wizard.lstServers->addItems({QStringLiteral("SHOPSERVER"), QStringLiteral("BACKOFFICE\\SQLEXPRESS"), QStringLiteral("WAREHOUSE")});
    wizard.lstServers->setCurrentRow(0);
    // Taken before the host name is filled in, because the field then holds the path of the SQLite
    // file.
    bool bOk = Save(wizard, folder, "wizard-server.png");
    wizard.txtHostname->setText(sServerFile); // from here on the pages show no server name
    // The buttons are clicked as a user would, so the wizard's own handlers change the pages. The
    // order matters: each picture shows the page that the previous click led to.
    wizard.btnNext->click();
    wizard.chkAuthUserPass->click();
    wizard.txtPass->setText(QStringLiteral("password"));
    // Save stands to the left of &&, so the remaining pages are still rendered after one could not
    // be written, while bOk stays false.
    bOk = Save(wizard, folder, "wizard-auth.png") && bOk;
    wizard.Button3->click();
    bOk = Save(wizard, folder, "wizard-database.png") && bOk;
    wizard.btnSelectDBNext->click();
    bOk = Save(wizard, folder, "wizard-finish.png") && bOk;
    return bOk;
}

bool SetupDialogs(const QDir &folder)
{
    // Declared before the component and the window, and so destroyed after them: the window's
    // callbacks use the component, which uses the connection. It only carries a string here; this
    // function does not open it.
    TKestoDBConnection connection;
    connection.SetConnectionString(
        QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=RMSStore;Integrated Security=SSPI;Persist Security Info=False;Data Source=SHOPSERVER"));
    TKestoDBWizard component;
    component.SetDBConnection(&connection);
    TfrmDBSetup setup;
    setup.SetActions(component.SetupActions());
    setup.RefreshDetails();
    bool bOk = Save(setup, folder, "dbsetup.png");
    TfrmDataLink dataLink(QStringLiteral("Provider=SQLOLEDB.1;Initial Catalog=RMSStore;Password=secret;Persist Security Info=True;User ID=sa;"
                                         "Data Source=SHOPSERVER"));
    bOk = Save(dataLink, folder, "dbsetup-connection-properties.png") && bOk;
    return bOk;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QDir folder(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/images"));
    // Creates missing parent folders too, and succeeds when the folder already exists.
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder.path()));
        return 1;
    }
    // Removes its folder at the end of main, so the database file is there for as long as the
    // wizard pages need it.
    QTemporaryDir temp;
    const QString sServerFile = temp.filePath(QStringLiteral("server.db"));
    // The folder is checked first; without a valid one no database is created.
    if (!temp.isValid() || !CreateDemoServer(sServerFile)) {
        std::fprintf(stderr, "cannot create the demonstration database\n");
        return 1;
    }
    // The setup dialogs are rendered only when all wizard pages were written; a failure in either
    // step gives exit code 1.
    const bool bOk = WizardPages(folder, sServerFile) && SetupDialogs(folder);
    return bOk ? 0 : 1;
}

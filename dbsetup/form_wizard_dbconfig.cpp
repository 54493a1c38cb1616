/*
 * Walks the user from a server name to a checked database, keeping the answers in the controls and
 * in FSelectedDatabase, from which the connection string is built anew each time it is needed.
 * Next on the authentication page opens a temporary connection without a database to list what the
 * server has; Next on the database page opens another on the chosen database and checks it before
 * the finish page can be reached. A page change takes two calls, GoToPage() and then tabsChange(),
 * which brings the header, default button and focus in line. The wizard itself stores nothing: the
 * caller reads the string after exec().
 */
#include "dbsetup/form_wizard_dbconfig.h"

#include "dbsetup/dbpicture.h"
#include "dbsetup/hourglass.h"
#include "dbsetup/serverlist.h"
#include "dbsetup/weborders.h"
#include "gui/namedbutton.h"
#include "platform/db/adodb.h"
#include "platform/db/sqldialect.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <memory>

namespace {

// Lowest and highest tab index, the limits GoToPage() clamps to; they depend on the order in which
// FormCreate() adds the tabs.
constexpr int PageServer = 0;
constexpr int PageFinish = 3;

const char *const RMSCheckTable = "Configuration";

void SetBaseColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}

QColor ParentColour(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget() ? widget->parentWidget() : widget;
    return parent->palette().color(QPalette::Window);
}

QString SelectedItemText(const QListWidget *list)
{
    // The current item can be unselected, after a Ctrl+click for instance, so being current is not
    // enough to count as chosen.
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

bool HasSelectedItem(const QListWidget *list)
{
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected();
}

} // namespace

TfrmDBWizard::TfrmDBWizard(QWidget *owner) : QDialog(owner)
{
    FormCreate();
}

TfrmDBWizard::~TfrmDBWizard()
{
    // The list empties its model while the widgets go: the note it keeps up to date is no concern then.
    disconnect(lstServers->model(), nullptr, this, nullptr);
}

void TfrmDBWizard::SetAdvancedHandler(const TAdvancedHandler &handler)
{
    FAdvancedHandler = handler;
}

void TfrmDBWizard::SetDatabaseRestriction(const TDatabaseTypes &restriction)
{
    FDatabaseRestriction = restriction;
}

QString TfrmDBWizard::BuildConnectionString() const
{
    // Without a chosen database the catalog part drops out, which is how Button3Click() connects
    // just to list databases. With database Shop, server DB1 and Windows authentication the string
    // holds "Initial Catalog=Shop;" before "Integrated Security=SSPI" and ends in the data source
    // DB1, apart from any quoting. The arg() calls with several arguments fill the markers in one
    // pass, so a "%2" inside a password or name is not taken for a marker.
    QString sCatalog;
    if (!FSelectedDatabase.isEmpty())
        sCatalog = QStringLiteral("Initial Catalog=%1;").arg(QuoteConnectionStringValue(FSelectedDatabase));
    const QString sServer = QuoteConnectionStringValue(txtHostname->text());
    if (chkAuthWindows->isChecked())
        return QStringLiteral("Provider=SQLOLEDB.1;%1Integrated Security=SSPI;Persist Security Info=False;Data Source=%2").arg(sCatalog, sServer);
    return QStringLiteral("Provider=SQLOLEDB.1;%1Password=%2;Persist Security Info=True;User ID=%3;Data Source=%4")
        .arg(sCatalog, QuoteConnectionStringValue(txtPass->text()), QuoteConnectionStringValue(txtUsername->text()), sServer);
}

QString TfrmDBWizard::TypedConnectionString() const
{
    const QString sServer = txtHostname->text().trimmed();
    if (sServer.isEmpty())
        return {};
    return QStringLiteral("Provider=SQLOLEDB.1;Data Source=%1").arg(QuoteConnectionStringValue(sServer));
}

void TfrmDBWizard::accept()
{
    done(mrOk);
}

void TfrmDBWizard::reject()
{
    // QDialog sends Escape and the close box through reject() too, so they end with the same
    // result as the Cancel buttons.
    done(mrCancel);
}

QString TfrmDBWizard::ServerConnectionString() const
{
    return BuildConnectionString();
}

const TSqlDialect &TfrmDBWizard::ServerDialect(const TADOConnection &connection) const
{
    return DialectOf(connection);
}

void TfrmDBWizard::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}


// ---------------------------------------------------------------------------------------------
// Navigation

void TfrmDBWizard::FormShow()
{
    txtHostname->setFocus();
}

void TfrmDBWizard::tabsChange()
{
    const int iPage = tabs->currentIndex();
    lblActionInfo->setText(tabs->tabText(iPage));
    lblSubActionInfo->setText(FSubtitles.value(iPage));
    // One button per page, in tab order, like FSubtitles. value() gives a null pointer past the
    // end, so a new page needs its entry here as well.
    const QList<QPushButton *> defaults{btnNext, Button3, btnSelectDBNext, btnFinish};
    defaults.value(iPage)->setDefault(true);
    // A caller may have disabled Windows authentication. The choice then moves to user and
    // password on arrival; the click handler puts the focus on the user name, so the password
    // field has to take it afterwards.
    if (tabs->currentWidget() == tabAuth && !chkAuthWindows->isEnabled()) {
        chkAuthUserPass->setChecked(true);
        chkAuthUserPassClick();
        txtPass->setFocus();
    }
}

void TfrmDBWizard::GoToPage(int iIndex)
{
    // Back on page 0 asks for -1 and stays at 0; a step past the last page stays at 3.
    tabs->setCurrentIndex(qBound(PageServer, iIndex, PageFinish));
}

void TfrmDBWizard::Button2Click()
{
    GoToPage(tabs->currentIndex() - 1);
    tabsChange();
}

void TfrmDBWizard::ShowConnectionFailure(const QString &sMessage)
{
    QMessageBox::critical(this, QStringLiteral("Database Error"),
                          QStringLiteral("The connection to the database has failed.  Please verify your settings are correct.\n\n%1").arg(sMessage));
}

// ---------------------------------------------------------------------------------------------
// Page 0: server

void TfrmDBWizard::lstServersClick()
{
    // Deselecting leaves the typed host name as it is.
    if (HasSelectedItem(lstServers))
        txtHostname->setText(SelectedItemText(lstServers));
}

void TfrmDBWizard::txtHostnameChange()
{
    btnNext->setEnabled(!txtHostname->text().isEmpty());
}

void TfrmDBWizard::btnNextClick()
{
    if (!txtHostname->text().isEmpty())
        GoToPage(tabs->currentIndex() + 1);
    else
        QMessageBox::critical(this, QStringLiteral("Database Error"), QStringLiteral("You must specify a database server!"));
    tabsChange();
}

void TfrmDBWizard::btnBuildConnectionStringClick()
{
    if (FAdvancedHandler && FAdvancedHandler(this, TypedConnectionString()))
        done(mrIgnore);
}

// ---------------------------------------------------------------------------------------------
// Page 1: authentication

void TfrmDBWizard::EnableCredentials(bool bEnable)
{
    for (QLineEdit *edit : {txtUsername, txtPass}) {
        edit->setEnabled(bEnable);
        SetBaseColour(edit, bEnable ? QColor(Qt::white) : ParentColour(edit));
    }
}

void TfrmDBWizard::chkAuthWindowsClick()
{
    chkAuthUserPass->setChecked(false);
    EnableCredentials(false);
}

void TfrmDBWizard::chkAuthUserPassClick()
{
    chkAuthWindows->setChecked(false);
    EnableCredentials(true);
    txtUsername->setFocus();
}

void TfrmDBWizard::Button3Click()
{
    auto connection = std::make_unique<TADOConnection>(this);
    connection->SetLoginPrompt(false);
    dbname->setReadOnly(true);
    // Must be empty before the string is built, or a database chosen on an earlier pass would be
    // sent as the catalog while only the server is being tried.
    FSelectedDatabase.clear();
    connection->SetConnectionString(ServerConnectionString());
    try {
        {
            // The inner block ends this hourglass before ReadDatabaseList() starts its own.
            const THourglass hourglass;
            connection->Open();
        }
        ReadDatabaseList(*connection);
        GoToPage(tabs->currentIndex() + 1);
        tabsChange();
    } catch (const Exception &error) {
        ShowConnectionFailure(error.Message());
    }
    // Runs after success and failure alike, because the read-only state it paints from was reset
    // above and may have been changed by ReadDatabaseList().
    PaintDatabaseName();
}

// A listing that fails after a good connection leaves the name editable, so the user can type it.
void TfrmDBWizard::ReadDatabaseList(TADOConnection &connection)
{
    QStringList databases;
    try {
        const THourglass hourglass;
        databases = ServerDialect(connection).ListDatabases(connection);
    } catch (const Exception &) {
        dbname->setReadOnly(false);
        return;
    }
    // Keeps lstDatabasesClick() from running while the list is refilled, so the preselected first
    // row does not count as a choice yet; FSelectedDatabase stays empty until the user clicks a
    // row or presses Next.
    const QSignalBlocker blocker(lstDatabases);
    lstDatabases->clear();
    lstDatabases->addItems(databases);
    if (lstDatabases->count() > 0)
        lstDatabases->setCurrentRow(0);
    dbname->setText(SelectedItemText(lstDatabases));
}

void TfrmDBWizard::PaintDatabaseName()
{
    // The read-only flag of dbname decides both: either the list is used and the name only mirrors
    // it, or the name is typed and the list is disabled.
    lstDatabases->setEnabled(dbname->isReadOnly());
    SetBaseColour(dbname, dbname->isReadOnly() ? ParentColour(dbname) : QApplication::palette().color(QPalette::Base));
}

// ---------------------------------------------------------------------------------------------
// Page 2: database

void TfrmDBWizard::lstDatabasesClick()
{
    if (HasSelectedItem(lstDatabases))
        FSelectedDatabase = SelectedItemText(lstDatabases);
    dbname->setText(FSelectedDatabase);
}

void TfrmDBWizard::btnSelectDBNextClick()
{
    // The read-only test matters after a failed listing: the list may still hold a selected row
    // from an earlier server, which must not overwrite the typed name.
    if (HasSelectedItem(lstDatabases) && dbname->isReadOnly())
        dbname->setText(SelectedItemText(lstDatabases));
    // Set before the check below, since ConfirmChosenDatabase() connects with a string built from
    // this field.
    FSelectedDatabase = dbname->text();
    if (FSelectedDatabase.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("No Database Selected"), QStringLiteral("Invalid database selected - please select a database"));
        if (dbname->isReadOnly())
            lstDatabases->setFocus();
        else
            dbname->setFocus();
        return;
    }
    if (!ConfirmChosenDatabase())
        return;
    GoToPage(tabs->currentIndex() + 1);
    tabsChange();
}

// The finish page says the setup succeeded, so the chosen database is looked into first: one
// without web orders is refused; one that is no RMS database is used only when the user says so
// (asked only by applications that expect an RMS database).
bool TfrmDBWizard::ConfirmChosenDatabase()
{
    // Both findings outlive the try block, so the connection and the hourglass are gone before a
    // message box waits for the user. bIsRMSDatabase starts as true, so without dbRMSDatabase in
    // the restriction the question is never asked.
    QString sNoWebOrders;
    bool bIsRMSDatabase = true;
    try {
        const THourglass hourglass;
        TADOConnection connection;
        connection.SetLoginPrompt(false);
        connection.SetConnectionString(ServerConnectionString());
        connection.Open();
        const TSqlDialect &dialect = ServerDialect(connection);
        sNoWebOrders = WebOrdersProblem(connection, dialect);
        if (FDatabaseRestriction.contains(dbRMSDatabase))
            bIsRMSDatabase = dialect.UserTableExists(connection, QString::fromLatin1(RMSCheckTable));
    } catch (const Exception &error) {
        ShowConnectionFailure(error.Message());
        return false;
    }
    if (!sNoWebOrders.isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Database Error"), sNoWebOrders, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("msgNoWebOrders"));
        box.exec();
        return false;
    }
    if (bIsRMSDatabase)
        return true;
    // No is the default button, so pressing Enter at once keeps the user on the database page.
    return QMessageBox::critical(this, QStringLiteral("Database Mismatch Error"),
                                 QStringLiteral("WARNING: The database you selected is not a valid RMS database.\n\nDo you want to use this database anyway?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

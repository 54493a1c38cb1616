/*
 * Lets the user edit a database connection string in a modal dialog, for either SQL Server or an
 * SQLite file. PromptDataSource hands the initial string to LoadFields, which spreads it over the
 * widgets; from then on the widgets hold the state, and ConnectionString puts the string together
 * again whenever the preview, the connection test, the check on OK or the caller needs it. Entries
 * without a field of their own wait in FOtherEntries and are appended at the end. Both pages must
 * be built before LoadFields runs, because it writes to their fields.
 */
#include "dbsetup/form_datalink.h"

#include "dbsetup/DbWizard_Shared.h"
#include "dbsetup/weborders.h"
#include "gui/namedbutton.h"
#include "gui/titledbox.h"
#include "platform/db/adodb.h"
#include "platform/db/odbcconnection.h"
#include "platform/db/sqldialect.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// These two numbers serve both as indexes of cboProvider and as page indexes of FPages, so the
// order of the addItem calls and of the addWidget calls in the constructor must match them.
constexpr int PageSqlServer = 0;
constexpr int PageSqlite = 1;

const QString SqliteProvider = QStringLiteral("SQLite");

// The keys the dialog edits itself; every other entry of the initial string is carried over.
bool IsEditedKey(const QString &sKey)
{
    // A key listed here is dropped from the carried-over entries, so ConnectionString has to write
    // it itself where it applies. "Persist Security Info" has no field: it is listed because
    // ConnectionString derives it from the chosen authentication, and a carried-over copy would
    // appear twice.
    static const QStringList edited{QStringLiteral("Provider"),        QStringLiteral("Data Source"), QStringLiteral("Initial Catalog"),
                                    QStringLiteral("Integrated Security"), QStringLiteral("User ID"),  QStringLiteral("Password"),
                                    QStringLiteral("Persist Security Info")};
    return edited.contains(sKey.trimmed(), Qt::CaseInsensitive);
}

// Looks a key up without regard to case or surrounding blanks. The first match wins when a key is
// repeated, and a missing key gives an empty string, so callers cannot tell it from an entry with
// an empty value.
QString EntryValue(const QList<TConnectionStringEntry> &entries, const QString &sKey)
{
    for (const TConnectionStringEntry &entry : entries)
        if (entry.Key.trimmed().compare(sKey, Qt::CaseInsensitive) == 0)
            return entry.Value;
    return {};
}

// Returns the pointer with its own type, so that a widget can be created, named and stored in its
// member in one expression.
template<typename T> T *Named(T *widget, const char *pszName)
{
    widget->setObjectName(QString::fromLatin1(pszName));
    return widget;
}

} // namespace

TfrmDataLink::TfrmDataLink(const QString &sInitial, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmDataLink"));
    setWindowTitle(QStringLiteral("Connection Properties"));
    setMinimumWidth(460);

    cboProvider = Named(new QComboBox(this), "cboProvider");
    cboProvider->addItem(QStringLiteral("Microsoft SQL Server"));
    cboProvider->addItem(QStringLiteral("SQLite database file"));
    FPages = new QStackedWidget(this);
    FPages->addWidget(BuildSqlServerPage());
    FPages->addWidget(BuildSqlitePage());

    lblConnectionString = Named(new QLabel(this), "lblConnectionString");
    lblConnectionString->setWordWrap(true);
    lblConnectionString->setTextInteractionFlags(Qt::TextSelectableByMouse);
    btnTestConnection = NamedButton(QStringLiteral("btnTestConnection"), QStringLiteral("Test Connection"), this);
    btnOK = NamedButton(QStringLiteral("btnOK"), QStringLiteral("OK"), this);
    btnOK->setDefault(true);
    btnCancel = NamedButton(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), this);

    auto *providerRow = new QFormLayout;
    providerRow->addRow(QStringLiteral("Provider:"), cboProvider);
    auto *resultBox = new QGroupBox(QStringLiteral("Connection string"), this);
    auto *resultLayout = new QVBoxLayout(resultBox);
    resultLayout->addWidget(lblConnectionString);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnTestConnection);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(providerRow);
    layout->addWidget(FPages);
    layout->addWidget(resultBox);
    layout->addLayout(buttons);

    // Loading comes before the connections below, so filling the fields does not rebuild the
    // preview once per field; LoadFields ends with EnableCredentials, which brings it up to date
    // once.
    LoadFields(sInitial);

    connect(cboProvider, &QComboBox::currentIndexChanged, this, &TfrmDataLink::ProviderChanged);
    for (QLineEdit *edit : {txtServer, txtUserName, txtPassword, txtDatabase, txtDatabaseFile})
        connect(edit, &QLineEdit::textChanged, this, &TfrmDataLink::UpdateConnectionString);
    // One button's signal is enough: the two radio buttons share a parent and exclude each other,
    // so choosing either one toggles rbWindowsAuth.
    connect(rbWindowsAuth, &QRadioButton::toggled, this, &TfrmDataLink::EnableCredentials);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmDataLink::btnBrowseClick);
    connect(btnTestConnection, &QPushButton::clicked, this, &TfrmDataLink::btnTestConnectionClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmDataLink::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmDataLink::reject);
}

// Cancelling returns sInitial untouched, so the caller sees no difference between a cancelled
// dialog and an unchanged string. OK returns a string rebuilt from the fields, whose entries may
// stand in another order than in sInitial.
QString TfrmDataLink::PromptDataSource(QWidget *parent, const QString &sInitial)
{
    TfrmDataLink dialog(sInitial, parent);
    return dialog.exec() == mrOk ? dialog.ConnectionString() : sInitial;
}

// Closes the dialog only through done at the end; each early return leaves it open with the focus
// in the file field, so the user can correct the entry.
void TfrmDataLink::accept()
{
    // An embedded database without a file is no connection: say so instead of storing it.
    if (cboProvider->currentIndex() == PageSqlite && txtDatabaseFile->text().trimmed().isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Connection Properties"),
                        QStringLiteral("Enter the file name of the SQLite database."), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("msgNoDatabaseFile"));
        FitTitle(box);
        box.exec();
        txtDatabaseFile->setFocus();
        return;
    }
    // A file that opens is looked into; a server is tried when the connection is used, as before.
    if (cboProvider->currentIndex() == PageSqlite) {
        TADOConnection connection;
        connection.SetLoginPrompt(false);
        connection.SetConnectionString(ConnectionString());
        QString sProblem;
        try {
            connection.Open();
            // Reached only if Open succeeded. When Open throws, sProblem stays empty and the
            // dialog closes with mrOk, so only a database that opens and then fails this check
            // keeps the user here.
            sProblem = WebOrdersProblem(connection, DialectOf(connection));
        } catch (const Exception &) {
            // reported where the connection is used, with the driver's reason
        }
        if (!sProblem.isEmpty()) {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Connection Properties"), sProblem, QMessageBox::Ok, this);
            box.setObjectName(QStringLiteral("msgNoWebOrders"));
            FitTitle(box);
            box.exec();
            txtDatabaseFile->setFocus();
            return;
        }
    }
    done(mrOk);
}

// Closes with mrCancel (2) where QDialog's own reject would give 0. Escape and the window's close
// button come through here too, so they end with the same result as the Cancel button.
void TfrmDataLink::reject()
{
    done(mrCancel);
}

QWidget *TfrmDataLink::BuildSqlServerPage()
{
    // Created without a parent: the constructor passes the page to FPages, which takes ownership
    // of it.
    auto *page = new QGroupBox(QStringLiteral("SQL Server"));
    txtServer = Named(new QLineEdit(page), "txtServer");
    txtServer->setPlaceholderText(QStringLiteral("host, host,port or host\\instance"));
    rbWindowsAuth = Named(new QRadioButton(QStringLiteral("Use Windows NT Integrated security"), page), "rbWindowsAuth");
    rbSqlAuth = Named(new QRadioButton(QStringLiteral("Use a specific user name and password:"), page), "rbSqlAuth");
    txtUserName = Named(new QLineEdit(page), "txtUserName");
    txtPassword = Named(new QLineEdit(page), "txtPassword");
    txtPassword->setEchoMode(QLineEdit::Password);
    txtDatabase = Named(new QLineEdit(page), "txtDatabase");

    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Server name:"), txtServer);
    form->addRow(rbWindowsAuth);
    form->addRow(rbSqlAuth);
    form->addRow(QStringLiteral("User name:"), txtUserName);
    form->addRow(QStringLiteral("Password:"), txtPassword);
    form->addRow(QStringLiteral("Database:"), txtDatabase);
    return page;
}

QWidget *TfrmDataLink::BuildSqlitePage()
{
    auto *page = new QGroupBox(QStringLiteral("SQLite"));
    txtDatabaseFile = Named(new QLineEdit(page), "txtDatabaseFile");
    btnBrowse = NamedButton(QStringLiteral("btnBrowse"), QStringLiteral("Browse..."), page);
    auto *row = new QHBoxLayout;
    row->addWidget(txtDatabaseFile, 1);
    row->addWidget(btnBrowse);
    auto *form = new QFormLayout(page);
    form->addRow(QStringLiteral("Database file:"), row);
    return page;
}

// A string that does not parse starts the dialog empty rather than failing: the user is here to
// write a good one.
void TfrmDataLink::LoadFields(const QString &sInitial)
{
    QList<TConnectionStringEntry> entries;
    try {
        entries = ParseConnectionString(sInitial);
    } catch (const EDatabaseError &) {
        entries.clear();
    }
    const QString sProvider = EntryValue(entries, QStringLiteral("Provider"));
    const bool bSqlite = sProvider.compare(SqliteProvider, Qt::CaseInsensitive) == 0;
    // Keeps the exact provider name of the initial string, so that it is written back as it was.
    // Any other provider leaves FSqlServerProvider as it stands, and that value is used if the
    // user switches to the SQL Server page.
    if (IsSqlServerProvider(sProvider))
        FSqlServerProvider = sProvider;
    for (const TConnectionStringEntry &entry : entries)
        if (!IsEditedKey(entry.Key))
            FOtherEntries.append(entry);

    // The data source is a file name or a server depending on the provider, so it fills one field
    // and leaves the other page's field empty.
    const QString sDataSource = EntryValue(entries, QStringLiteral("Data Source"));
    (bSqlite ? txtDatabaseFile : txtServer)->setText(sDataSource);
    txtDatabase->setText(EntryValue(entries, QStringLiteral("Initial Catalog")));
    txtUserName->setText(EntryValue(entries, QStringLiteral("User ID")));
    txtPassword->setText(EntryValue(entries, QStringLiteral("Password")));
    // Windows authentication is chosen if the string asks for it or names no user. "User ID=shop"
    // without "Integrated Security" selects rbSqlAuth, while an empty initial string selects
    // rbWindowsAuth.
    const bool bIntegrated = !EntryValue(entries, QStringLiteral("Integrated Security")).isEmpty();
    (bIntegrated || EntryValue(entries, QStringLiteral("User ID")).isEmpty() ? rbWindowsAuth : rbSqlAuth)->setChecked(true);
    cboProvider->setCurrentIndex(bSqlite ? PageSqlite : PageSqlServer);
    // The combo box is not connected yet at this point, so the visible page has to be set by hand.
    FPages->setCurrentIndex(cboProvider->currentIndex());
    EnableCredentials();
}

void TfrmDataLink::ProviderChanged()
{
    FPages->setCurrentIndex(cboProvider->currentIndex());
    UpdateConnectionString();
}

// Disabled fields keep their text, so switching to Windows authentication and back loses nothing;
// ConnectionString goes by the radio button and leaves the user name and password out meanwhile.
void TfrmDataLink::EnableCredentials()
{
    const bool bSqlAuth = rbSqlAuth->isChecked();
    txtUserName->setEnabled(bSqlAuth);
    txtPassword->setEnabled(bSqlAuth);
    UpdateConnectionString();
}

// Builds the string from the visible page alone; text left on the other page is ignored. With
// server "db1", database "Orders" and Windows authentication the entries are Provider, Initial
// Catalog=Orders, Integrated Security=SSPI, Persist Security Info=False, Data Source=db1, then the
// carried-over ones. The result holds the password in plain text, so anything displayed has to go
// through MaskConnectionStringPassword first.
QString TfrmDataLink::ConnectionString() const
{
    QList<TConnectionStringEntry> entries;
    if (cboProvider->currentIndex() == PageSqlite) {
        entries = {{QStringLiteral("Provider"), SqliteProvider}, {QStringLiteral("Data Source"), txtDatabaseFile->text()}};
    } else {
        entries = {{QStringLiteral("Provider"), FSqlServerProvider}};
        // An empty database name leaves the entry out altogether instead of writing an empty one.
        if (!txtDatabase->text().isEmpty())
            entries.append({QStringLiteral("Initial Catalog"), txtDatabase->text()});
        if (rbWindowsAuth->isChecked()) {
            entries.append({QStringLiteral("Integrated Security"), QStringLiteral("SSPI")});
            entries.append({QStringLiteral("Persist Security Info"), QStringLiteral("False")});
        } else {
            entries.append({QStringLiteral("Password"), txtPassword->text()});
            entries.append({QStringLiteral("Persist Security Info"), QStringLiteral("True")});
            entries.append({QStringLiteral("User ID"), txtUserName->text()});
        }
        entries.append({QStringLiteral("Data Source"), txtServer->text()});
    }
    entries.append(FOtherEntries);
    return BuildConnectionString(entries);
}

void TfrmDataLink::UpdateConnectionString()
{
    // The label's text can be selected and copied, so it only ever receives the masked form.
    lblConnectionString->setText(MaskConnectionStringPassword(ConnectionString()));
}

void TfrmDataLink::btnBrowseClick()
{
    // Browsing starts in the folder of the file already entered; with an empty field the choice of
    // folder is left to QFileDialog.
    const QString sStart = txtDatabaseFile->text().isEmpty() ? QString() : QFileInfo(txtDatabaseFile->text()).absolutePath();
    const QString sFile = QFileDialog::getOpenFileName(this, QStringLiteral("Select Database File"), sStart,
                                                       QStringLiteral("SQLite databases (*.db *.sqlite *.sqlite3);;All files (*)"));
    // A cancelled file dialog returns an empty name, and the field then keeps its text. Setting a
    // new name emits textChanged, which refreshes the preview.
    if (!sFile.isEmpty())
        txtDatabaseFile->setText(sFile);
}

// Tries the string as the fields stand now, without storing it or closing the dialog. Unlike
// accept, it also opens SQL Server connections and shows the reason when opening fails.
void TfrmDataLink::btnTestConnectionClick()
{
    TADOConnection connection;
    connection.SetLoginPrompt(false);
    connection.SetConnectionString(ConnectionString());
    QString sProblem;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        connection.Open();
        sProblem = WebOrdersProblem(connection, DialectOf(connection));
        // Override cursors stack up, so the success path and the handler each restore theirs once,
        // and both do so before the message box appears, which would otherwise show the wait
        // cursor.
        QApplication::restoreOverrideCursor();
    } catch (const Exception &error) {
        QApplication::restoreOverrideCursor();
        sProblem = error.Message();
    }
    // An empty sProblem means success: the connection opened and WebOrdersProblem had nothing to
    // report. Either kind of failure, a thrown error or a reported problem, ends in the same
    // warning.
    const bool bFailed = !sProblem.isEmpty();
    QMessageBox box(bFailed ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("Connection Properties"),
                    bFailed ? QStringLiteral("Test connection failed:\n\n%1").arg(sProblem) : QStringLiteral("Test connection succeeded."),
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("msgTestConnection"));
    FitTitle(box);
    box.exec();
}

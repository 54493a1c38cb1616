/*
 * Leads the user through four pages, server, login, database and finish, and turns the input into
 * one SQL Server connection string. The pages sit in a tab widget with a hidden tab bar; the
 * button handlers move with GoToPage and then call tabsChange, which brings the header and the
 * default button into line. BuildConnectionString reads the host name, the login fields and
 * FSelectedDatabase afresh on each call, so these must be up to date before a connection is
 * opened. The login step connects without a database to list what the server has, and the database
 * step connects again with the chosen one before the finish page may appear.
 */
#include "dbsetup/form_wizard_dbconfig.h"

#include "dbsetup/dbpicture.h"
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

// First and last tab index, used as the limits in GoToPage. They must match the order of the
// addTab calls in FormCreate.
constexpr int PageServer = 0;
constexpr int PageFinish = 3;

// ConfirmChosenDatabase takes the presence of this user table as the sign of an RMS database.
const char *const RMSCheckTable = "Configuration";

// Shows the hourglass for as long as it lives, so every way out of a slow step restores the cursor.
class THourglass {
public:
    // Qt keeps override cursors on a stack, so nested hourglasses work as long as each one set is
    // also restored.
    THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~THourglass() { QApplication::restoreOverrideCursor(); }
    // A copy would restore the cursor a second time and take away an override that belongs to
    // someone else.
    THourglass(const THourglass &) = delete;
    THourglass &operator=(const THourglass &) = delete;
};

QLabel *BoldLabel(const QString &sText, QWidget *parent)
{
    auto *label = new QLabel(sText, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

QFrame *HorizontalLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

void SetBaseColour(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}

// Window colour of the parent, used to make an edit field look like part of its page. A widget
// without a parent gives its own colour.
QColor ParentColour(const QWidget *widget)
{
    const QWidget *parent = widget->parentWidget() ? widget->parentWidget() : widget;
    return parent->palette().color(QPalette::Window);
}

// In Qt the current item need not be selected, so both are checked. The result is empty when there
// is no current item or it is not selected.
QString SelectedItemText(const QListWidget *list)
{
    const QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? item->text() : QString();
}

// Needed beside SelectedItemText because an empty text alone cannot tell a missing selection from
// an item without text.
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

TfrmDBWizard::~TfrmDBWizard() = default;

void TfrmDBWizard::SetAdvancedHandler(const TAdvancedHandler &handler)
{
    // Run by btnBuildConnectionStringClick; while no handler is set, that button does nothing.
    FAdvancedHandler = handler;
}

void TfrmDBWizard::SetDatabaseRestriction(const TDatabaseTypes &restriction)
{
    // Read only when a database is confirmed: if it contains dbRMSDatabase, the chosen database is
    // checked for the RMS table.
    FDatabaseRestriction = restriction;
}

// Puts the string together from the current state of the controls, so it can be called at any
// step. Each value typed or picked by the user passes through QuoteConnectionStringValue, so that
// characters with a meaning in connection strings do not break up the entries.
QString TfrmDBWizard::BuildConnectionString() const
{
    QString sCatalog;
    // Before a database is chosen the entry is left out completely, and the server then uses the
    // default database of the login. Button3Click relies on this to connect before any database is
    // known.
    if (!FSelectedDatabase.isEmpty())
        sCatalog = QStringLiteral("Initial Catalog=%1;").arg(QuoteConnectionStringValue(FSelectedDatabase));
    const QString sServer = QuoteConnectionStringValue(txtHostname->text());
    if (chkAuthWindows->isChecked())
        return QStringLiteral("Provider=SQLOLEDB.1;%1Integrated Security=SSPI;Persist Security Info=False;Data Source=%2").arg(sCatalog, sServer);
    // The four values go into a single arg call, which replaces all markers in one pass. With
    // chained calls a password that contains %3 would itself be taken for a marker and be
    // overwritten by the user name.
    return QStringLiteral("Provider=SQLOLEDB.1;%1Password=%2;Persist Security Info=True;User ID=%3;Data Source=%4")
        .arg(sCatalog, QuoteConnectionStringValue(txtPass->text()), QuoteConnectionStringValue(txtUsername->text()), sServer);
}

void TfrmDBWizard::accept()
{
    // The dialog has three results: mrOk here, mrCancel from reject, and mrIgnore when the
    // advanced handler has done the work.
    done(mrOk);
}

void TfrmDBWizard::reject()
{
    done(mrCancel);
}

// Both connections the wizard opens, one for listing the databases and one for checking the chosen
// one, get their string here.
QString TfrmDBWizard::ServerConnectionString() const
{
    return BuildConnectionString();
}

// The dialect is picked from the connection itself; the database list and the check of the chosen
// database both go through it.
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
// Construction

void TfrmDBWizard::FormCreate()
{
    setObjectName(QStringLiteral("frmDBWizard"));
    setWindowTitle(QStringLiteral("Database Configuration Wizard"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QWidget(this);
    BuildHeader(header);
    layout->addWidget(header);
    layout->addWidget(HorizontalLine(this));

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setDocumentMode(true);
    tabs->addTab(BuildServerPage(), QStringLiteral("Database server selection"));
    tabs->addTab(BuildAuthPage(), QStringLiteral("Select authentication method"));
    tabs->addTab(BuildDatabasePage(), QStringLiteral("Select database"));
    tabs->addTab(BuildFinishPage(), QStringLiteral("Database Setup Completed"));
    tabs->tabBar()->hide(); // pages change only through the buttons
    layout->addWidget(tabs, 1);
    // One subtitle per page in the order of the tabs above; tabsChange looks them up by page
    // index, so a new page needs its entry at the same position.
    FSubtitles = {QStringLiteral("Select the SQL Database Server you wish to use"),
                  QStringLiteral("Select how you wish to authenticate to the database server"),
                  QStringLiteral("Select which database you wish to use"),
                  QStringLiteral("Database setup was completed successfully")};

    tabs->setCurrentIndex(PageServer);
    btnNext->setDefault(true);
    // Comes after all pages are built, because the size hint of the tab widget covers its largest
    // page and not just the visible one.
    FitSize();
    // Runs during construction, so the window can appear only after the server search has
    // returned.
    FillServerList();
}

// 500 x 399 unless the system font (or a failure text) needs more room.
void TfrmDBWizard::FitSize()
{
    // The limits of the last setFixedSize have to go first, as this method runs again whenever the
    // failure text changes.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // The larger value wins per direction: a hint of 460 x 430 gives 500 x 430.
    setFixedSize(QSize(500, 399).expandedTo(sizeHint()));
}

// Shows on the server page why the stored connection did not work. An empty reason hides the label
// again. FitSize must come last, since a visible, wrapped message can need more height than the
// normal window has.
void TfrmDBWizard::SetConnectionFailure(const QString &sReason)
{
    lblConnectFailure->setText(QStringLiteral("The stored connection failed: ") + sReason);
    lblConnectFailure->setVisible(!sReason.isEmpty());
    FitSize();
}

void TfrmDBWizard::BuildHeader(QWidget *header)
{
    header->setObjectName(QStringLiteral("pnlHeader"));
    header->setFixedHeight(58);
    // A plain child widget does not paint its own background, so without this the white set below
    // would not show.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, Qt::white);
    // Set together with the white background, so the titles stay readable when the system theme
    // uses light text.
    palette.setColor(QPalette::WindowText, Qt::black);
    header->setPalette(palette);

    lblActionInfo = BoldLabel(QStringLiteral("Database server selection"), header);
    lblActionInfo->setObjectName(QStringLiteral("lblActionInfo"));
    QFont font = lblActionInfo->font();
    // Enlarges the bold font by a fifth, for example from 10 to 12 points.
    font.setPointSizeF(font.pointSizeF() * 1.2);
    lblActionInfo->setFont(font);
    lblSubActionInfo = new QLabel(QStringLiteral("Select the SQL Database Server you wish to use"), header);
    lblSubActionInfo->setObjectName(QStringLiteral("lblSubActionInfo"));
    auto *picture = new QLabel(header);
    picture->setObjectName(QStringLiteral("imgHeader"));
    picture->setPixmap(DatabasePicture(44));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(lblActionInfo);
    auto *subtitleRow = new QHBoxLayout;
    subtitleRow->addSpacing(16);
    subtitleRow->addWidget(lblSubActionInfo);
    texts->addLayout(subtitleRow);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 6, 8, 6);
    row->addLayout(texts, 1);
    row->addWidget(picture);
}

// Makes the strip at the bottom of a page, with a line on top and the buttons at the right in list
// order. The strip is created without a parent; the page layout it is added to takes it over.
QWidget *TfrmDBWizard::ButtonBand(const QList<QPushButton *> &buttons)
{
    auto *band = new QWidget;
    band->setFixedHeight(49);
    auto *layout = new QVBoxLayout(band);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HorizontalLine(band));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(8, 4, 10, 8);
    row->addStretch(1);
    for (QPushButton *button : buttons) {
        // The buttons arrive without a parent, so this gives them an owner that deletes them with
        // the dialog.
        button->setParent(band);
        button->setMinimumWidth(75);
        row->addWidget(button);
    }
    layout->addLayout(row);
    return band;
}

QWidget *TfrmDBWizard::BuildServerPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabServer"));
    lstServers = new QListWidget(page);
    lstServers->setObjectName(QStringLiteral("lstServers"));
    txtHostname = new QLineEdit(page);
    txtHostname->setObjectName(QStringLiteral("txtHostname"));
    btnBuildConnectionString =
        NamedButton(QStringLiteral("btnBuildConnectionString"), QStringLiteral("Connection properties..."), page);
    btnBuildConnectionString->setToolTip(
        QStringLiteral("Edit the connection properties directly (also for the embedded SQLite database)"));
    lblConnectFailure = new QLabel(page);
    lblConnectFailure->setObjectName(QStringLiteral("lblConnectFailure"));
    lblConnectFailure->setWordWrap(true);
    lblConnectFailure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblConnectFailure->setStyleSheet(QStringLiteral("color: #b00020"));
    lblConnectFailure->setVisible(false);
    Button1 = NamedButton(QStringLiteral("Button1"), QStringLiteral("Cancel"), nullptr);
    Button2 = NamedButton(QStringLiteral("Button2"), QStringLiteral("Back"), nullptr);
    // The first page has nothing to go back to; the button is there so that the pages look alike.
    Button2->setEnabled(false);
    btnNext = NamedButton(QStringLiteral("btnNext"), QStringLiteral("Next"), nullptr);
    // Stays off until txtHostnameChange sees a text, whether typed or taken from the list.
    btnNext->setEnabled(false);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(12, 10, 12, 6);
    grid->addWidget(new QLabel(QStringLiteral("Available servers:"), page), 0, 0);
    // Spans rows 1 to 4, next to the label, the host name field and the button in the second
    // column.
    grid->addWidget(lstServers, 1, 0, 4, 1);
    grid->addWidget(BoldLabel(QStringLiteral("Or specify one:"), page), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hostname or IP Address:"), page), 2, 1);
    grid->addWidget(txtHostname, 3, 1);
    grid->addWidget(btnBuildConnectionString, 4, 1, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(lblConnectFailure, 5, 0, 1, 2);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(grid, 1);
    layout->addWidget(ButtonBand({Button1, Button2, btnNext}));

    // Two signals lead to the same slot. The selection change covers the keyboard; the click
    // covers an item that is already selected, so that clicking it brings its name back after the
    // user has typed another one.
    connect(lstServers, &QListWidget::itemSelectionChanged, this, &TfrmDBWizard::lstServersClick);
    connect(lstServers, &QListWidget::itemClicked, this, &TfrmDBWizard::lstServersClick);
    connect(txtHostname, &QLineEdit::textChanged, this, &TfrmDBWizard::txtHostnameChange);
    connect(btnBuildConnectionString, &QPushButton::clicked, this, &TfrmDBWizard::btnBuildConnectionStringClick);
    connect(Button1, &QPushButton::clicked, this, &TfrmDBWizard::reject);
    connect(Button2, &QPushButton::clicked, this, &TfrmDBWizard::Button2Click);
    connect(btnNext, &QPushButton::clicked, this, &TfrmDBWizard::btnNextClick);
    return page;
}

QWidget *TfrmDBWizard::BuildAuthPage()
{
    tabAuth = new QWidget;
    tabAuth->setObjectName(QStringLiteral("tabAuth"));
    chkAuthWindows = new QRadioButton(QStringLiteral("I will authenticate using Windows Authentication"), tabAuth);
    chkAuthWindows->setObjectName(QStringLiteral("chkAuthWindows"));
    // The initial choice, matched by EnableCredentials(false) below; the two must agree, because
    // setting the state in code does not run the click handlers.
    chkAuthWindows->setChecked(true);
    chkAuthUserPass = new QRadioButton(QStringLiteral("I will authenticate using SQL Server authentication with the following credentials:"), tabAuth);
    chkAuthUserPass->setObjectName(QStringLiteral("chkAuthUserPass"));
    txtUsername = new QLineEdit(QStringLiteral("sa"), tabAuth);
    txtUsername->setObjectName(QStringLiteral("txtUsername"));
    txtPass = new QLineEdit(tabAuth);
    txtPass->setObjectName(QStringLiteral("txtPass"));
    txtPass->setEchoMode(QLineEdit::Password);
    // The style property takes a character code; 42 is the asterisk.
    txtPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    Button4 = NamedButton(QStringLiteral("Button4"), QStringLiteral("Back"), nullptr);
    Button3 = NamedButton(QStringLiteral("Button3"), QStringLiteral("Next"), nullptr);

    auto *credentials = new QGridLayout;
    credentials->setContentsMargins(28, 4, 60, 0);
    credentials->addWidget(new QLabel(QStringLiteral("Username:"), tabAuth), 0, 0);
    credentials->addWidget(txtUsername, 0, 1);
    credentials->addWidget(new QLabel(QStringLiteral("Password:"), tabAuth), 1, 0);
    credentials->addWidget(txtPass, 1, 1);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(12, 14, 12, 6);
    content->addWidget(chkAuthWindows);
    content->addSpacing(8);
    content->addWidget(chkAuthUserPass);
    content->addLayout(credentials);
    content->addStretch(1);

    auto *layout = new QVBoxLayout(tabAuth);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(content, 1);
    layout->addWidget(ButtonBand({Button4, Button3}));
    // Has to follow the creation of both fields, since it greys them with the colour of the page
    // they sit on.
    EnableCredentials(false);

    // The clicked signal comes from the user and not from setChecked, which is why tabsChange
    // calls chkAuthUserPassClick itself after checking the button.
    connect(chkAuthWindows, &QRadioButton::clicked, this, &TfrmDBWizard::chkAuthWindowsClick);
    connect(chkAuthUserPass, &QRadioButton::clicked, this, &TfrmDBWizard::chkAuthUserPassClick);
    connect(Button4, &QPushButton::clicked, this, &TfrmDBWizard::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TfrmDBWizard::Button3Click);
    return tabAuth;
}

QWidget *TfrmDBWizard::BuildDatabasePage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabDatabase"));
    lstDatabases = new QListWidget(page);
    lstDatabases->setObjectName(QStringLiteral("lstDatabases"));
    auto *hint = new QLabel(QStringLiteral("Select the database you wish to use from the list on the left hand side.  When you have made your "
                                           "selection click the next button."),
                            page);
    hint->setWordWrap(true);
    dbname = new QLineEdit(page);
    dbname->setObjectName(QStringLiteral("dbname"));
    // The read-only state doubles as the mode of this page: read-only means the name comes from
    // the list, editable means the user types it. ReadDatabaseList, PaintDatabaseName and
    // btnSelectDBNextClick all go by it.
    dbname->setReadOnly(true);
    btnSelectDBBack = NamedButton(QStringLiteral("btnSelectDBBack"), QStringLiteral("Back"), nullptr);
    btnSelectDBNext = NamedButton(QStringLiteral("btnSelectDBNext"), QStringLiteral("Next"), nullptr);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(12, 10, 12, 6);
    grid->addWidget(new QLabel(QStringLiteral("Available databases:"), page), 0, 0);
    grid->addWidget(lstDatabases, 1, 0, 4, 1);
    grid->addWidget(hint, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Database Name:"), page), 2, 1);
    grid->addWidget(dbname, 3, 1);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(grid, 1);
    layout->addWidget(ButtonBand({btnSelectDBBack, btnSelectDBNext}));
    // Needs both the list and the name field, so it cannot move further up.
    PaintDatabaseName();

    connect(lstDatabases, &QListWidget::itemSelectionChanged, this, &TfrmDBWizard::lstDatabasesClick);
    connect(lstDatabases, &QListWidget::itemClicked, this, &TfrmDBWizard::lstDatabasesClick);
    connect(btnSelectDBBack, &QPushButton::clicked, this, &TfrmDBWizard::Button2Click);
    connect(btnSelectDBNext, &QPushButton::clicked, this, &TfrmDBWizard::btnSelectDBNextClick);
    return page;
}

QWidget *TfrmDBWizard::BuildFinishPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabFinish"));
    auto *congratulations = new QLabel(QStringLiteral("Congratulations! The database settings have now been configured successfully ."), page);
    congratulations->setWordWrap(true);
    btnFinishBack = NamedButton(QStringLiteral("btnFinishBack"), QStringLiteral("Back"), nullptr);
    btnFinish = NamedButton(QStringLiteral("btnFinish"), QStringLiteral("Finish"), nullptr);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(12, 14, 12, 6);
    content->addWidget(congratulations);
    content->addSpacing(12);
    auto *closing = new QLabel(QStringLiteral("This wizard has now finished, to close this window click the Finish button below."), page);
    closing->setWordWrap(true); // long under wide system fonts; the page is a fixed width
    content->addWidget(closing);
    content->addStretch(1);

    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(content, 1);
    layout->addWidget(ButtonBand({btnFinishBack, btnFinish}));

    connect(btnFinishBack, &QPushButton::clicked, this, &TfrmDBWizard::Button2Click);
    // Finish only closes the dialog with mrOk; the connection was already tested when the database
    // page was left.
    connect(btnFinish, &QPushButton::clicked, this, &TfrmDBWizard::accept);
    return page;
}

// A missing or failing configuration leaves the list short; the user can always type a name.
void TfrmDBWizard::FillServerList()
{
    const THourglass hourglass;
    for (const QString &sServer : AvailableSqlServers())
        if (!sServer.isEmpty())
            lstServers->addItem(sServer);
}

// ---------------------------------------------------------------------------------------------
// Navigation

void TfrmDBWizard::FormShow()
{
    txtHostname->setFocus();
}

// Brings everything that depends on the current page into line with it: title, subtitle, default
// button and, on the login page, the focus. No tab signal is connected to it, so code that changes
// the page must call it afterwards.
void TfrmDBWizard::tabsChange()
{
    const int iPage = tabs->currentIndex();
    lblActionInfo->setText(tabs->tabText(iPage));
    lblSubActionInfo->setText(FSubtitles.value(iPage));
    // Listed in page order, so that Enter presses the forward button of the page being shown.
    const QList<QPushButton *> defaults{btnNext, Button3, btnSelectDBNext, btnFinish};
    defaults.value(iPage)->setDefault(true);
    // If the Windows choice is disabled, only the SQL Server login is left, so it is selected for
    // the user here, each time the page is reached from either side.
    if (tabs->currentWidget() == tabAuth && !chkAuthWindows->isEnabled()) {
        chkAuthUserPass->setChecked(true);
        chkAuthUserPassClick();
        // Must follow the click handler, which puts the focus on the user name.
        txtPass->setFocus();
    }
}

void TfrmDBWizard::GoToPage(int iIndex)
{
    // Keeps the index between the first and last page: going back from page 0 asks for -1 and
    // stays at 0.
    tabs->setCurrentIndex(qBound(PageServer, iIndex, PageFinish));
}

// Shared by the Back buttons of all four pages, as it works from the current index.
void TfrmDBWizard::Button2Click()
{
    GoToPage(tabs->currentIndex() - 1);
    tabsChange();
}

// Used both when the login fails and when the chosen database cannot be opened or queried.
void TfrmDBWizard::ShowConnectionFailure(const QString &sMessage)
{
    QMessageBox::critical(this, QStringLiteral("Database Error"),
                          QStringLiteral("The connection to the database has failed.  Please verify your settings are correct.\n\n%1").arg(sMessage));
}

// ---------------------------------------------------------------------------------------------
// Page 0: server

void TfrmDBWizard::lstServersClick()
{
    // When nothing is selected, the host name is left alone, so a typed name is not wiped.
    if (HasSelectedItem(lstServers))
        txtHostname->setText(SelectedItemText(lstServers));
}

void TfrmDBWizard::txtHostnameChange()
{
    // Also runs when lstServersClick sets the text, so picking a server from the list enables Next
    // too.
    btnNext->setEnabled(!txtHostname->text().isEmpty());
}

void TfrmDBWizard::btnNextClick()
{
    if (!txtHostname->text().isEmpty())
        GoToPage(tabs->currentIndex() + 1);
    else
        QMessageBox::critical(this, QStringLiteral("Database Error"), QStringLiteral("You must specify a database server!"));
    // Called even when the page did not change; it then just sets the same titles and default
    // button again.
    tabsChange();
}

void TfrmDBWizard::btnBuildConnectionStringClick()
{
    // The handler is tested before it is called, because calling an empty one throws. Returning
    // true closes the wizard with mrIgnore, so the caller can tell this way out from OK and
    // Cancel; returning false keeps the wizard open.
    if (FAdvancedHandler && FAdvancedHandler(this))
        done(mrIgnore);
}

// ---------------------------------------------------------------------------------------------
// Page 1: authentication

void TfrmDBWizard::EnableCredentials(bool bEnable)
{
    for (QLineEdit *edit : {txtUsername, txtPass}) {
        edit->setEnabled(bEnable);
        // The colour is set by hand to make the disabled state plain: white for input, the page
        // colour when the fields do not apply.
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

// Tests the login by opening a connection to the server and moves on only if that works. A failed
// open shows the message and stays on this page; a failed listing is handled inside
// ReadDatabaseList and still leads to the database page.
void TfrmDBWizard::Button3Click()
{
    auto connection = std::make_unique<TADOConnection>(this);
    connection->SetLoginPrompt(false);
    // Back to picking from the list, as an earlier attempt may have left the name editable.
    dbname->setReadOnly(true);
    // Must come before the connection string is built. A database chosen on an earlier pass would
    // otherwise be part of it, and the open could fail because the new server or login does not
    // have that database.
    FSelectedDatabase.clear();
    connection->SetConnectionString(ServerConnectionString());
    try {
        {
            // The inner block ends the hourglass with the open. If Open throws, the cursor is
            // restored before the catch block shows its message box.
            const THourglass hourglass;
            connection->Open();
        }
        ReadDatabaseList(*connection);
        GoToPage(tabs->currentIndex() + 1);
        tabsChange();
    } catch (const Exception &error) {
        ShowConnectionFailure(error.Message());
    }
    // Outside the try block, since the read-only state may have changed whether or not the
    // connection worked.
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
        // The old list entries stay, but PaintDatabaseName then disables the list, and
        // btnSelectDBNextClick ignores its selection while the name is editable.
        dbname->setReadOnly(false);
        return;
    }
    // Clearing the list and setting the row would otherwise call lstDatabasesClick and record a
    // database the user has not picked. FSelectedDatabase therefore stays empty until a click or
    // Next.
    const QSignalBlocker blocker(lstDatabases);
    lstDatabases->clear();
    lstDatabases->addItems(databases);
    if (lstDatabases->count() > 0)
        lstDatabases->setCurrentRow(0);
    // Done by hand because the signals are blocked. With an empty list the name becomes empty too,
    // and Next then reports that no database is selected.
    dbname->setText(SelectedItemText(lstDatabases));
}

void TfrmDBWizard::PaintDatabaseName()
{
    // The list can be used only while it is the source of the name; an editable name field gets
    // the normal input colour instead.
    lstDatabases->setEnabled(dbname->isReadOnly());
    SetBaseColour(dbname, dbname->isReadOnly() ? ParentColour(dbname) : QApplication::palette().color(QPalette::Base));
}

// ---------------------------------------------------------------------------------------------
// Page 2: database

void TfrmDBWizard::lstDatabasesClick()
{
    // Without a selection the last remembered database is kept and shown again.
    if (HasSelectedItem(lstDatabases))
        FSelectedDatabase = SelectedItemText(lstDatabases);
    dbname->setText(FSelectedDatabase);
}

void TfrmDBWizard::btnSelectDBNextClick()
{
    // The preselected first row was never recorded through a signal, so the selection is read
    // here. An editable name skips this, or an old list entry would replace what the user typed.
    if (HasSelectedItem(lstDatabases) && dbname->isReadOnly())
        dbname->setText(SelectedItemText(lstDatabases));
    // Must be set before ConfirmChosenDatabase, which connects with a string built from this
    // field.
    FSelectedDatabase = dbname->text();
    if (FSelectedDatabase.isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("No Database Selected"), QStringLiteral("Invalid database selected - please select a database"));
        // The focus goes to whichever control can supply a name in the current mode.
        if (dbname->isReadOnly())
            lstDatabases->setFocus();
        else
            dbname->setFocus();
        return;
    }
    // A refused database keeps the user on this page, where another one can be chosen.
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
    QString sNoWebOrders;
    // Starts as true so that applications without the RMS restriction never get the mismatch
    // question.
    bool bIsRMSDatabase = true;
    try {
        // Declared before the connection, so it is destroyed after it and the hourglass also
        // covers closing. Both are gone before a message box opens.
        const THourglass hourglass;
        TADOConnection connection;
        connection.SetLoginPrompt(false);
        connection.SetConnectionString(ServerConnectionString());
        connection.Open();
        const TSqlDialect &dialect = ServerDialect(connection);
        // An empty text means no problem was found. This test runs for every application, unlike
        // the RMS test below.
        sNoWebOrders = WebOrdersProblem(connection, dialect);
        if (FDatabaseRestriction.contains(dbRMSDatabase))
            bIsRMSDatabase = dialect.UserTableExists(connection, QString::fromLatin1(RMSCheckTable));
    } catch (const Exception &error) {
        ShowConnectionFailure(error.Message());
        return false;
    }
    // Checked before the RMS question, because here the user has no choice and should not be asked
    // for nothing.
    if (!sNoWebOrders.isEmpty()) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Database Error"), sNoWebOrders, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("msgNoWebOrders"));
        box.exec();
        return false;
    }
    if (bIsRMSDatabase)
        return true;
    // No is the default, and only an explicit Yes lets a database without the RMS table through.
    return QMessageBox::critical(this, QStringLiteral("Database Mismatch Error"),
                                 QStringLiteral("WARNING: The database you selected is not a valid RMS database.\n\nDo you want to use this database anyway?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

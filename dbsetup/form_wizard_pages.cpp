// TfrmDBWizard's construction: the header, the four pages and their button bands.
#include "dbsetup/form_wizard_dbconfig.h"

#include "dbsetup/dbpicture.h"
#include "dbsetup/hourglass.h"
#include "dbsetup/serverlist.h"
#include "gui/namedbutton.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The tab shown first; it has to match the position of BuildServerPage() among the addTab() calls
// in FormCreate().
constexpr int PageServer = 0;

QLabel *BoldLabel(const QString &sText, QWidget *parent)
{
    // font() returns the label's present font, so only the weight changes and family and size stay
    // those of the system.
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

} // namespace

// ---------------------------------------------------------------------------------------------
// Construction

void TfrmDBWizard::FormCreate()
{
    // Order matters here: the pages create the controls that the later steps use, FillServerList()
    // needs lstServers and its note, and FitSize() comes last because it measures the finished
    // content.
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
    // The order of these four calls fixes the page numbers used by GoToPage(), by the default
    // buttons in tabsChange() and by FSubtitles. The tab texts are never seen as tabs, but
    // tabsChange() shows them as the header's title.
    tabs->addTab(BuildServerPage(), QStringLiteral("Database server selection"));
    tabs->addTab(BuildAuthPage(), QStringLiteral("Select authentication method"));
    tabs->addTab(BuildDatabasePage(), QStringLiteral("Select database"));
    tabs->addTab(BuildFinishPage(), QStringLiteral("Database Setup Completed"));
    tabs->tabBar()->hide(); // pages change only through the buttons
    layout->addWidget(tabs, 1);
    FSubtitles = {QStringLiteral("Select the SQL Database Server you wish to use"),
                  QStringLiteral("Select how you wish to authenticate to the database server"),
                  QStringLiteral("Select which database you wish to use"),
                  QStringLiteral("Database setup was completed successfully")};

    // tabsChange() is not run during construction, so the first page's default button is set here
    // by hand, and BuildHeader() writes the first title and subtitle itself.
    tabs->setCurrentIndex(PageServer);
    btnNext->setDefault(true);
    FillServerList();
    FitSize();
}

// 500 x 399 unless the system font (or a failure text) needs more room.
void TfrmDBWizard::FitSize()
{
    // Lifts the limits a previous call left, as the window is fitted again whenever the failure
    // text changes.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // expandedTo() takes the larger value for width and height separately: a hint of 540 x 380
    // gives a window of 540 x 399.
    setFixedSize(QSize(500, 399).expandedTo(sizeHint()));
}

void TfrmDBWizard::SetConnectionFailure(const QString &sReason)
{
    // With an empty reason the label still receives the prefix, but the next line hides it.
    // Visibility has to be settled before FitSize(), because a hidden label takes no room in the
    // layout and would not count in the size hint.
    lblConnectFailure->setText(QStringLiteral("The stored connection failed: ") + sReason);
    lblConnectFailure->setVisible(!sReason.isEmpty());
    FitSize();
}

void TfrmDBWizard::BuildHeader(QWidget *header)
{
    header->setObjectName(QStringLiteral("pnlHeader"));
    header->setFixedHeight(58);
    // A plain child widget does not paint its own background unless asked to, so without this the
    // white set below would not show. The text colour is set along with it, or a dark theme would
    // put light text on white.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    header->setPalette(palette);

    lblActionInfo = BoldLabel(QStringLiteral("Database server selection"), header);
    lblActionInfo->setObjectName(QStringLiteral("lblActionInfo"));
    QFont font = lblActionInfo->font();
    // Scales the system size instead of fixing one: 10 points become 12.
    font.setPointSizeF(font.pointSizeF() * 1.2);
    lblActionInfo->setFont(font);
    lblSubActionInfo = new QLabel(QStringLiteral("Select the SQL Database Server you wish to use"), header);
    lblSubActionInfo->setObjectName(QStringLiteral("lblSubActionInfo"));
    auto *picture = new QLabel(header);
    picture->setObjectName(QStringLiteral("imgHeader"));
    picture->setPixmap(DatabasePicture(44));

    // The inner layouts are created without a parent; addLayout() hands each to the layout around
    // it, and the outermost one is installed on the header.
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

void TfrmDBWizard::LayOutPage(QWidget *page, QLayout *content, const QList<QPushButton *> &buttons)
{
    // The content layout must come without a parent, since addLayout() takes it over here. Its
    // stretch of 1 gives it all the spare height, which keeps the button band at the bottom edge.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(content, 1);
    layout->addWidget(ButtonBand(buttons));
}

QWidget *TfrmDBWizard::ButtonBand(const QList<QPushButton *> &buttons)
{
    auto *band = new QWidget;
    band->setFixedHeight(49);
    auto *layout = new QVBoxLayout(band);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HorizontalLine(band));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(8, 4, 10, 8);
    // The stretch comes before the buttons and pushes them to the right; they then stand from left
    // to right in the order of the list, which the pages give as Cancel, Back, Next or Finish.
    row->addStretch(1);
    for (QPushButton *button : buttons) {
        // The pages create their buttons without a parent, so the band becomes their owner here
        // and deletes them with itself.
        button->setParent(band);
        button->setMinimumWidth(75);
        row->addWidget(button);
    }
    layout->addLayout(row);
    return band;
}

QWidget *TfrmDBWizard::BuildServerPage()
{
    // Has no parent yet; addTab() in FormCreate() takes the page over, and the page owns the
    // controls created on it.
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
    lblNoServers = new QLabel(
        QStringLiteral("No database server to list: there is no server discovery on this network, and this "
                       "computer's FreeTDS or ODBC configuration names none. Type the server's name or IP address "
                       "under \"Or specify one\", or use \"Connection properties...\" for a database file."),
        page);
    lblNoServers->setObjectName(QStringLiteral("lblNoServers"));
    lblNoServers->setWordWrap(true);
    lblNoServers->setVisible(false);
    // The note follows the list, whoever fills it.
    const auto showNote = [this] { lblNoServers->setVisible(lstServers->count() == 0); };
    // All three signals are needed: adding items inserts rows, taking single items removes them,
    // and QListWidget::clear() resets the model without reporting removed rows. Each arrives after
    // the change, so count() is already the new number.
    connect(lstServers->model(), &QAbstractItemModel::rowsInserted, this, showNote);
    connect(lstServers->model(), &QAbstractItemModel::rowsRemoved, this, showNote);
    connect(lstServers->model(), &QAbstractItemModel::modelReset, this, showNote);
    Button1 = NamedButton(QStringLiteral("Button1"), QStringLiteral("Cancel"), nullptr);
    Button2 = NamedButton(QStringLiteral("Button2"), QStringLiteral("Back"), nullptr);
    // Stays disabled, as there is no page before this one.
    Button2->setEnabled(false);
    btnNext = NamedButton(QStringLiteral("btnNext"), QStringLiteral("Next"), nullptr);
    // txtHostnameChange() enables it as soon as there is text, also when a caller fills in the
    // host name from code, because textChanged is sent for that too.
    btnNext->setEnabled(false);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(12, 10, 12, 6);
    grid->addWidget(new QLabel(QStringLiteral("Available servers:"), page), 0, 0);
    // The list covers rows 1 to 3, beside the heading, caption and host name field. The note sits
    // below it in row 4, which takes the spare height, and the failure text runs across both
    // columns in row 5.
    grid->addWidget(lstServers, 1, 0, 3, 1);
    grid->addWidget(lblNoServers, 4, 0);
    grid->addWidget(BoldLabel(QStringLiteral("Or specify one:"), page), 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Hostname or IP Address:"), page), 2, 1);
    grid->addWidget(txtHostname, 3, 1);
    grid->addWidget(btnBuildConnectionString, 4, 1, Qt::AlignRight | Qt::AlignTop);
    grid->addWidget(lblConnectFailure, 5, 0, 1, 2);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    LayOutPage(page, grid, {Button1, Button2, btnNext});

    // itemClicked is connected as well because clicking a row that is already selected changes no
    // selection: after typing another name, the user can click the same server again to get it
    // back.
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
    // Kept in a member, unlike the other pages, because tabsChange() compares the current page
    // with it.
    tabAuth = new QWidget;
    tabAuth->setObjectName(QStringLiteral("tabAuth"));
    chkAuthWindows = new QRadioButton(QStringLiteral("I will authenticate using Windows Authentication"), tabAuth);
    chkAuthWindows->setObjectName(QStringLiteral("chkAuthWindows"));
    chkAuthWindows->setChecked(true);
    chkAuthUserPass = new QRadioButton(QStringLiteral("I will authenticate using SQL Server authentication with the following credentials:"), tabAuth);
    chkAuthUserPass->setObjectName(QStringLiteral("chkAuthUserPass"));
    txtUsername = new QLineEdit(QStringLiteral("sa"), tabAuth);
    txtUsername->setObjectName(QStringLiteral("txtUsername"));
    txtPass = new QLineEdit(tabAuth);
    txtPass->setObjectName(QStringLiteral("txtPass"));
    txtPass->setEchoMode(QLineEdit::Password);
    // 42 is the character code of the asterisk, shown in place of each typed character.
    txtPass->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
    Button4 = NamedButton(QStringLiteral("Button4"), QStringLiteral("Back"), nullptr);
    Button3 = NamedButton(QStringLiteral("Button3"), QStringLiteral("Next"), nullptr);
    btnAuthCancel = NamedButton(QStringLiteral("btnAuthCancel"), QStringLiteral("Cancel"), nullptr);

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

    LayOutPage(tabAuth, content, {btnAuthCancel, Button4, Button3});
    // setChecked() above sends no clicked signal, so the fields are brought in line with the
    // preselected Windows authentication here. The call needs both edits to exist and to have
    // their parent, whose colour they take on.
    EnableCredentials(false);

    // clicked comes only from the user, not from setChecked(). With toggled, the handlers would
    // set each other off, since each one changes the other button.
    connect(chkAuthWindows, &QRadioButton::clicked, this, &TfrmDBWizard::chkAuthWindowsClick);
    connect(chkAuthUserPass, &QRadioButton::clicked, this, &TfrmDBWizard::chkAuthUserPassClick);
    connect(btnAuthCancel, &QPushButton::clicked, this, &TfrmDBWizard::reject);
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
    // Set before PaintDatabaseName() below, which reads this flag to enable the list and to colour
    // the field. It stays this way unless the listing of databases fails.
    dbname->setReadOnly(true);
    btnSelectDBBack = NamedButton(QStringLiteral("btnSelectDBBack"), QStringLiteral("Back"), nullptr);
    btnSelectDBNext = NamedButton(QStringLiteral("btnSelectDBNext"), QStringLiteral("Next"), nullptr);
    btnDatabaseCancel = NamedButton(QStringLiteral("btnDatabaseCancel"), QStringLiteral("Cancel"), nullptr);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(12, 10, 12, 6);
    grid->addWidget(new QLabel(QStringLiteral("Available databases:"), page), 0, 0);
    // The list covers rows 1 to 4. On the right, row 4 is left empty and takes the spare height,
    // so hint, caption and name stay together at the top.
    grid->addWidget(lstDatabases, 1, 0, 4, 1);
    grid->addWidget(hint, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Database Name:"), page), 2, 1);
    grid->addWidget(dbname, 3, 1);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    LayOutPage(page, grid, {btnDatabaseCancel, btnSelectDBBack, btnSelectDBNext});
    PaintDatabaseName();

    // itemClicked matters most for the first row: ReadDatabaseList() selects it with signals
    // blocked, so a click on it changes no selection and only this second connection records it in
    // FSelectedDatabase.
    connect(lstDatabases, &QListWidget::itemSelectionChanged, this, &TfrmDBWizard::lstDatabasesClick);
    connect(lstDatabases, &QListWidget::itemClicked, this, &TfrmDBWizard::lstDatabasesClick);
    connect(btnDatabaseCancel, &QPushButton::clicked, this, &TfrmDBWizard::reject);
    connect(btnSelectDBBack, &QPushButton::clicked, this, &TfrmDBWizard::Button2Click);
    connect(btnSelectDBNext, &QPushButton::clicked, this, &TfrmDBWizard::btnSelectDBNextClick);
    return page;
}

QWidget *TfrmDBWizard::BuildFinishPage()
{
    // Reached only through btnSelectDBNextClick(), after ConfirmChosenDatabase() has agreed, so
    // the text can speak of success.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabFinish"));
    auto *congratulations = new QLabel(QStringLiteral("Congratulations! The database settings have now been configured successfully."), page);
    congratulations->setWordWrap(true);
    btnFinishBack = NamedButton(QStringLiteral("btnFinishBack"), QStringLiteral("Back"), nullptr);
    btnFinish = NamedButton(QStringLiteral("btnFinish"), QStringLiteral("Finish"), nullptr);
    btnFinishCancel = NamedButton(QStringLiteral("btnFinishCancel"), QStringLiteral("Cancel"), nullptr);

    auto *content = new QVBoxLayout;
    content->setContentsMargins(12, 14, 12, 6);
    content->addWidget(congratulations);
    content->addSpacing(12);
    auto *closing = new QLabel(QStringLiteral("This wizard has now finished, to close this window click the Finish button below."), page);
    closing->setWordWrap(true); // long under wide system fonts; the page is a fixed width
    content->addWidget(closing);
    content->addStretch(1);

    LayOutPage(page, content, {btnFinishCancel, btnFinishBack, btnFinish});

    // Cancel still counts here: it ends the dialog with mrCancel although the database was
    // checked. Back returns to the database page, whose Next runs the check again.
    connect(btnFinishCancel, &QPushButton::clicked, this, &TfrmDBWizard::reject);
    connect(btnFinishBack, &QPushButton::clicked, this, &TfrmDBWizard::Button2Click);
    connect(btnFinish, &QPushButton::clicked, this, &TfrmDBWizard::accept);
    return page;
}

// A missing or failing configuration leaves the list short; the user can always type a name.
void TfrmDBWizard::FillServerList()
{
    const THourglass hourglass;
    // Empty names are skipped, as a blank row would put an empty host name into the field when
    // picked.
    for (const QString &sServer : AvailableSqlServers())
        if (!sServer.isEmpty())
            lstServers->addItem(sServer);
    // When not one server was added, no row signal was sent and the note would still be hidden
    // from construction, so it is set once directly.
    lblNoServers->setVisible(lstServers->count() == 0);
}

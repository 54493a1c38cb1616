/*
 * Builds a small window that shows the server and database of the current connection and can start
 * the configuration again. What it knows about the connection comes through the Actions callbacks,
 * so SetActions must run before RefreshDetails, Reconfigure or a click on Configure Database:
 * calling an empty std::function throws. The constructor leaves both fields empty; RefreshDetails
 * reads the values, lets ShowDetail fit each one into its field and then fixes the window to the
 * resulting size.
 */
#include "dbsetup/form_dbsetup.h"

#include "dbsetup/DbWizard_Shared.h"
#include "dbsetup/dbpicture.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit *ReadOnlyEdit(const char *pszName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(pszName));
    edit->setReadOnly(true);
    return edit;
}

} // namespace

TfrmDBSetup::TfrmDBSetup(QWidget *owner) : QDialog(owner, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmDBSetup"));
    setWindowTitle(QStringLiteral("Database Setup"));
    setMinimumSize(288, 161); // the design size; a long server name or database file widens it (FitDetails)

    auto *details = new QGroupBox(QStringLiteral("RMS Database Details"), this);
    details->setObjectName(QStringLiteral("grpDetails"));
    auto *picture = new QLabel(details);
    picture->setObjectName(QStringLiteral("imgDatabase"));
    picture->setPixmap(DatabasePicture(40));
    txtDbServer = ReadOnlyEdit("txtDbServer", details);
    txtDbName = ReadOnlyEdit("txtDbName", details);
    auto *grid = new QGridLayout(details);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(4);
    grid->addWidget(picture, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(new QLabel(QStringLiteral("Server:"), details), 0, 1);
    grid->addWidget(txtDbServer, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Database Name:"), details), 1, 1);
    grid->addWidget(txtDbName, 1, 2);
    grid->setColumnStretch(2, 1);

    btnTestDb = new QPushButton(QStringLiteral("Configure Database"), this);
    btnTestDb->setObjectName(QStringLiteral("btnTestDb"));
    // Dialog buttons are auto-default in Qt, so with the focus here Enter would press this button.
    // Switched off, Enter goes to Close Window instead.
    btnTestDb->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("Close Window"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnTestDb);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 8);
    layout->addWidget(details, 1);
    layout->addLayout(buttons);

    connect(btnTestDb, &QPushButton::clicked, this, &TfrmDBSetup::btnTestDbClick);
    connect(btnClose, &QPushButton::clicked, this, &TfrmDBSetup::accept);
}

void TfrmDBSetup::accept()
{
    // Ends with the mr code instead of QDialog::Accepted, so a caller of exec() compares with
    // mrOk.
    done(mrOk);
}

void TfrmDBSetup::reject()
{
    done(mrCancel);
}

void TfrmDBSetup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    btnClose->setFocus();
}

void TfrmDBSetup::RefreshDetails()
{
    // Lifts the fixed size left by an earlier refresh; otherwise adjustSize could not grow or
    // shrink the window.
    setMinimumSize(288, 161);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    ShowDetail(txtDbName, Actions.ConnectionStringValue(QStringLiteral("Initial Catalog")));
    ShowDetail(txtDbServer, Actions.ConnectionStringValue(QStringLiteral("Data Source")));
    adjustSize();
    // Takes the larger value per direction: an adjusted size of 420 x 150 becomes 420 x 161.
    setFixedSize(size().expandedTo(QSize(288, 161)));
}

// A value is shown whole when the screen has room for it (an SQLite file's path, say); a longer one
// keeps its beginning and end, with the whole value as the tool tip.
void TfrmDBSetup::ShowDetail(QLineEdit *edit, const QString &sValue)
{
    const QFontMetrics metrics(edit->font());
    const QScreen *pScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    // On a screen with 1920 usable pixels a field may grow to 1152; without a screen the limit is
    // 600.
    const int iMaxWidth = pScreen ? pScreen->availableGeometry().width() * 3 / 5 : 600;
    const int iPadding = 16;
    const int iWanted = qMin(metrics.horizontalAdvance(sValue) + iPadding, iMaxWidth);
    edit->setMinimumWidth(iWanted);
    // With a limit of 1152, a text of 1200 pixels needs 1216 and is cut to 1136, which leaves room
    // for the padding.
    const QString sShown = metrics.horizontalAdvance(sValue) + iPadding > iMaxWidth
                               ? metrics.elidedText(sValue, Qt::ElideMiddle, iMaxWidth - iPadding)
                               : sValue;
    edit->setText(sShown);
    // An empty tool tip also removes the one an earlier, longer value left behind.
    edit->setToolTip(sShown == sValue ? QString() : sValue);
    // setText leaves the cursor at the end, which would scroll a long value out of view at its
    // start.
    edit->setCursorPosition(0);
}

void TfrmDBSetup::Reconfigure()
{
    // A wizard that saved nothing leaves the shown details as they are.
    if (Actions.ConfigureDatabase())
        RefreshDetails();
}

void TfrmDBSetup::btnTestDbClick()
{
    if (Actions.Connected()) {
        const auto answer = QMessageBox::question(this, QStringLiteral("Configure Database Connection"),
                                                  QStringLiteral("The database connection already seems to be configured.\n\nConfigure anyway?"),
                                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        // No is the default button, so pressing Enter by habit does not start the wizard.
        if (answer != QMessageBox::Yes)
            return;
    }
    Reconfigure();
}

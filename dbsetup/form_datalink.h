#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "platform/db/connectionstring.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

// Connection properties of one connection string, edited field by field for the two backends this
// system opens: SQL Server (server, authentication, user, password, database) and SQLite (database
// file). Entries the dialog does not edit (timeouts, application name, ...) are kept as they were.
class TfrmDataLink : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDataLink(const QString &sInitial, QWidget *parent = nullptr);

    // Shows the dialog modally; the edited string on OK, sInitial on Cancel.
    static QString PromptDataSource(QWidget *parent, const QString &sInitial);

    QString ConnectionString() const;

    void accept() override;
    void reject() override;

    QComboBox *cboProvider = nullptr;
    QLineEdit *txtServer = nullptr;
    QRadioButton *rbWindowsAuth = nullptr;
    QRadioButton *rbSqlAuth = nullptr;
    QLineEdit *txtUserName = nullptr;
    QLineEdit *txtPassword = nullptr;
    QLineEdit *txtDatabase = nullptr;
    QLineEdit *txtDatabaseFile = nullptr;
    QPushButton *btnBrowse = nullptr;
    QLabel *lblConnectionString = nullptr;
    QPushButton *btnTestConnection = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    QWidget *BuildSqlServerPage();
    QWidget *BuildSqlitePage();
    void LoadFields(const QString &sInitial);
    void ProviderChanged();
    void UpdateConnectionString();
    void EnableCredentials();
    void btnBrowseClick();
    void btnTestConnectionClick();

    QStackedWidget *FPages = nullptr;
    QList<TConnectionStringEntry> FOtherEntries; // entries of the initial string kept unchanged
    QString FSqlServerProvider = QStringLiteral("SQLOLEDB.1");
};

#pragma once

#include "dbsetup/DbWizard_Shared.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;
class TADOConnection;
class TSqlDialect;

// The four-page "Database Configuration Wizard": server, authentication, database, finish. It returns
// the pieces of a SQL Server connection string (BuildConnectionString). Results of exec(): mrOk
// (Finish), mrCancel (Cancel or the close box), mrIgnore (the "Connection properties..." handler
// configured a string).
class TfrmDBWizard : public QDialog {
    Q_OBJECT
public:
    // The "..." handler: shows the advanced configuration over the given window, starting from
    // sTyped (TypedConnectionString()), true when it stored and applied a working string.
    using TAdvancedHandler = std::function<bool(QWidget *parent, const QString &sTyped)>;

    explicit TfrmDBWizard(QWidget *owner = nullptr);
    ~TfrmDBWizard() override;

    void SetAdvancedHandler(const TAdvancedHandler &handler);
    // With dbRMSDatabase in the set, the database page also asks when the chosen database is no RMS one.
    void SetDatabaseRestriction(const TDatabaseTypes &restriction);
    QString BuildConnectionString() const;
    // The server typed (or picked) on the first page as a connection string; empty while none is.
    QString TypedConnectionString() const;
    QString SelectedDatabase() const { return FSelectedDatabase; }
    // Why the stored connection failed, shown on the first page; empty hides the text.
    void SetConnectionFailure(const QString &sReason);

    void accept() override;
    void reject() override;

    // Controls a caller may prepare before showing (disable chkAuthWindows, pre-fill txtHostname).
    QLabel *lblActionInfo = nullptr;
    QLabel *lblSubActionInfo = nullptr;
    QTabWidget *tabs = nullptr;
    QWidget *tabAuth = nullptr;
    QListWidget *lstServers = nullptr;
    QLineEdit *txtHostname = nullptr;
    QPushButton *btnBuildConnectionString = nullptr;
    QLabel *lblConnectFailure = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    QPushButton *btnNext = nullptr;
    QLabel *lblNoServers = nullptr; // why the server list is empty and what to do instead
    QRadioButton *chkAuthWindows = nullptr;
    QRadioButton *chkAuthUserPass = nullptr;
    QLineEdit *txtUsername = nullptr;
    QLineEdit *txtPass = nullptr;
    QPushButton *Button4 = nullptr;
    QPushButton *Button3 = nullptr;
    QPushButton *btnAuthCancel = nullptr;
    QListWidget *lstDatabases = nullptr;
    QLineEdit *dbname = nullptr;
    QPushButton *btnSelectDBBack = nullptr;
    QPushButton *btnSelectDBNext = nullptr;
    QPushButton *btnDatabaseCancel = nullptr;
    QPushButton *btnFinishBack = nullptr;
    QPushButton *btnFinish = nullptr;
    QPushButton *btnFinishCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    // The connection string of the temporary connections that list and check the databases, and the
    // statements they run: the wizard's own string and the connection's dialect.
    virtual QString ServerConnectionString() const;
    virtual const TSqlDialect &ServerDialect(const TADOConnection &connection) const;

private:
    void FormCreate();
    void FitSize();
    void FormShow();
    void tabsChange();
    void Button2Click();
    void lstServersClick();
    void txtHostnameChange();
    void btnNextClick();
    void btnBuildConnectionStringClick();
    void chkAuthWindowsClick();
    void chkAuthUserPassClick();
    void Button3Click();
    void lstDatabasesClick();
    void btnSelectDBNextClick();

    void BuildHeader(QWidget *header);
    QWidget *BuildServerPage();
    QWidget *BuildAuthPage();
    QWidget *BuildDatabasePage();
    QWidget *BuildFinishPage();
    QWidget *ButtonBand(const QList<QPushButton *> &buttons);
    // A page of the wizard: its content above, its buttons in the band along the bottom.
    void LayOutPage(QWidget *page, QLayout *content, const QList<QPushButton *> &buttons);
    void FillServerList();
    void ReadDatabaseList(TADOConnection &connection);
    void EnableCredentials(bool bEnable);
    void PaintDatabaseName();
    bool ConfirmChosenDatabase();
    void GoToPage(int iIndex);
    void ShowConnectionFailure(const QString &sMessage);

    QString FSelectedDatabase;
    TAdvancedHandler FAdvancedHandler;
    TDatabaseTypes FDatabaseRestriction;
    QStringList FSubtitles;
};

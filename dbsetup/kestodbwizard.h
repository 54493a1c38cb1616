#pragma once

#include "dbsetup/DbWizard_Shared.h"

#include "platform/db/adodb.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QWidget;
class TRegistry;
struct TDBSetupActions;

// Owns the database connection string of one application: keeps it per user in the registry under
// the application's name, applies it to DBConnection and, when there is none or it fails, runs the
// configuration wizard until a connection works or the user gives up.
class TKestoDBWizard : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Appname READ Appname WRITE SetAppname)
    Q_PROPERTY(bool AutoConfigure READ AutoConfigure WRITE SetAutoConfigure)
    Q_PROPERTY(bool ForceSQLAuthOnly READ ForceSQLAuthOnly WRITE SetForceSQLAuthOnly)
    Q_PROPERTY(TADOConnection *DBConnection READ DBConnection WRITE SetDBConnection)
public:
    explicit TKestoDBWizard(QObject *owner = nullptr);
    ~TKestoDBWizard() override;

    TDatabaseTypes DatabaseRestriction() const { return FDatabaseRestriction; }
    void SetDatabaseRestriction(const TDatabaseTypes &restriction) { FDatabaseRestriction = restriction; }
    QString Appname() const { return FAppname; }
    void SetAppname(const QString &sAppname); // also forgets the cached string
    bool AutoConfigure() const { return FAutoConfigure; }
    // Turned on at run time, one AttemptConnection(true) follows as soon as the event loop runs.
    void SetAutoConfigure(bool bAutoConfigure);
    TADOConnection *DBConnection() const { return FDBConnection; }
    void SetDBConnection(TADOConnection *connection) { FDBConnection = connection; } // not owned
    bool ForceSQLAuthOnly() const { return FForceSQLAuthOnly; }
    void SetForceSQLAuthOnly(bool bForce) { FForceSQLAuthOnly = bForce; }
    TDBLogMessage OnLogMessage() const { return FOnLogMessage; }
    void SetOnLogMessage(const TDBLogMessage &handler) { FOnLogMessage = handler; }

    bool AttemptConnection(bool bShowRetryPrompt);
    bool ConfigureDatabase();
    // Starts from sTyped (what the wizard's page holds) when given, else from the connection's string.
    bool ShowAdvancedConfiguration(QWidget *parent, const QString &sTyped = {});
    bool SaveConnectionString(const QString &sConnectionString);
    bool ConnectWithString(const QString &sConnectionString);
    void SetConnectionString(const QString &sConnectionString);
    QString GetConnectionString();
    QString LoadConnectionString();
    QString GetConnectionStringValue(const QString &sKey) const;
    // Why the last ConnectWithString failed (the driver's message); empty after a success.
    QString LastConnectError() const { return FLastConnectError; }
    // True when the user ended the last wizard with Cancel (or Escape): nothing was tried then.
    bool Cancelled() const { return FCancelled; }
    bool ShowDatabaseSetup();
    // What the "Database Setup" window does through this component.
    TDBSetupActions SetupActions();

signals:
    // The result of the attempt that AutoConfigure started.
    void AutoConfigured(bool bConnected);

private:
    void Log(const QString &sMessage) const;
    bool DBConnectionOpen() const;
    bool AskRetry() const;
    QWidget *OwnerWindow() const;
    void RunAutoConfigure();
    QString TakeFormerPlaceString();
    void OpenCurrentPlace();

    std::unique_ptr<TRegistry> FRegistry;
    QString FConnectionString; // cache, empty = not loaded
    QString FAppliedConnectionString;
    QString FLastConnectError;
    QString FAppname = QStringLiteral("undefined");
    TDatabaseTypes FDatabaseRestriction{dbNone};
    bool FAutoConfigure = false;
    bool FAutoConfigureQueued = false;
    bool FForceSQLAuthOnly = false;
    bool FCancelled = false;
    QPointer<TADOConnection> FDBConnection;
    TDBLogMessage FOnLogMessage;
};

#pragma once

#include <QDialog>
#include <functional>
#include <utility>

class QLineEdit;
class QPushButton;

// What the setup window asks of whoever keeps the connection settings (the wizard component).
struct TDBSetupActions {
    std::function<QString(const QString &sKey)> ConnectionStringValue; // a value of the connection string
    std::function<bool()> ConfigureDatabase;                           // runs the wizard; true when it saved
    std::function<bool()> Connected;                                   // the connection is open now
};

// The small "Database Setup" window: shows the server and database of the current connection and
// can run the configuration wizard again.
class TfrmDBSetup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDBSetup(QWidget *owner = nullptr);

    void SetActions(TDBSetupActions actions) { Actions = std::move(actions); } // set before use
    void RefreshDetails();
    void Reconfigure();

    void accept() override;
    void reject() override;

    QLineEdit *txtDbServer = nullptr;
    QLineEdit *txtDbName = nullptr;
    QPushButton *btnTestDb = nullptr;
    QPushButton *btnClose = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void btnTestDbClick();
    void ShowDetail(QLineEdit *edit, const QString &sValue);

    TDBSetupActions Actions;
};

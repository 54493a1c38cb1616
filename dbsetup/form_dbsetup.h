#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class TKestoDBWizard;

// The small "Database Setup" window: shows the server and database of the current connection and
// can run the configuration wizard again.
class TfrmDBSetup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDBSetup(QWidget *owner = nullptr);

    void SetWizard(TKestoDBWizard *wizard) { Wizard = wizard; } // not owned; set before use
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

    TKestoDBWizard *Wizard = nullptr;
};

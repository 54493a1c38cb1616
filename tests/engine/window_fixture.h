#pragma once

// Fixture of the window tests: a script that answers the modal windows the progress window shows,
// gateway logo files, and a window prepared like the settle driver prepares it.

#include "engine_fixture.h"
#include "form_paymentplugin.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>

#include <memory>


// What a prompt looked like when it was answered.
struct TPromptSnapshot {
    QString sTitle;
    QString sStatus;
    QColor StatusColor;
    QString sInfo;
    bool bFrameless = false;
    bool bContinueVisible = false;
};

// Answers modal windows in the order given while the code under test runs its modal loops. Prompt
// answers are "Continue", "Cancel" (buttons of the progress window) and "Escape"; confirmation answers
// are "Yes" and "No"; "Close" closes an order comments dialog. A window nobody scripted is cancelled
// and counted in Unexpected so that no test can hang on it.
class TModalScript : public QObject {
    Q_OBJECT

public:
    explicit TModalScript(const QStringList &lstAnswers);
    ~TModalScript() override;

    QList<TPromptSnapshot> Prompts;   // every error prompt seen
    QStringList Confirmations;        // texts of the confirmation boxes seen
    QStringList Comments;             // "title|text" of the comments dialogs seen
    QStringList Unexpected;           // windows nobody scripted
    int Remaining() const { return int(fAnswers.size()); }

private:
    void Poll();
    bool UnexpectedForLong(QWidget *pModal);

    QStringList fAnswers;
    QTimer fTimer;
    bool fPending = false; // an answer is queued and not yet delivered
    QPointer<QWidget> fUnexpected;
    QElapsedTimer fUnexpectedSince;
};

// A JPEG picture of that size in sFolder/<id>.jpg, the way gateway logos are deployed.
bool WriteGatewayLogo(const QString &sFolder, int iPluginID, const QSize &Size);

// Window prepared like the settle driver prepares it, logging into Log.
struct TPreparedWindow {
    QStringList Log;
    QStringList LastErrors;
    QList<double> TaxAmounts;
    std::unique_ptr<TfrmPaymentPlugin> Window; // goes first, while the log still listens
};
void PrepareWindow(TPreparedWindow &Prepared, TKestoTransactionItems &Staged);

#pragma once

// Shared fixture of the engine tests: a private registry and home, the local HTTPS web store with a
// CA made at test time, and a script that answers the modal windows the engine shows.

#include "tests/support/modalscript.h"
#include "tests/support/webstore_fixture.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QString>
#include <QTemporaryDir>

class QMessageBox;
class TfrmOrderComments;
class TfrmPaymentPlugin;
class TKestoTransactionItems;

// Temporary folder holding the registry hives and the redirected home; created once per program.
class TEngineEnvironment {
public:
    static TEngineEnvironment &Instance();
    bool Ready() const { return fDir.isValid(); }
    QString Path(const QString &sName) const { return fDir.filePath(sName); }

    // Rewrites machine.reg: the Commerce settings, and the logo folder when given.
    void WriteMachineHive(const QMap<QString, QString> &Commerce, const QString &sLogoDir = QString());
    // The settings the engine needs, with SecureBaseURL pointing at a web store on iPort.
    QMap<QString, QString> DefaultSettings(quint16 iPort = 1) const;
    // Starts the store with the DigestSalt of DefaultSettings() and these scripted faults ("[]" for none).
    static bool StartWebStore(TWebStoreProcess &Store, const QString &sRulesJson, QString &sError);

private:
    TEngineEnvironment();
    QTemporaryDir fDir;
};

// What a prompt looked like when it was answered.
struct TPromptSnapshot {
    QString sTitle;
    QString sStatus;
    QColor StatusColor;
    QString sInfo;
    bool bFrameless = false;
    bool bContinueVisible = false;
};

// The engine's windows answered in the order given, through the shared modal script. Prompt answers
// are "Continue", "Cancel" (buttons of the progress window) and "Escape"; confirmation answers are
// "Yes" and "No"; "Close" closes an order comments dialog. A window nobody scripted is cancelled after
// a second and listed in Unexpected so that no test can hang on it.
class TEngineAnswers : public TModalScript {
public:
    explicit TEngineAnswers(const QStringList &lstAnswers);

    QList<TPromptSnapshot> Prompts;   // every error prompt seen
    QStringList Confirmations;        // texts of the confirmation boxes seen
    QStringList Comments;             // "title|text" of the comments dialogs seen
    QStringList Unexpected;           // windows nobody scripted

private:
    TStep Answer(const QString &sAnswer);
    void AnswerPrompt(TfrmPaymentPlugin *pForm, const QString &sAnswer);
    void AnswerBox(QMessageBox *pBox, const QString &sAnswer);
    void CloseComments(TfrmOrderComments *pComments);
    void AnswerUnexpected(QWidget *pWindow);
    void Press(QWidget *pTarget, const QString &sAnswer);
};

// A JPEG picture of that size in sFolder/<id>.jpg, the way gateway logos are deployed.
bool WriteGatewayLogo(const QString &sFolder, int iPluginID, const QSize &Size);

// Window prepared like the settle driver prepares it, logging into Log.
struct TPreparedWindow {
    TPreparedWindow() = default;
    ~TPreparedWindow(); // destroys the window while the log still listens
    TPreparedWindow(const TPreparedWindow &) = delete;
    TPreparedWindow &operator=(const TPreparedWindow &) = delete;
    TfrmPaymentPlugin *Window = nullptr;
    QStringList Log;
    QStringList LastErrors;
    QList<double> TaxAmounts;
};
void PrepareWindow(TPreparedWindow &Prepared, TKestoTransactionItems &Staged);

#pragma once

// Fixture of the window tests: a script that answers the modal windows the progress window shows,
// gateway logo files, and a window prepared like the settle driver prepares it.

#include "engine_fixture.h"
#include "plugin/window/form_paymentplugin.h"
#include "tests/support/modalscript.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>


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
class TfrmOrderComments;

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
// The hive key that names sFolder as the folder of the gateway logos, for WriteSettings(); empty for
// an empty sFolder.
QString GatewayLogoDirSection(const QString &sFolder);

// A window and its engine built side by side the way the settle driver builds them, the engine on the
// web order read from Record, logging into Log.
struct TPreparedWindow {
    QStringList Log;
    QStringList LastErrors;
    QList<double> TaxAmounts;
    TKestoTransactionRecord Record;
    std::unique_ptr<TfrmPaymentPlugin> Window;
    std::optional<TWebOrder> Order;
    std::unique_ptr<TSettleEngine> Engine; // goes first, while the window is whole and the log listens
};
void PrepareWindow(TPreparedWindow &Prepared, TKestoTransactionItems &Staged);
// A new engine on the prepared window, from the Record as it is now.
void RebuildEngine(TPreparedWindow &Prepared, TKestoTransactionItems &Staged);

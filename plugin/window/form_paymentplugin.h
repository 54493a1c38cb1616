#pragma once

// TfrmPaymentPlugin is the small always-on-top progress window the cashier sees while a settle step
// talks to the web store. It is the ISettleWindow of the step's TSettleEngine, which the settle
// driver builds beside it: a request waits its delay in the shown window, and a failed request turns
// the window into a prompt whose answer (Continue, confirmed, or Cancel) becomes the step's outcome.

#include "plugin/engine/settle_window.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QPalette>
#include <QString>
#include <QTimer>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

class TfrmPaymentPlugin : public QDialog, public ISettleWindow {
    Q_OBJECT

public:
    static constexpr int ciDefaultRequestDelayMs = 1500;

    explicit TfrmPaymentPlugin(QWidget *pParent = nullptr);
    ~TfrmPaymentPlugin() override;

    void setBorderless();
    void btnContinueClick();
    void loadGatewayLogo(int iPluginID);

    // --- ISettleWindow ------------------------------------------------------------------------
    void ShowProgress(const QString &sText) override;
    TStepOutcome RunRequest(const std::function<bool()> &PerformRequest) override;
    // ContinuedAfterFailure only when the cashier chose Continue and confirmed it. On a window that
    // is already shown (a request is running) it gives Cancelled at once and the running modal loop
    // takes the answer.
    TStepOutcome ErrorPrompt(const QString &sMessage) override;
    void ShowGatewayLogo(int iPluginID) override { loadGatewayLogo(iPluginID); }
    void ShowOrderComment(const QString &sText, const QString &sTitle) override;
    // Ends the prompt shown now with this answer, as the cashier's Cancel or confirmed Continue does;
    // nothing while no prompt is shown.
    void AnswerPrompt(TStepOutcome Answer);

    // How long a shown window waits before it sends its request. Tests shorten it.
    int iRequestDelayMs = ciDefaultRequestDelayMs;

    // --- controls ---------------------------------------------------------------------------
    QWidget *pnlProcessing = nullptr;
    QWidget *Panel4 = nullptr;
    QLabel *gatewayLogo = nullptr;
    QWidget *Panel1 = nullptr;
    QLabel *lblStatus = nullptr;
    QLabel *lblWaited = nullptr; // "Waiting for the web store: 12 s of 60 s" while a request runs
    QWidget *Panel2 = nullptr;
    QPlainTextEdit *lblInfo = nullptr;
    QWidget *pnlButtons = nullptr;
    QPushButton *btnContinue = nullptr;
    QPushButton *btnCancel = nullptr;
    QWidget *Panel5 = nullptr;
    QLabel *Label3 = nullptr;
    QTimer *tmrExecute = nullptr;
    QTimer *tmrWaited = nullptr;

    // True once an error prompt armed Cancel and the Escape key.
    bool CancelArmed() const { return fCancelArmed; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *pEvent) override;
    void changeEvent(QEvent *pEvent) override;

private:
    void FormShow();
    void BuildLayout();
    void btnCancelClick();
    void OnTimer();
    void CenterOnScreen();
    // Back to the progress state before a request runs: no Continue, Cancel not armed, texts reset.
    void ResetToProgress();
    void FitInfoToText();
    void ShowWaited();
    // The request time limit the engine applies (the deployment setting, else its default).
    static int RequestLimitMs();

    // The request the timer sends; empty while there is none.
    std::function<bool()> fPendingRequest;
    bool fRequestAccepted = false; // the store accepted the request the window ran last
    bool fFormShowDone = false;
    bool fCancelArmed = false;
    QString fStatusBeforePrompt; // the progress text a prompt replaced
    QPalette fStatusPalette;
    QElapsedTimer fWaited; // since the request was sent
    int fWaitLimitMs = 0;
};

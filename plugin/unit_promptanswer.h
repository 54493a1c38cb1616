#pragma once

#include "plugin/engine/settle_window.h"

#include <QString>

#include <optional>

class TfrmPaymentPlugin;

// Unattended runs (demonstrations, support scripts on a machine without a display) cannot click an
// error prompt, and a prompt nobody answers waits for ever. When the environment variable
// TREVALISE_PROMPT_ANSWER is "cancel" or "continue", each prompt of a settle operation is answered
// that way (a confirmed Continue for "continue"), and a window without a choice, such as the order
// comments or a debug alert, is closed at once; every answer is logged. Unset (the default), nothing
// is answered, except when the library itself chose offscreen windows because no display could be
// reached: then nobody can see a prompt, and each is answered Cancel.

// The answer every prompt of this settle operation gets; none when the cashier answers them.
std::optional<TStepOutcome> PromptAnswerFromEnvironment();

// Debug alerts answered the same way: logged, never shown.
void AnswerDebugAlerts(TStepOutcome Answer);

// The progress window of a step with its prompts answered from the environment: the window still
// shows the progress and the prompt, and the answer ends the prompt as the cashier's would.
class TAnsweringWindow : public ISettleWindow {
public:
    // The window must outlive this one.
    TAnsweringWindow(TfrmPaymentPlugin &Window, TStepOutcome Answer);

    void ShowProgress(const QString &sText) override;
    TStepOutcome RunRequest(const std::function<bool()> &PerformRequest) override;
    TStepOutcome ErrorPrompt(const QString &sMessage) override;
    void ShowGatewayLogo(int iPluginID) override;
    void ShowOrderComment(const QString &sText, const QString &sTitle) override;

private:
    TfrmPaymentPlugin &fWindow;
    const TStepOutcome fAnswer;
};

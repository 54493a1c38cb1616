#pragma once

// What the settlement engine needs from the window the cashier sees while a step runs, and the one
// way a request, a prompt and a step report how they ended. The progress window of the library
// implements the window; tests answer it from a script.

#include <QString>

#include <functional>

// How a request, an error prompt or a whole step ended.
enum class TStepOutcome {
    Accepted,              // the web store accepted it, or there was nothing to send
    ContinuedAfterFailure, // it failed and the cashier chose Continue and confirmed it
    Cancelled,             // it failed and the cashier cancelled (or the prompt is answered elsewhere)
    Failed,                // it could not run at all; the last error says why
};

// What the host hears: a step succeeded when it was accepted or the cashier continued after it failed.
constexpr bool StepSucceeded(TStepOutcome Outcome)
{
    return Outcome == TStepOutcome::Accepted || Outcome == TStepOutcome::ContinuedAfterFailure;
}

class ISettleWindow {
public:
    virtual ~ISettleWindow() = default;

    // The progress text shown while the step runs.
    virtual void ShowProgress(const QString &sText) = 0;
    // Runs one request: the window shows itself modally, waits its request delay, then calls
    // PerformRequest once. PerformRequest returns true when the store accepted the request; when it
    // failed it has already raised its error prompt (ErrorPrompt while the window is shown), whose
    // answer ends the request.
    virtual TStepOutcome RunRequest(const std::function<bool()> &PerformRequest) = 0;
    // Turns the window into an error prompt for sMessage. Outside a request: waits for the cashier
    // and gives ContinuedAfterFailure only for Continue, confirmed; Cancel (or Escape) gives
    // Cancelled. During a request it gives Cancelled at once and the running request takes the answer.
    virtual TStepOutcome ErrorPrompt(const QString &sMessage) = 0;
    // Shows the gateway's logo for the payment about to run; a logo that cannot be found or read
    // leaves the one shown.
    virtual void ShowGatewayLogo(int iPluginID) = 0;
    // Shows one comment the web store attached to a reply and waits until the cashier closes it.
    virtual void ShowOrderComment(const QString &sText, const QString &sTitle) = 0;
};

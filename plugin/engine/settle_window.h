#pragma once

// What the settlement engine needs from the window the cashier sees while a step runs. The progress
// window of the library implements it; tests answer it from a script.

#include <QString>

#include <functional>

class ISettleWindow {
public:
    virtual ~ISettleWindow() = default;

    // The progress text shown while the step runs.
    virtual void ShowProgress(const QString &sText) = 0;
    // Runs one request: the window shows itself modally, waits its request delay, then calls
    // PerformRequest once. PerformRequest returns true when the store accepted the request; when it
    // failed it has already raised its error prompt (ErrorPrompt while the window is shown), whose
    // answer ends the request. True when the request was accepted or the cashier continued.
    virtual bool RunRequest(const std::function<bool()> &PerformRequest) = 0;
    // Turns the window into an error prompt for sMessage. Outside a request: waits for the cashier
    // and returns true only for Continue, confirmed; Cancel (or Escape) gives false. During a request
    // it returns false at once and the running request takes the answer.
    virtual bool ErrorPrompt(const QString &sMessage) = 0;
    // Shows the gateway's logo for the payment about to run; a logo that cannot be found or read
    // leaves the one shown.
    virtual void ShowGatewayLogo(int iPluginID) = 0;
    // Shows one comment the web store attached to a reply and waits until the cashier closes it.
    virtual void ShowOrderComment(const QString &sText, const QString &sTitle) = 0;
};

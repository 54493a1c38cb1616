/*
 * Decides from the environment whether a settle's prompts are answered without a cashier, and
 * wraps the progress window to give that answer. Progress, requests and the logo pass straight
 * through to the wrapped window. An error prompt is still shown, but with its answer queued
 * beforehand, while an order comment is only logged.
 */
#include "unit_promptanswer.h"

#include "unit_application.h"
#include "unit_library.h"

#include "common/unit_debugger.h"
#include "plugin/window/form_paymentplugin.h"

#include <QTimer>

namespace {

const QString kPrefix = QStringLiteral("TREVALISE_PROMPT_ANSWER: ");

bool Continues(TStepOutcome Answer)
{
    return Answer == TStepOutcome::ContinuedAfterFailure;
}

// How the answer is named for a question with Yes and No.
QString YesOrNo(TStepOutcome Answer)
{
    return Continues(Answer) ? QStringLiteral("Yes") : QStringLiteral("No");
}

} // namespace

std::optional<TStepOutcome> PromptAnswerFromEnvironment()
{
    // Unset, empty and blank all end up as empty text here, and " Continue " matches "continue".
    const QString sAnswer = qEnvironmentVariable("TREVALISE_PROMPT_ANSWER").trimmed().toLower();
    if (sAnswer == QLatin1String("continue"))
        return TStepOutcome::ContinuedAfterFailure;
    if (sAnswer == QLatin1String("cancel"))
        return TStepOutcome::Cancelled;
    if (!sAnswer.isEmpty())
        LogToDebugger(QStringLiteral("TREVALISE_PROMPT_ANSWER is neither \"cancel\" nor \"continue\"; prompts wait for the cashier"), 1);
    // Reached with empty text only when the variable gives no answer, so an explicit "continue"
    // wins over the offscreen Cancel.
    if (sAnswer.isEmpty() && LibraryChoseOffscreen()) {
        LogToDebugger(QStringLiteral("No display can show the prompts: each is answered Cancel (TREVALISE_PROMPT_ANSWER=continue answers Continue)"), 1);
        return TStepOutcome::Cancelled;
    }
    return std::nullopt;
}

void AnswerDebugAlerts(TStepOutcome Answer)
{
    // Replaces the sink the session installed. The answer is captured by value because the sink
    // outlives this call.
    SetDebugAlertSink([Answer](const QString &) {
        LogToDebugger(kPrefix + QStringLiteral("answering \"Debug Alert\" with ") + YesOrNo(Answer), 1);
    });
}

TAnsweringWindow::TAnsweringWindow(TfrmPaymentPlugin &Window, TStepOutcome Answer) : fWindow(Window), fAnswer(Answer)
{
}

void TAnsweringWindow::ShowProgress(const QString &sText)
{
    fWindow.ShowProgress(sText);
}

TStepOutcome TAnsweringWindow::RunRequest(const std::function<bool()> &PerformRequest)
{
    return fWindow.RunRequest(PerformRequest);
}

TStepOutcome TAnsweringWindow::ErrorPrompt(const QString &sMessage)
{
    LogToDebugger(kPrefix + QStringLiteral("answering the prompt with ")
                      + (Continues(fAnswer) ? QStringLiteral("Continue") : QStringLiteral("Cancel")),
                  1);
    // Continue logs two answers, Cancel only one.
    if (Continues(fAnswer))
        LogToDebugger(kPrefix + QStringLiteral("answering \"Confirm Request\" with Yes"), 1);
    // Delivered by the modal loop the prompt runs in: the window's own (a prompt outside a request)
    // or the running request's.
    QTimer::singleShot(0, &fWindow, [pWindow = &fWindow, Answer = fAnswer] { pWindow->AnswerPrompt(Answer); });
    // Blocks until the prompt is answered, so the timer has to be queued first. The window is the
    // timer's context object: if it is destroyed before the timer fires, the answer is dropped.
    return fWindow.ErrorPrompt(sMessage);
}

void TAnsweringWindow::ShowGatewayLogo(int iPluginID)
{
    fWindow.ShowGatewayLogo(iPluginID);
}

void TAnsweringWindow::ShowOrderComment(const QString &, const QString &sTitle)
{
    // Only the title is logged, not the comment's text.
    LogToDebugger(kPrefix + QStringLiteral("closing \"") + sTitle + u'"', 1);
}

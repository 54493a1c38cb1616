#pragma once

// Answers the modal windows a test opens while the code under test runs its own modal loops.

#include <QElapsedTimer>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

// Steps answer modal windows in the order given. Each step waits for the window it answers and runs
// its action from a fresh timer event, so an action may itself open a nested modal loop. A modal
// window no step answers is, after a grace time, handed to the unexpected-window handler (by default
// it is closed and listed in Errors()), so a test never hangs on it.
class TModalScript : public QObject {
public:
    // A step: false when the window is not the one it answers; otherwise it answers (usually through
    // Deliver()) and returns true.
    using TStep = std::function<bool(QWidget *)>;

    explicit TModalScript(int iGraceMs = 3000);
    ~TModalScript() override;

    TModalScript &Then(TStep Step);

    // The next modal window of type T gets the action.
    template<typename T> TModalScript &Then(std::function<void(T *)> Action)
    {
        return Then([this, Action](QWidget *pWidget) {
            T *pTyped = qobject_cast<T *>(pWidget);
            if (!pTyped)
                return false;
            Deliver(pTyped, [pTyped, Action] { Action(pTyped); });
            return true;
        });
    }

    // The next modal window with that object name gets the action.
    TModalScript &ThenNamed(const QString &sObjectName, std::function<void(QWidget *)> Action);

    // Answers the next message box with a button; its caption and text go to psTitle, psText.
    TModalScript &ThenMessageBox(QMessageBox::StandardButton Answer, QString *psTitle = nullptr, QString *psText = nullptr);

    // A modal window for which Busy() is true is still working (a request runs behind it): it is left
    // alone and, once answerable again, may be answered by the next step.
    void SetBusy(std::function<bool(QWidget *)> Busy) { fBusyWindow = std::move(Busy); }
    // A window that stays up after an answer asks its next question at once (the same progress window
    // prompts again): the next step may answer it without waiting for it to close.
    void SetSameWindowAsksAgain(bool bAgain) { fSameWindowAsksAgain = bAgain; }
    // Replaces what happens to a window no step answers (it must close or answer the window).
    void SetUnexpected(std::function<void(QWidget *)> Handler) { fUnexpected = std::move(Handler); }

    // Runs Action on pWindow from the event loop, not from the polling timer, so that a modal loop the
    // action opens still gets the timer's events.
    void Deliver(QWidget *pWindow, std::function<void()> Action);

    bool Finished() const { return fSteps.isEmpty(); }
    int Remaining() const { return int(fSteps.size()); }
    QStringList Errors() const { return fErrors; }

private:
    void Poll();
    void CloseUnexpected(QWidget *pWindow);

    QTimer fTimer;
    QList<TStep> fSteps;
    QPointer<QWidget> fSeen;        // the active modal window at the last poll
    QPointer<QWidget> fHandled;     // answered; it stays until its action closes it or opens the next one
    QPointer<QWidget> fWaitingOn;   // the window no step answers, since fWaitingSince
    QElapsedTimer fWaitingSince;
    int fGraceMs;
    bool fDelivering = false;       // an answer is queued and not yet delivered
    bool fSameWindowAsksAgain = false;
    std::function<bool(QWidget *)> fBusyWindow;
    std::function<void(QWidget *)> fUnexpected;
    QStringList fErrors;
};

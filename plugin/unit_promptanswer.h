#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

// Unattended runs (demonstrations, support scripts on a machine without a display) cannot click an
// error prompt, and a prompt nobody answers waits for ever. When the environment variable
// TREVALISE_PROMPT_ANSWER is "cancel" or "continue", each prompt of a settle operation is answered
// that way (a confirmed Continue for "continue"), and a modal dialog without a choice, such as the
// order comments, is closed; every answer is logged. Unset (the default), nothing is answered, except
// when the library itself chose offscreen windows because no display could be reached: then nobody
// can see a prompt, and each is answered Cancel.
class TPromptAutoAnswer : public QObject {
    Q_OBJECT

public:
    // Null when nothing is to be answered.
    static std::unique_ptr<TPromptAutoAnswer> FromEnvironment();

private:
    explicit TPromptAutoAnswer(bool bContinue);
    void Poll();
    void Answer(QWidget *pModal);

    bool fContinue;
    bool fPending = false;
    QTimer fTimer;
};

#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Unattended runs (demonstrations, support scripts on a machine without a display) cannot click an
// error prompt, and a prompt nobody answers waits for ever. When the environment variable
// TREVALISE_PROMPT_ANSWER is "cancel" or "continue", each prompt of a settle operation is answered
// that way (a confirmed Continue for "continue"), and a modal dialog without a choice, such as the
// order comments, is closed; every answer is logged. Unset (the default), nothing is answered.
class TPromptAutoAnswer : public QObject {
    Q_OBJECT

public:
    // Null when the variable is unset or holds neither answer.
    static TPromptAutoAnswer *FromEnvironment();

private:
    explicit TPromptAutoAnswer(bool bContinue);
    void Poll();
    void Answer(QWidget *pModal);

    bool fContinue;
    bool fPending = false;
    QTimer fTimer;
};

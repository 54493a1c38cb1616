#include "unit_promptanswer.h"

#include "unit_application.h"
#include "unit_library.h"

#include "plugin/window/form_paymentplugin.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

std::unique_ptr<TPromptAutoAnswer> TPromptAutoAnswer::FromEnvironment()
{
    const QString sAnswer = qEnvironmentVariable("TREVALISE_PROMPT_ANSWER").trimmed().toLower();
    if (sAnswer == QLatin1String("continue"))
        return std::unique_ptr<TPromptAutoAnswer>(new TPromptAutoAnswer(true));
    if (sAnswer == QLatin1String("cancel"))
        return std::unique_ptr<TPromptAutoAnswer>(new TPromptAutoAnswer(false));
    if (!sAnswer.isEmpty())
        LogToDebugger(QStringLiteral("TREVALISE_PROMPT_ANSWER is neither \"cancel\" nor \"continue\"; prompts wait for the cashier"), 1);
    if (sAnswer.isEmpty() && LibraryChoseOffscreen()) {
        LogToDebugger(QStringLiteral("No display can show the prompts: each is answered Cancel (TREVALISE_PROMPT_ANSWER=continue answers Continue)"), 1);
        return std::unique_ptr<TPromptAutoAnswer>(new TPromptAutoAnswer(false));
    }
    return nullptr;
}

TPromptAutoAnswer::TPromptAutoAnswer(bool bContinue) : fContinue(bContinue)
{
    fTimer.setInterval(100);
    connect(&fTimer, &QTimer::timeout, this, &TPromptAutoAnswer::Poll);
    fTimer.start();
}

void TPromptAutoAnswer::Poll()
{
    QWidget *pModal = QApplication::activeModalWidget();
    if (fPending || !pModal || !pModal->isVisible())
        return;
    // Delivered from the event loop rather than this timer slot: a click may open a modal loop of its
    // own, which this timer must still reach.
    fPending = true;
    QPointer<QWidget> Modal(pModal);
    QTimer::singleShot(0, this, [this, Modal] {
        fPending = false;
        if (Modal && Modal->isVisible())
            Answer(Modal);
    });
}

void TPromptAutoAnswer::Answer(QWidget *pModal)
{
    const QString sHow = fContinue ? QStringLiteral("Continue") : QStringLiteral("Cancel");
    if (auto *pForm = qobject_cast<TfrmPaymentPlugin *>(pModal)) {
        if (!pForm->CancelArmed())
            return; // a request is running: no prompt yet
        QPushButton *pContinue = pForm->btnContinue;
        QPushButton *pCancel = pForm->btnCancel;
        LogToDebugger(QStringLiteral("TREVALISE_PROMPT_ANSWER: answering the prompt with ") + sHow, 1);
        (fContinue ? pContinue : pCancel)->click();
    } else if (auto *pBox = qobject_cast<QMessageBox *>(pModal)) {
        const QMessageBox::StandardButton answer = fContinue ? QMessageBox::Yes : QMessageBox::No;
        LogToDebugger(QStringLiteral("TREVALISE_PROMPT_ANSWER: answering \"") + pBox->windowTitle()
                          + QStringLiteral("\" with ") + (fContinue ? QStringLiteral("Yes") : QStringLiteral("No")),
                      1);
        if (QAbstractButton *pButton = pBox->button(answer))
            pButton->click();
        else
            pBox->reject();
    } else if (auto *pDialog = qobject_cast<QDialog *>(pModal)) {
        LogToDebugger(QStringLiteral("TREVALISE_PROMPT_ANSWER: closing \"") + pDialog->windowTitle() + u'"', 1);
        pDialog->reject();
    }
}

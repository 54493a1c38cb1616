#include "tests/support/modalscript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>

TModalScript::TModalScript(int iGraceMs) : fGraceMs(iGraceMs)
{
    connect(&fTimer, &QTimer::timeout, this, &TModalScript::Poll);
    fTimer.start(10);
}

TModalScript::~TModalScript() = default;

TModalScript &TModalScript::Then(TStep Step)
{
    fSteps.append(std::move(Step));
    return *this;
}

TModalScript &TModalScript::ThenNamed(const QString &sObjectName, std::function<void(QWidget *)> Action)
{
    return Then([this, sObjectName, Action](QWidget *pWidget) {
        if (pWidget->objectName() != sObjectName)
            return false;
        Deliver(pWidget, [pWidget, Action] { Action(pWidget); });
        return true;
    });
}

TModalScript &TModalScript::ThenMessageBox(QMessageBox::StandardButton Answer, QString *psTitle, QString *psText)
{
    return Then<QMessageBox>([Answer, psTitle, psText](QMessageBox *pBox) {
        if (psTitle)
            *psTitle = pBox->windowTitle();
        if (psText)
            *psText = pBox->text();
        if (QAbstractButton *pButton = pBox->button(Answer))
            pButton->click();
        else
            pBox->reject();
    });
}

void TModalScript::Deliver(QWidget *pWindow, std::function<void()> Action)
{
    fDelivering = true;
    QPointer<QWidget> Guarded(pWindow);
    QTimer::singleShot(0, this, [this, Guarded, Action] {
        fDelivering = false;
        if (Guarded)
            Action();
    });
}

void TModalScript::Poll()
{
    QWidget *pModal = QApplication::activeModalWidget();
    if (fDelivering)
        return;
    if (!pModal || !pModal->isVisible()) {
        fHandled = nullptr; // closed: the same window shown again is a new question
        fWaitingOn = nullptr;
        return;
    }
    if (fBusyWindow && fBusyWindow(pModal)) {
        fHandled = nullptr;
        fWaitingOn = nullptr;
        return;
    }
    if (pModal != fSeen) {
        // A window just opened finishes setting itself up from the event loop (a file dialog reads
        // its folder): it is answered from the next poll on.
        fSeen = pModal;
        return;
    }
    const bool bAnswerable = pModal != fHandled || fSameWindowAsksAgain;
    if (bAnswerable && !fSteps.isEmpty() && fSteps.first()(pModal)) {
        fSteps.removeFirst();
        fHandled = pModal;
        fWaitingOn = nullptr;
        return;
    }
    // A window about to close by itself (an answered one whose modal loop has not ended yet) is not
    // an unexpected one: only a window that stays for the grace time is.
    if (fWaitingOn != pModal) {
        fWaitingOn = pModal;
        fWaitingSince.start();
        return;
    }
    if (fWaitingSince.elapsed() < fGraceMs)
        return;
    fWaitingOn = nullptr;
    fHandled = nullptr;
    if (fUnexpected)
        fUnexpected(pModal);
    else
        CloseUnexpected(pModal);
}

void TModalScript::CloseUnexpected(QWidget *pWindow)
{
    const auto *pBox = qobject_cast<QMessageBox *>(pWindow);
    fErrors << QStringLiteral("unexpected modal %1 \"%2\" %3")
                   .arg(QString::fromLatin1(pWindow->metaObject()->className()), pWindow->windowTitle(),
                        pBox ? pBox->text() : QString());
    if (auto *pDialog = qobject_cast<QDialog *>(pWindow))
        pDialog->reject();
    else
        pWindow->close();
}

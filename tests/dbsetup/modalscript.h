#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <functional>

// Answers the modal windows a test opens, in the expected order. Each step waits for a modal window
// of its type and runs its action from a fresh timer event, so an action may itself open a nested
// modal loop. A modal window that no step expects is closed and reported, so a test never hangs.
class TModalScript : public QObject {
public:
    TModalScript()
    {
        connect(&fTimer, &QTimer::timeout, this, &TModalScript::Poll);
        fTimer.start(15);
    }

    template<typename T> TModalScript &Then(std::function<void(T *)> action)
    {
        fSteps.append([this, action](QWidget *widget) {
            T *typed = qobject_cast<T *>(widget);
            if (!typed)
                return false;
            fBusy = true;
            QPointer<T> guarded(typed);
            QTimer::singleShot(0, typed, [this, guarded, action] {
                fBusy = false;
                if (guarded)
                    action(guarded);
            });
            return true;
        });
        return *this;
    }

    // Answers the next message box with a button; its caption and text go to psTitle, psText.
    TModalScript &ThenMessageBox(QMessageBox::StandardButton answer, QString *psTitle = nullptr, QString *psText = nullptr)
    {
        return Then<QMessageBox>([answer, psTitle, psText](QMessageBox *box) {
            if (psTitle)
                *psTitle = box->windowTitle();
            if (psText)
                *psText = box->text();
            if (QAbstractButton *button = box->button(answer))
                button->click();
            else
                box->reject();
        });
    }

    bool Finished() const { return fSteps.isEmpty(); }
    QStringList Errors() const { return fErrors; }

private:
    void Poll()
    {
        QWidget *widget = QApplication::activeModalWidget();
        if (!widget || fBusy) {
            fStrayPolls = 0;
            return;
        }
        // A window already answered stays until its action closes it or opens the next one.
        if (widget != fHandled && !fSteps.isEmpty() && fSteps.first()(widget)) {
            fSteps.removeFirst();
            fHandled = widget;
            fStrayPolls = 0;
            return;
        }
        if (++fStrayPolls < 200) // about three seconds for the expected window to come
            return;
        const auto *box = qobject_cast<QMessageBox *>(widget);
        fErrors << QStringLiteral("unexpected modal %1 \"%2\" %3")
                       .arg(QString::fromLatin1(widget->metaObject()->className()), widget->windowTitle(), box ? box->text() : QString());
        if (auto *dialog = qobject_cast<QDialog *>(widget))
            dialog->reject();
        else
            widget->close();
        fStrayPolls = 0;
    }

    QTimer fTimer;
    QList<std::function<bool(QWidget *)>> fSteps;
    QPointer<QWidget> fHandled;
    QStringList fErrors;
    bool fBusy = false;
    int fStrayPolls = 0;
};

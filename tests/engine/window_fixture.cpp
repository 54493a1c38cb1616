/*
 * Answers the engine's modal windows from a list of words and builds the window and engine that
 * show them. Each word becomes a step that reports whether the window was of its kind, and the
 * texts on a window are recorded before anything is pressed. Windows without a step take the same
 * answering path, so they show up in the ordinary lists as well as in Unexpected. On the building
 * side the window must exist before the engine, which is given a reference to it and can be
 * replaced alone after Record changes.
 */
#include "window_fixture.h"

#include "plugin/window/unit_showcomments.h"
#include "tests/support/hive.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

TEngineAnswers::TEngineAnswers(const QStringList &lstAnswers) : TModalScript(1000)
{
    SetSameWindowAsksAgain(true);
    // A progress window whose Cancel is not armed is not asking anything yet. For other windows
    // the cast gives null, so they never count as busy.
    SetBusy([](QWidget *pWindow) {
        auto *pForm = qobject_cast<TfrmPaymentPlugin *>(pWindow);
        return pForm && !pForm->CancelArmed(); // a request is running
    });
    SetUnexpected([this](QWidget *pWindow) { AnswerUnexpected(pWindow); });
    for (const QString &sAnswer : lstAnswers)
        Then(Answer(sAnswer));
}

// The returned step runs later, so it holds its own copy of the answer. It returns false for a
// window of another class and leaves that window untouched.
TModalScript::TStep TEngineAnswers::Answer(const QString &sAnswer)
{
    if (QStringList{"Continue", "Cancel", "Escape"}.contains(sAnswer))
        return [this, sAnswer](QWidget *pWindow) {
            auto *pForm = qobject_cast<TfrmPaymentPlugin *>(pWindow);
            if (pForm)
                AnswerPrompt(pForm, sAnswer);
            return pForm != nullptr;
        };
    if (QStringList{"Yes", "No"}.contains(sAnswer))
        return [this, sAnswer](QWidget *pWindow) {
            auto *pBox = qobject_cast<QMessageBox *>(pWindow);
            if (pBox)
                AnswerBox(pBox, sAnswer);
            return pBox != nullptr;
        };
    if (sAnswer == QLatin1String("Close"))
        return [this](QWidget *pWindow) {
            auto *pComments = qobject_cast<TfrmOrderComments *>(pWindow);
            if (pComments)
                CloseComments(pComments);
            return pComments != nullptr;
        };
    // A misspelt answer ends the whole run while the script is being built, before a window is
    // shown. The return below only satisfies the compiler.
    qFatal("no such answer: %s", qPrintable(sAnswer));
    return {};
}

void TEngineAnswers::AnswerPrompt(TfrmPaymentPlugin *pForm, const QString &sAnswer)
{
    // The snapshot has to come before the press, which may change the texts or hide the window.
    Prompts.append({pForm->windowTitle(), pForm->lblStatus->text(),
                    pForm->lblStatus->palette().color(QPalette::WindowText), pForm->lblInfo->toPlainText(),
                    bool(pForm->windowFlags() & Qt::FramelessWindowHint), pForm->btnContinue->isVisible()});
    if (sAnswer == QLatin1String("Continue"))
        Press(pForm->btnContinue, sAnswer);
    else if (sAnswer == QLatin1String("Cancel"))
        Press(pForm->btnCancel, sAnswer);
    else
        Press(pForm, sAnswer);
}

void TEngineAnswers::AnswerBox(QMessageBox *pBox, const QString &sAnswer)
{
    Confirmations.append(pBox->windowTitle() + u'|' + pBox->text());
    // button() gives null when the box lacks that button, and Press() then does nothing.
    Press(pBox->button(sAnswer == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No), sAnswer);
}

void TEngineAnswers::CloseComments(TfrmOrderComments *pComments)
{
    Comments.append(pComments->windowTitle() + u'|' + pComments->txtComments->toPlainText());
    Press(pComments->Button1, QStringLiteral("Close"));
}

// Gives the declining answer: Cancel, No, Close, or Escape for a window of unknown class. The
// answering methods still record the window, so an unexpected prompt adds an entry to Prompts too.
void TEngineAnswers::AnswerUnexpected(QWidget *pWindow)
{
    if (auto *pForm = qobject_cast<TfrmPaymentPlugin *>(pWindow)) {
        Unexpected.append(QStringLiteral("prompt: ") + pForm->lblInfo->toPlainText());
        AnswerPrompt(pForm, QStringLiteral("Cancel"));
    } else if (auto *pBox = qobject_cast<QMessageBox *>(pWindow)) {
        Unexpected.append(QStringLiteral("box: ") + pBox->text());
        AnswerBox(pBox, QStringLiteral("No"));
    } else if (auto *pComments = qobject_cast<TfrmOrderComments *>(pWindow)) {
        Unexpected.append(QStringLiteral("comment: ") + pComments->txtComments->toPlainText());
        CloseComments(pComments);
    } else {
        Unexpected.append(QStringLiteral("window: ") + pWindow->windowTitle());
        Press(pWindow, QStringLiteral("Escape"));
    }
}

void TEngineAnswers::Press(QWidget *pTarget, const QString &sAnswer)
{
    if (!pTarget)
        return;
    // Only Escape is sent as a key. The other answers click, which has no effect on a disabled
    // button or on a target that is not a QPushButton.
    Deliver(pTarget, [pTarget, sAnswer] {
        if (sAnswer == QLatin1String("Escape"))
            QTest::keyClick(pTarget, Qt::Key_Escape);
        else if (auto *pButton = qobject_cast<QPushButton *>(pTarget))
            pButton->click();
    });
}

bool WriteGatewayLogo(const QString &sFolder, int iPluginID, const QSize &Size)
{
    QImage Logo(Size, QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels, so it is filled before saving.
    Logo.fill(Qt::darkGreen);
    return QDir().mkpath(sFolder) && Logo.save(QStringLiteral("%1/%2.jpg").arg(sFolder).arg(iPluginID), "JPG");
}

QString GatewayLogoDirSection(const QString &sFolder)
{
    if (sFolder.isEmpty())
        return {};
    return QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\AppDirs]\r\n\"VYNLogoDir\"=") + HiveString(sFolder)
           + QStringLiteral("\r\n");
}

void PrepareWindow(TPreparedWindow &Prepared, TKestoTransactionItems &Staged)
{
    Prepared.Window = std::make_unique<TfrmPaymentPlugin>();
    Prepared.Window->iRequestDelayMs = 50;
    RebuildEngine(Prepared, Staged);
}

void RebuildEngine(TPreparedWindow &Prepared, TKestoTransactionItems &Staged)
{
    // The old engine is destroyed first, while the window and the order it was built on are still
    // in place; the next lines replace that order.
    Prepared.Engine.reset();
    TSettleHooks Hooks = RecordingHooks(Prepared.Log, Prepared.LastErrors, Prepared.TaxAmounts);
    // The order is read before the hooks are moved into the engine, because reading it logs
    // through Hooks.Log.
    Prepared.Order = TWebOrder::Read(Prepared.Record, Hooks.Log);
    Prepared.Engine = std::make_unique<TSettleEngine>(*Prepared.Window, std::move(Hooks),
                                                      TEngineEnvironment::Instance().Ledger(), *Prepared.Order, Staged);
}

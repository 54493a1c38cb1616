#include "window_fixture.h"

#include "unit_showcomments.h"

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

TModalScript::TModalScript(const QStringList &lstAnswers) : fAnswers(lstAnswers)
{
    fTimer.setInterval(10);
    connect(&fTimer, &QTimer::timeout, this, &TModalScript::Poll);
    fTimer.start();
}

TModalScript::~TModalScript() = default;

bool TModalScript::UnexpectedForLong(QWidget *pModal)
{
    // A window that is about to close by itself (a confirmed prompt whose modal loop has not ended
    // yet) is not an unexpected one: only a window that stays is answered.
    if (fUnexpected != pModal) {
        fUnexpected = pModal;
        fUnexpectedSince.start();
        return false;
    }
    return fUnexpectedSince.elapsed() >= 1000;
}

void TModalScript::Poll()
{
    QWidget *pModal = QApplication::activeModalWidget();
    if (fPending || !pModal || !pModal->isVisible())
        return;
    QString sAnswer;
    QWidget *pTarget = nullptr;
    if (auto *pForm = qobject_cast<TfrmPaymentPlugin *>(pModal)) {
        if (!pForm->CancelArmed())
            return; // a request is running
        if (fAnswers.isEmpty() || !QStringList{"Continue", "Cancel", "Escape"}.contains(fAnswers.first())) {
            if (!UnexpectedForLong(pForm))
                return;
            Unexpected.append(QStringLiteral("prompt: ") + pForm->lblInfo->toPlainText());
            sAnswer = QStringLiteral("Cancel");
        } else {
            sAnswer = fAnswers.takeFirst();
        }
        Prompts.append({pForm->windowTitle(), pForm->lblStatus->text(),
                        pForm->lblStatus->palette().color(QPalette::WindowText), pForm->lblInfo->toPlainText(),
                        bool(pForm->windowFlags() & Qt::FramelessWindowHint), pForm->btnContinue->isVisible()});
        if (sAnswer == QLatin1String("Continue"))
            pTarget = pForm->btnContinue;
        else if (sAnswer == QLatin1String("Cancel"))
            pTarget = pForm->btnCancel;
        else
            pTarget = pForm;
    } else if (auto *pBox = qobject_cast<QMessageBox *>(pModal)) {
        if (fAnswers.isEmpty() || !QStringList{"Yes", "No"}.contains(fAnswers.first())) {
            if (!UnexpectedForLong(pBox))
                return;
            Unexpected.append(QStringLiteral("box: ") + pBox->text());
            sAnswer = QStringLiteral("No");
        } else {
            sAnswer = fAnswers.takeFirst();
        }
        Confirmations.append(pBox->windowTitle() + u'|' + pBox->text());
        pTarget = pBox->button(sAnswer == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No);
    } else if (auto *pComments = qobject_cast<TfrmOrderComments *>(pModal)) {
        if (!fAnswers.isEmpty() && fAnswers.first() == QLatin1String("Close"))
            fAnswers.removeFirst();
        else if (!UnexpectedForLong(pComments))
            return;
        else
            Unexpected.append(QStringLiteral("comment: ") + pComments->txtComments->toPlainText());
        Comments.append(pComments->windowTitle() + u'|' + pComments->txtComments->toPlainText());
        pTarget = pComments->Button1;
    } else {
        if (!UnexpectedForLong(pModal))
            return;
        Unexpected.append(QStringLiteral("window: ") + pModal->windowTitle());
        pTarget = pModal;
        sAnswer = QStringLiteral("Escape");
    }
    fUnexpected = nullptr;
    // Delivered from the event loop, not from this timer slot, so that a modal loop the click opens
    // still gets this timer's events.
    fPending = true;
    QPointer<QWidget> Target(pTarget);
    QTimer::singleShot(0, this, [this, Target, sAnswer] {
        fPending = false;
        if (!Target)
            return;
        if (sAnswer == QLatin1String("Escape"))
            QTest::keyClick(Target, Qt::Key_Escape);
        else if (auto *pButton = qobject_cast<QPushButton *>(Target.data()))
            pButton->click();
    });
}

bool WriteGatewayLogo(const QString &sFolder, int iPluginID, const QSize &Size)
{
    QImage Logo(Size, QImage::Format_RGB32);
    Logo.fill(Qt::darkGreen);
    return QDir().mkpath(sFolder) && Logo.save(QStringLiteral("%1/%2.jpg").arg(sFolder).arg(iPluginID), "JPG");
}

void PrepareWindow(TPreparedWindow &Prepared, TKestoTransactionItems &Staged)
{
    Prepared.Window = std::make_unique<TfrmPaymentPlugin>();
    TfrmPaymentPlugin *pWindow = Prepared.Window.get();
    TSettleEngine &Engine = pWindow->Engine();
    Engine.DebugLogFunc = [&Prepared](const QString &sMessage, int) { Prepared.Log.append(sMessage); };
    pWindow->initializeForm(nullptr);
    Engine.GetOrderDetail = [&Engine](const QByteArray &sKey) { return Engine.GetOrderDetailFromTransactionRecord(sKey); };
    Engine.SetLastErrorFunc = [&Prepared](const QByteArray &sMessage) { Prepared.LastErrors.append(QString::fromLatin1(sMessage)); };
    Engine.setTransactionTaxAsItemFunc = [&Prepared](TPOSObject &, double dAmount, THashedStringList *, THashedStringList *) {
        Prepared.TaxAmounts.append(dAmount);
    };
    pWindow->iRequestDelayMs = 50;
    for (int i = 0; i < Staged.Count(); ++i)
        Engine.TransactionItems->Add(Staged.Get(i));
}

// TfrmPaymentPlugin: layout, the request timer, the error prompt, the gateway logo and the order
// comments its engine reports.
#include "form_paymentplugin.h"

#include "unit_showcomments.h"

#include "common/commerce_settings.h"
#include "platform/core/errors.h"
#include "platform/core/registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// Registry key, opened read-only under HKEY_LOCAL_MACHINE by loadGatewayLogo. Its VYNLogoDir value
// names the folder that holds the gateway pictures.
const QString kLogoKey = QStringLiteral("Software\\Trevalise Limited\\AppDirs\\");
const QString kConfirmText = QStringLiteral(
    "If you continue then payment for this transaction should be MANUALLY processed using the payment gateway "
    "control panel if payment for this transaction has not yet been processed.\n\nAre you SURE you want to continue?");

// Our own built-in picture, drawn rather than shipped: a card with a tick and the product name. It is
// drawn at the pixel density of the screens, so a 2x screen shows it sharp rather than enlarged.
QPixmap BuiltInLogo()
{
    const qreal dRatio = qMax<qreal>(1.0, qCeil(qGuiApp ? qGuiApp->devicePixelRatio() : 1.0));
    QPixmap pixmap(QSize(331, 136) * dRatio);
    pixmap.setDevicePixelRatio(dRatio);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRectF card(18, 30, 112, 76);
    QLinearGradient gradient(card.topLeft(), card.bottomRight());
    gradient.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    gradient.setColorAt(1, QColor(0x2e, 0x86, 0xc1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(card, 10, 10);
    painter.setBrush(QColor(0x0b, 0x2a, 0x4a));
    painter.drawRect(QRectF(card.left(), card.top() + 14, card.width(), 12));
    painter.setBrush(QColor(0xf4, 0xd0, 0x3f));
    painter.drawRoundedRect(QRectF(card.left() + 12, card.top() + 38, 22, 16), 3, 3);

    QPainterPath tick;
    tick.moveTo(card.right() - 40, card.bottom() - 22);
    tick.lineTo(card.right() - 28, card.bottom() - 10);
    tick.lineTo(card.right() - 8, card.bottom() - 38);
    painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);

    QFont title(QStringLiteral("Sans Serif"));
    title.setPixelSize(30);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(QColor(0x1f, 0x4e, 0x8c));
    painter.drawText(QRectF(142, 34, 185, 40), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Trevalise"));
    QFont subtitle(QStringLiteral("Sans Serif"));
    subtitle.setPixelSize(20);
    painter.setFont(subtitle);
    painter.setPen(QColor(0x55, 0x5f, 0x6b));
    painter.drawText(QRectF(142, 72, 185, 30), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Commerce"));
    return pixmap;
}

// A title bar to move the window by and a close box (Cancel after a prompt), but no minimize or
// maximize: the host waits for this window, and a minimized one would leave the till blocked with
// nothing to click. It stays above the POS window.
Qt::WindowFlags TitledFlags()
{
    return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
        | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint;
}

QString WaitedText(qint64 iWaitedMs, int iLimitMs)
{
    return QStringLiteral("Waiting for the web store: %1 s of %2 s").arg(iWaitedMs / 1000).arg((iLimitMs + 999) / 1000);
}

// Builds a panel with a box layout whose outer margins and item spacing are both iBorderWidth. The
// parent widget owns the panel. The white itself comes from the palette BuildLayout sets on the
// dialog, which the panels inherit; here only the background fill is switched on.
QWidget *WhitePanel(const QString &sName, QWidget *pParent, int iBorderWidth, QBoxLayout::Direction direction)
{
    auto *panel = new QWidget(pParent);
    panel->setObjectName(sName);
    panel->setAutoFillBackground(true);
    auto *layout = new QBoxLayout(direction, panel);
    layout->setContentsMargins(iBorderWidth, iBorderWidth, iBorderWidth, iBorderWidth);
    layout->setSpacing(iBorderWidth);
    return panel;
}

} // namespace

// The order matters: BuildLayout creates the logo label that loadGatewayLogo fills and the layout
// that is given the size constraint. Plugin id 0 looks for 0.jpg.
TfrmPaymentPlugin::TfrmPaymentPlugin(QWidget *pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("frmPaymentPlugin"));
    BuildLayout();
    loadGatewayLogo(0);
    // Ties the window to its layout's size hint: it grows or shrinks when FitInfoToText changes
    // Panel2's height, and the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// The timer is a child object and outlives this body, so it is stopped before the request it would
// send is dropped.
TfrmPaymentPlugin::~TfrmPaymentPlugin()
{
    tmrExecute->stop();
    fPendingRequest = nullptr;
}

void TfrmPaymentPlugin::BuildLayout()
{
    setWindowTitle(QStringLiteral("Trevalise Commerce"));
    setWindowFlags(TitledFlags());
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(8);
    setFont(font);
    resize(400, 339);

    auto *formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    pnlProcessing = WhitePanel(QStringLiteral("pnlProcessing"), this, 0, QBoxLayout::TopToBottom);
    pnlProcessing->setMaximumWidth(400);
    formLayout->addWidget(pnlProcessing);
    auto *processing = pnlProcessing->layout();

    Panel4 = WhitePanel(QStringLiteral("Panel4"), pnlProcessing, 15, QBoxLayout::TopToBottom);
    gatewayLogo = new QLabel(Panel4);
    gatewayLogo->setObjectName(QStringLiteral("gatewayLogo"));
    gatewayLogo->setAlignment(Qt::AlignCenter);
    gatewayLogo->setPixmap(BuiltInLogo());
    Panel4->layout()->addWidget(gatewayLogo);
    Panel1 = WhitePanel(QStringLiteral("Panel1"), Panel4, 7, QBoxLayout::TopToBottom);
    lblStatus = new QLabel(QStringLiteral("Processing transaction payment ...."), Panel1);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setAlignment(Qt::AlignCenter);
    lblStatus->setWordWrap(true);
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    fStatusPalette = lblStatus->palette();
    Panel1->layout()->addWidget(lblStatus);
    lblWaited = new QLabel(Panel1);
    lblWaited->setObjectName(QStringLiteral("lblWaited"));
    lblWaited->setAlignment(Qt::AlignCenter);
    Panel1->layout()->addWidget(lblWaited);
    Panel4->layout()->addWidget(Panel1);
    processing->addWidget(Panel4);

    Panel2 = WhitePanel(QStringLiteral("Panel2"), pnlProcessing, 7, QBoxLayout::TopToBottom);
    Panel2->setFixedHeight(77);
    lblInfo = new QPlainTextEdit(Panel2);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setReadOnly(true);
    lblInfo->setFrameShape(QFrame::NoFrame);
    Panel2->layout()->addWidget(lblInfo);
    processing->addWidget(Panel2);

    pnlButtons = WhitePanel(QStringLiteral("pnlButtons"), pnlProcessing, 7, QBoxLayout::LeftToRight);
    pnlButtons->setFixedHeight(40);
    btnContinue = new QPushButton(QStringLiteral("Continue"), pnlButtons);
    btnContinue->setObjectName(QStringLiteral("btnContinue"));
    btnCancel = new QPushButton(QStringLiteral("Cancel"), pnlButtons);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    for (QPushButton *button : {btnContinue, btnCancel}) {
        button->setFixedSize(81, 25);
        button->setAutoDefault(false); // Enter must not answer a prompt by accident
    }
    btnContinue->hide();
    btnCancel->setEnabled(false); // armed by an error prompt
    auto *buttons = static_cast<QBoxLayout *>(pnlButtons->layout());
    buttons->addStretch();
    buttons->addWidget(btnContinue);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    processing->addWidget(pnlButtons);
    connect(btnContinue, &QPushButton::clicked, this, &TfrmPaymentPlugin::btnContinueClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmPaymentPlugin::btnCancelClick);

    Panel5 = WhitePanel(QStringLiteral("Panel5"), pnlProcessing, 7, QBoxLayout::TopToBottom);
    Label3 = new QLabel(OptionalCommerceSetting(QStringLiteral("WebAddress")), Panel5);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont underlined = Label3->font();
    underlined.setUnderline(true);
    Label3->setFont(underlined);
    QPalette navy = Label3->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label3->setPalette(navy);
    Panel5->layout()->addWidget(Label3);
    processing->addWidget(Panel5);

    tmrExecute = new QTimer(this);
    tmrExecute->setObjectName(QStringLiteral("tmrExecute"));
    tmrExecute->setInterval(ciDefaultRequestDelayMs);
    connect(tmrExecute, &QTimer::timeout, this, &TfrmPaymentPlugin::OnTimer);
    tmrWaited = new QTimer(this);
    tmrWaited->setObjectName(QStringLiteral("tmrWaited"));
    tmrWaited->setInterval(1000);
    connect(tmrWaited, &QTimer::timeout, this, &TfrmPaymentPlugin::ShowWaited);
}

int TfrmPaymentPlugin::RequestLimitMs()
{
    try {
        return RequestTimeoutMsSetting();
    } catch (const Exception &) {
        return kDefaultRequestTimeoutMs; // the engine reports a bad setting; the window only shows a limit
    }
}

void TfrmPaymentPlugin::ShowWaited()
{
    lblWaited->setText(WaitedText(fWaited.elapsed(), fWaitLimitMs));
}

void TfrmPaymentPlugin::ShowProgress(const QString &sText)
{
    lblStatus->setText(sText);
}

// The leading :: picks the free function; without it this method would call itself without end.
void TfrmPaymentPlugin::ShowOrderComment(const QString &sText, const QString &sTitle)
{
    ::ShowOrderComment(sText, sTitle);
}

void TfrmPaymentPlugin::changeEvent(QEvent *pEvent)
{
    QDialog::changeEvent(pEvent);
    // A window manager may minimize a window whatever its hints say; while the host waits for an
    // answer the window comes straight back.
    if (pEvent->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && isVisible())
        QTimer::singleShot(0, this, [this] {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            raise();
            activateWindow();
        });
}

// Changing window flags hides a visible widget in Qt, so RunRequest calls this before exec() shows
// the window.
void TfrmPaymentPlugin::setBorderless()
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

// Runs at every show, since the window is reused between requests: it is centred each time, but
// FormShow runs only at the first one.
void TfrmPaymentPlugin::showEvent(QShowEvent *pEvent)
{
    QDialog::showEvent(pEvent);
    CenterOnScreen();
    if (!fFormShowDone) {
        fFormShowDone = true;
        FormShow();
    }
}

// Restarts a timer that is already running, so for the first request the delay counts from the
// moment the window appears. If the first show is a bare error prompt, the timer fires once and
// OnTimer finds no request.
void TfrmPaymentPlugin::FormShow()
{
    tmrExecute->start();
}

void TfrmPaymentPlugin::CenterOnScreen()
{
    // The size must be settled first, because the position derives from it: a 400 x 340 window on
    // a 1920 x 1040 area has its centre at (959,519) and moves to (759,349).
    adjustSize();
    if (QScreen *pScreen = screen())
        move(pScreen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TfrmPaymentPlugin::OnTimer()
{
    tmrExecute->stop(); // one request per arming; an armed timer without a request has nothing to do
    if (!fPendingRequest)
        return;
    // A copy: a prompt raised by the request clears fPendingRequest while it runs.
    const std::function<bool()> Request = fPendingRequest;
    fWaitLimitMs = RequestLimitMs();
    fWaited.start();
    ShowWaited();
    tmrWaited->start();
    const bool bAccepted = Request();
    tmrWaited->stop();
    if (bAccepted) {
        fRequestAccepted = true;
        done(1);
    }
}

void TfrmPaymentPlugin::ResetToProgress()
{
    // A window reused for the next request (the next card) must not offer the last prompt's buttons
    // or show its error while that request runs.
    if (fCancelArmed) {
        lblStatus->setText(fStatusBeforePrompt);
        lblStatus->setPalette(fStatusPalette);
    }
    fCancelArmed = false;
    btnCancel->setEnabled(false); // it does nothing while a request runs, so it does not look live
    btnContinue->hide();
    lblInfo->clear();
    // Shown (empty) before the window is, so the wait's text does not resize the window.
    lblWaited->clear();
    lblWaited->show();
    FitInfoToText();
}

TStepOutcome TfrmPaymentPlugin::RunRequest(const std::function<bool()> &PerformRequest)
{
    ResetToProgress();
    fRequestAccepted = false;
    // Titled while it waits, so that the cashier can move it off what it covers.
    if (windowFlags() != TitledFlags())
        setWindowFlags(TitledFlags());
    fPendingRequest = nullptr;
    tmrExecute->setInterval(iRequestDelayMs);
    tmrExecute->start();
    fPendingRequest = PerformRequest;
    const bool bGoOn = exec() == 1;
    fPendingRequest = nullptr;
    if (!bGoOn)
        return TStepOutcome::Cancelled;
    return fRequestAccepted ? TStepOutcome::Accepted : TStepOutcome::ContinuedAfterFailure;
}

TStepOutcome TfrmPaymentPlugin::ErrorPrompt(const QString &sMessage)
{
    tmrWaited->stop(); // the wait is over: the prompt says how it ended
    lblWaited->hide();
    lblInfo->setPlainText(sMessage);
    if (!fCancelArmed)
        fStatusBeforePrompt = lblStatus->text();
    btnContinue->show();
    fCancelArmed = true;
    btnCancel->setEnabled(true);
    FitInfoToText();
    lblStatus->setText(QStringLiteral("Error Processing Transaction!"));
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    QPalette red = lblStatus->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblStatus->setPalette(red);
    fPendingRequest = nullptr;
    pnlButtons->show();
    if (isVisible())
        return TStepOutcome::Cancelled; // the running modal loop ends with the cashier's choice
    return exec() == 1 ? TStepOutcome::ContinuedAfterFailure : TStepOutcome::Cancelled;
}

// The information box grows with its text, from its design height up to what the screen leaves
// for it; only a text longer than that scrolls.
void TfrmPaymentPlugin::FitInfoToText()
{
    constexpr int kDesignHeight = 77;
    constexpr int kWidestText = 400 - 2 * 7; // the window is at most 400 wide; the panel's border
    if (!isVisible()) {
        // A window not shown yet has not laid out its panels: the box would be measured at a
        // default width, the text wrapped narrow and the window made tall.
        ensurePolished();
        layout()->activate();
    }
    const QMargins frame = Panel2->layout()->contentsMargins();
    const int iMargin = 2 * qCeil(lblInfo->document()->documentMargin()) + 2 * lblInfo->frameWidth();
    // Measured as if the scroll bar were shown: a text that needs it wraps that much narrower.
    const int iScrollBar = lblInfo->verticalScrollBar()->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // A hidden window's inner panels learn their widths only once it is shown: the box then spans
    // the window (the panels have no side margins) less its own panel's border.
    const int iBoxWidth = isVisible() ? lblInfo->width() : qMin(width(), 400) - frame.left() - frame.right();
    const int iWidth = (iBoxWidth > 50 ? iBoxWidth : kWidestText) - iMargin - iScrollBar;
    const QRect text = lblInfo->fontMetrics().boundingRect(QRect(0, 0, qMax(50, iWidth), 1 << 20), Qt::TextWordWrap,
                                                            lblInfo->toPlainText());
    const int iWanted = text.height() + iMargin + frame.top() + frame.bottom() + lblInfo->fontMetrics().lineSpacing();
    int iRoom = kDesignHeight;
    if (QScreen *pScreen = screen())
        iRoom = qMax(kDesignHeight, pScreen->availableGeometry().height() - (sizeHint().height() - Panel2->height()) - 40);
    Panel2->setFixedHeight(qBound(kDesignHeight, iWanted, iRoom));
    if (isVisible()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // the panels take the new height now
        CenterOnScreen();
    }
}

// Button handler for Continue, which is visible only during a prompt. Answering No, or closing the
// box, leaves the prompt open for another choice.
void TfrmPaymentPlugin::btnContinueClick()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm Request"), kConfirmText,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("ConfirmRequest"));
    // Settling a failed payment by hand takes a deliberate Yes, never a stray Enter.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() == QMessageBox::Yes)
        done(1);
}

// Skips the confirmation box. Any answer other than ContinuedAfterFailure, Accepted included, ends
// the prompt as Cancel.
void TfrmPaymentPlugin::AnswerPrompt(TStepOutcome Answer)
{
    if (fCancelArmed)
        done(Answer == TStepOutcome::ContinuedAfterFailure ? 1 : 2);
}

void TfrmPaymentPlugin::btnCancelClick()
{
    if (fCancelArmed)
        done(2);
}

// Does not call QDialog::reject, which would close the window even in the middle of a request.
void TfrmPaymentPlugin::reject()
{
    // Escape and the window manager's close arrive here: nothing closes a running request, and
    // after a prompt they mean Cancel.
    if (fCancelArmed)
        done(2);
}

// Looks for a picture named after the plugin id, so id 12 reads 12.jpg. Every early return or
// failure keeps the picture now on the label, be it the built-in one or one from an earlier call.
void TfrmPaymentPlugin::loadGatewayLogo(int iPluginID)
{
    try {
        TRegistry registry(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKeyReadOnly(kLogoKey))
            return;
        const QString sFolder = registry.ReadString(QStringLiteral("VYNLogoDir"));
        if (sFolder.isEmpty())
            return; // never fall back to a file in the current folder
        const QString sFile = QDir(sFolder).filePath(QStringLiteral("%1.jpg").arg(iPluginID));
        if (!QFileInfo::exists(sFile))
            return;
        // Loaded into a local pixmap first, so a file that does not decode never reaches the
        // label.
        QPixmap picture;
        if (picture.load(sFile, "JPG"))
            gatewayLogo->setPixmap(picture);
    } catch (...) {
        // A logo that cannot be read leaves the built-in one; it is no reason to fail a payment.
    }
}

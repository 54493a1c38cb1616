// Window side of TfrmPaymentPlugin: layout, creation and destruction, logging, the request timer,
// the error prompt and the gateway logo.
#include "form_paymentplugin.h"

#include "unit_showcomments.h"

#include "common/commerce_settings.h"
#include "platform/core/errors.h"
#include "common/unit_debugger.h"
#include "platform/core/ansi.h"
#include "platform/core/registry.h"
#include "plugin/webclient/QelOfflineSettlement.h"
#include "plugin/webclient/QelTaxSettlement.h"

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
#include <QVBoxLayout>

namespace {

// Opened under HKEY_LOCAL_MACHINE by loadGatewayLogo, which reads the folder of the logo pictures
// from its VYNLogoDir value.
const QString kLogoKey = QStringLiteral("Software\\Trevalise Limited\\AppDirs\\");
// Shown by btnContinueClick before a failed request is passed over. Yes gives the dialog the same
// result as a successful request, so the text has to put the duty of checking on the cashier.
const QString kConfirmText = QStringLiteral(
    "If you continue then payment for this transaction should be MANUALLY processed using the payment gateway "
    "control panel if payment for this transaction has not yet been processed.\n\nAre you SURE you want to continue?");

// Our own built-in picture, drawn rather than shipped: a card with a tick and the product name.
QPixmap BuiltInLogo()
{
    // Every coordinate below is an absolute pixel position on this 331 x 136 canvas, so a new size
    // means moving the shapes and texts too. A new QPixmap has undefined content, hence the fill.
    QPixmap pixmap(331, 136);
    pixmap.fill(Qt::white);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    // The card covers x 18 to 130 and y 30 to 106. The texts start at x 142, which leaves a gap of
    // 12 pixels.
    const QRectF card(18, 30, 112, 76);
    QLinearGradient gradient(card.topLeft(), card.bottomRight());
    gradient.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    gradient.setColorAt(1, QColor(0x2e, 0x86, 0xc1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(card, 10, 10);
    painter.setBrush(QColor(0x0b, 0x2a, 0x4a));
    // The stripe starts 14 pixels below the card's top, past the corner radius of 10, so its
    // square ends do not stick out of the rounded corners.
    painter.drawRect(QRectF(card.left(), card.top() + 14, card.width(), 12));
    painter.setBrush(QColor(0xf4, 0xd0, 0x3f));
    painter.drawRoundedRect(QRectF(card.left() + 12, card.top() + 38, 22, 16), 3, 3);

    // With the card's right edge at 130 and bottom at 106, the tick runs from (90, 84) down to
    // (102, 96) and up to (122, 68).
    QPainterPath tick;
    tick.moveTo(card.right() - 40, card.bottom() - 22);
    tick.lineTo(card.right() - 28, card.bottom() - 10);
    tick.lineTo(card.right() - 8, card.bottom() - 38);
    painter.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Without this the path would also be filled with the yellow brush still set from the chip,
    // giving a triangle instead of a tick.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);

    QFont title(QStringLiteral("Sans Serif"));
    // Sizes in pixels, not points, keep the text inside its fixed rectangle whatever the screen's
    // resolution.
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

// Makes a panel with a box layout that uses iBorderWidth both as margin and as spacing. The white
// comes from the dialog's palette, which the panel inherits and paints through autoFillBackground.
// pParent owns the panel, but the caller still has to add it to the parent's layout.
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

// This implementation never returns normally: it raises with the query in the text, so callers
// must be ready for an Exception.
void TPOSObject::OpenRecordset(const QString &sSQL, bool /*bReadOnly*/)
{
    throw Exception(QStringLiteral("The POS automation object is not available: cannot run \"%1\"").arg(sSQL));
}

void TPOSObject::TransactionEntries()
{
    throw Exception(QStringLiteral("The POS automation object is not available: cannot read the transaction entries"));
}

// BuildLayout has to come first, because FormCreate loads a logo into the gatewayLogo label
// created there. The settlement clients and the data lists do not exist yet; initializeForm must
// run before a request can be sent.
TfrmPaymentPlugin::TfrmPaymentPlugin(QWidget *pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("frmPaymentPlugin"));
    BuildLayout();
    FormCreate();
}

// FormDestroy runs while the child widgets and the timer still exist; QObject deletes those only
// after this body.
TfrmPaymentPlugin::~TfrmPaymentPlugin()
{
    FormDestroy();
}

// Nests the panels from top to bottom: pnlProcessing holds Panel4 (logo and status), Panel2
// (message text), pnlButtons and Panel5 (web address).
void TfrmPaymentPlugin::BuildLayout()
{
    setWindowTitle(QStringLiteral("Trevalise Commerce"));
    // Valid until RunRequest calls setBorderless, which replaces the whole set of flags.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPointSize(8);
    setFont(font);
    // Only a starting size: once initializeForm sets SetFixedSize, the layout's own size hint
    // rules.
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
    // Taken before any prompt can turn the label red; ResetToProgress puts this palette back.
    fStatusPalette = lblStatus->palette();
    Panel1->layout()->addWidget(lblStatus);
    Panel4->layout()->addWidget(Panel1);
    processing->addWidget(Panel4);

    Panel2 = WhitePanel(QStringLiteral("Panel2"), pnlProcessing, 7, QBoxLayout::TopToBottom);
    Panel2->setFixedHeight(77);
    // A text edit rather than a label, so that a long error message can scroll within the panel's
    // fixed height of 77.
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
    // Continue appears only with an error prompt. Cancel stays in view, but btnCancelClick ignores
    // it until a prompt has armed it.
    btnContinue->hide();
    // The cast holds because WhitePanel creates a QBoxLayout, and addStretch is not part of
    // QLayout. The stretches on both sides keep the buttons centred, with or without Continue.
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

    // A repeating timer: it goes on firing until someone stops it, which ExecuteRequest does first
    // and OnTimer does when no handler is set.
    tmrExecute = new QTimer(this);
    tmrExecute->setObjectName(QStringLiteral("tmrExecute"));
    tmrExecute->setInterval(ciDefaultRequestDelayMs);
    connect(tmrExecute, &QTimer::timeout, this, &TfrmPaymentPlugin::OnTimer);
}

void TfrmPaymentPlugin::FormCreate()
{
    // Looks for 0.jpg; without it the built-in picture set by BuildLayout stays.
    loadGatewayLogo(0);
    TransactionItems = new TKestoTransactionItems;
    OrderOptions = nullptr;
    DomImplementation1 = new TDomImplementation;
    WebXML = new TXmlToDomParser(DomImplementation1);
    DomToXmlParser1 = new TDomToXmlParser(DomImplementation1);
    // The settle driver installs the same; a window used on its own answers from its record too.
    GetOrderDetail = [this](const QByteArray &sRequestedKey) { return GetOrderDetailFromTransactionRecord(sRequestedKey); };
}

// Creates the two settlement clients and the request and response lists. A further call deletes
// and replaces them, so arrRequestData must be filled after this call and older pointers to these
// objects are no longer valid.
void TfrmPaymentPlugin::initializeForm(TwejAppDebugger *Logger)
{
    // Set before the first Debug call so that this message can reach it. The window does not
    // delete the logger and still writes to it in FormDestroy, so the logger must outlive the
    // window.
    fDebugger = Logger;
    Debug(QStringLiteral("Initializing TfrmPaymentPlugin"), 1);
    // Both clients get the same DOM implementation, parser and serializer, which the window owns.
    auto setUp = [this](TQelSettlementBase *pClient) {
        pClient->debugger = fDebugger;
        pClient->SetDomImplementation(DomImplementation1);
        pClient->SetDomToXML(DomToXmlParser1);
        pClient->SetXMLToDom(WebXML);
        pClient->OnCheckForOrderComments = CheckForOrderComments;
    };
    delete QelOfflineSettlement;
    QelOfflineSettlement = new TQelOfflineSettlement(this);
    setUp(QelOfflineSettlement);
    delete QelTaxSettlement;
    QelTaxSettlement = new TQelTaxSettlement(this);
    setUp(QelTaxSettlement);
    delete arrResponseData;
    arrResponseData = new THashedStringList;
    delete arrRequestData;
    arrRequestData = new THashedStringList;
    // From here on the dialog follows its content: showing or hiding a widget resizes it, and the
    // user cannot.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    Debug(QStringLiteral("TREVALISE VYN - PAYMENT PLUGIN SYSTEM INITIALIZING"), 1);
}

void TfrmPaymentPlugin::FormDestroy()
{
    // Timer and handler go first, so that no tick can start a request on objects being freed
    // below.
    tmrExecute->stop();
    fTimerHandler = nullptr;
    Debug(QStringLiteral("arrResponseData>free()"), 1);
    delete arrResponseData;
    arrResponseData = nullptr;
    Debug(QStringLiteral("arrRequestData>free()"), 1);
    delete arrRequestData;
    arrRequestData = nullptr;
    Debug(QStringLiteral("QelOfflineSettlement>free()"), 1);
    // The clients are children of this window too; deleting them here takes them off its child
    // list, so they are not deleted twice. They must go before the DOM objects they were given.
    delete QelOfflineSettlement;
    QelOfflineSettlement = nullptr;
    Debug(QStringLiteral("..>free()"), 1);
    delete QelTaxSettlement;
    QelTaxSettlement = nullptr;
    Debug(QStringLiteral("Freeing transactionItems.."), 1);
    // The items belong to the staged list; this list only shares them.
    TransactionItems->ReleaseAll();
    delete TransactionItems;
    TransactionItems = nullptr;
    Debug(QStringLiteral("Freeing orderoptions..."), 1);
    delete OrderOptions;
    OrderOptions = nullptr;
    Debug(QStringLiteral("Freeing XML objects"), 1);
    WebOrderXML = QDomDocument();
    transactionXML = QDomDocument();
    delete DomImplementation1;
    DomImplementation1 = nullptr;
    delete WebXML;
    WebXML = nullptr;
    delete DomToXmlParser1;
    DomToXmlParser1 = nullptr;
    Debug(QStringLiteral("All Done"), 1);
}

// A message goes to one place only: DebugLogFunc when assigned, else the debugger, else it is
// dropped.
void TfrmPaymentPlugin::Debug(const QString &s, int level)
{
    if (DebugLogFunc)
        DebugLogFunc(s, level);
    else if (fDebugger)
        fDebugger->Debug(s, level);
}

// With DebugLogFunc the text is built at once; otherwise the debugger gets the function itself.
// With neither, message is never called, so it must not do work that others rely on.
void TfrmPaymentPlugin::DebugDeferred(const std::function<QString()> &message, int level)
{
    if (DebugLogFunc)
        DebugLogFunc(message(), level);
    else if (fDebugger)
        fDebugger->DebugDeferred(message, level);
}

// The text is formatted even when nobody logs it; DebugDeferred suits costly messages better.
void TfrmPaymentPlugin::Debug(const QString &sDebugMessage, std::initializer_list<QVariant> args, int iMessageDebugLevel)
{
    Debug(FormatMessage(sDebugMessage, args), iMessageDebugLevel);
}

// Qt hides a visible window when its flags change, so this belongs before exec(), as in
// RunRequest.
void TfrmPaymentPlugin::setBorderless()
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

// Centres the window each time it is shown, but starts the timer through FormShow only the first
// time. For later requests RunRequest starts it.
void TfrmPaymentPlugin::showEvent(QShowEvent *pEvent)
{
    QDialog::showEvent(pEvent);
    CenterOnScreen();
    if (!fFormShowDone) {
        fFormShowDone = true;
        FormShow();
    }
}

void TfrmPaymentPlugin::FormShow()
{
    // If RunRequest has already started the timer, this restarts the interval, so the first
    // request's delay counts from the showing of the window.
    tmrExecute->start();
}

void TfrmPaymentPlugin::CenterOnScreen()
{
    // The size must be settled before width() and height() are used. On a free area of 1920 x 1080
    // at the origin the centre is (959, 539), so a 400 x 340 window moves to (759, 369).
    adjustSize();
    if (QScreen *pScreen = screen())
        move(pScreen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TfrmPaymentPlugin::OnTimer()
{
    if (!fTimerHandler) {
        tmrExecute->stop(); // an armed timer without a handler has nothing to do
        return;
    }
    (this->*fTimerHandler)();
}

void TfrmPaymentPlugin::ResetToProgress()
{
    // A window reused for the next request (the next card) must not offer the last prompt's buttons
    // or show its error while that request runs.
    if (fCancelArmed) {
        // Restored only after a prompt, since otherwise fStatusBeforePrompt holds no text that
        // belongs to the current state.
        lblStatus->setText(fStatusBeforePrompt);
        lblStatus->setPalette(fStatusPalette);
    }
    // Makes Cancel and Escape ineffective again while the next request runs.
    fCancelArmed = false;
    btnContinue->hide();
    lblInfo->clear();
}

// Shows the window modally and lets the timer start pHandler inside that loop, after
// iRequestDelayMs. True means the dialog ended with 1: the request succeeded, or the cashier
// confirmed Continue after a failure. Cancel ends it with 2 and gives false.
bool TfrmPaymentPlugin::RunRequest(void (TfrmPaymentPlugin::*pHandler)())
{
    ResetToProgress();
    setBorderless();
    fTimerHandler = nullptr;
    tmrExecute->setInterval(iRequestDelayMs);
    tmrExecute->start();
    fTimerHandler = pHandler;
    return exec() == 1;
}

// Like executePaymentRequest, it has the argument-free form that RunRequest and OnTimer need for a
// handler.
void TfrmPaymentPlugin::executeTaxRequest()
{
    ExecuteRequest(false);
}

void TfrmPaymentPlugin::executePaymentRequest()
{
    ExecuteRequest(true);
}

void TfrmPaymentPlugin::ExecuteRequest(bool bPayment)
{
    // The timer repeats, and a client that waits in a local event loop would let the next tick
    // start the same request again.
    tmrExecute->stop();
    TQelSettlementBase *pClient = bPayment ? static_cast<TQelSettlementBase *>(QelOfflineSettlement)
                                           : static_cast<TQelSettlementBase *>(QelTaxSettlement);
    const QString sFailure = bPayment ? QStringLiteral("Failed to process payment: ")
                                      : QStringLiteral("Failed to process taxation request: ");
    bool bSent = false;
    try {
        // Raised inside the try block so that a missing initializeForm call ends in the error
        // prompt like other failures.
        if (!pClient || !arrRequestData || !arrResponseData)
            throw Exception(QStringLiteral("The settlement window was not initialised"));
        pClient->OnLogMessage = [this](const QString &sMessage, bool bIsError, bool bDebug) {
            handleLogMessage(sMessage, bIsError, bDebug);
        };
        if (bPayment) {
            Debug(QStringLiteral("Here we go.. preparing to trigger SendRequest..."), 1);
            bSent = QelOfflineSettlement->SendRequest(arrRequestData->Values(QStringLiteral("apiurl")), arrRequestData,
                                                      arrResponseData);
        } else {
            bSent = QelTaxSettlement->SendRequest(arrRequestData->Values(QStringLiteral("apiurl")), arrRequestData,
                                                  arrResponseData);
        }
    } catch (const Exception &e) {
        // Raised before anything was sent (a request that cannot be built): a failure like any other,
        // and it must not escape into the event loop.
        throwErrorPrompt(sFailure + e.Message());
        return;
    }
    // Keeps the client's own answer. A later Continue makes the dialog return 1 as well but leaves
    // this false, so the two cases can be told apart.
    fLastRequestAccepted = bSent;
    if (bSent)
        done(1);
    else
        throwErrorPrompt(sFailure + arrResponseData->Values(QStringLiteral("result_message")));
}

// Both flags are dropped: errors and debug texts from the clients are logged alike at level 1.
void TfrmPaymentPlugin::handleLogMessage(const QString &sMessage, bool /*bIsError*/, bool /*bDebug*/)
{
    Debug(sMessage, 1);
}

// Turns the window into an error prompt. Called while the window is visible, it returns false at
// once, which is not the cashier's answer; that comes from the exec() already running. Called
// while hidden, it runs its own modal loop and returns true only for a confirmed Continue.
bool TfrmPaymentPlugin::throwErrorPrompt(const QString &sMessage)
{
    Debug(QStringLiteral("ERROR: ") + sMessage, 1);
    if (SetLastErrorFunc) {
        Debug(QStringLiteral("ThrowErrorPrompt: SetLastError func is assigned so passing error message to function: ")
                  + sMessage,
              1);
        SetLastErrorFunc(ShortString(sMessage));
    }
    lblInfo->setPlainText(sMessage);
    // Only the first prompt saves the text. A second one before ResetToProgress would otherwise
    // save "Error Processing Transaction!" as the progress text.
    if (!fCancelArmed)
        fStatusBeforePrompt = lblStatus->text();
    btnContinue->show();
    fCancelArmed = true;
    lblStatus->setText(QStringLiteral("Error Processing Transaction!"));
    QFont bold = lblStatus->font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    QPalette red = lblStatus->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblStatus->setPalette(red);
    // A tick still to come must not repeat the failed request while the cashier decides.
    fTimerHandler = nullptr;
    pnlButtons->show();
    if (isVisible())
        return false; // the running modal loop ends with the cashier's choice
    return exec() == 1;
}

// Only Yes ends the dialog; No, or closing the question, returns to the prompt with both buttons
// still usable.
void TfrmPaymentPlugin::btnContinueClick()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm Request"), kConfirmText,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("ConfirmRequest"));
    if (box.exec() == QMessageBox::Yes)
        done(1);
}

void TfrmPaymentPlugin::btnCancelClick()
{
    if (fCancelArmed)
        done(2);
}

// QDialog's own version would end the dialog with 0 at any time, even in the middle of a request.
void TfrmPaymentPlugin::reject()
{
    // Escape and the window manager's close arrive here: nothing closes a running request, and
    // after a prompt they mean Cancel.
    if (fCancelArmed)
        done(2);
}

// Shows the picture named after the plug-in: with 3 it looks for 3.jpg in the registered folder.
// Each early return leaves the label's current picture in place, while fPluginID is set in any
// case.
void TfrmPaymentPlugin::loadGatewayLogo(int iPluginID)
{
    fPluginID = iPluginID;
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
        // Loaded into a local pixmap first, so a damaged file does not blank the label.
        QPixmap picture;
        if (picture.load(sFile, "JPG"))
            gatewayLogo->setPixmap(picture);
    } catch (...) {
        // A logo that cannot be read leaves the built-in one; it is no reason to fail a payment.
    }
}

// The progress window: layout, the error prompt and its answers, what closes the window and what
// does not, release on destruction, the gateway logo, the order comments dialog, and requests run
// in the shown window against the local HTTPS web store.
#include "window_fixture.h"


#include "plugin/window/unit_showcomments.h"

#include "platform/core/ansi.h"

#include <QDir>
#include <QEventLoop>
#include <QRegularExpression>
#include <QtMath>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QApplication>
#include <QJsonObject>
#include <QTest>

#include <memory>

namespace {

// The store answers by reference number: "Order #REFUSED" is refused, "Order #ALERT" brings an
// alert, and the accepted orders of the tests have no entry here. requestInTheWindow and
// replyAlertsInTheCommentsDialog compare the message, title and text word for word, so change them
// together.
const QString kRules = QStringLiteral(
    "[{\"referencenumber\": \"Order #REFUSED\", \"refuse\": {\"code\": 7, \"message\": \"Card declined by the gateway\"}},"
    " {\"referencenumber\": \"Order #ALERT\", \"alerts\": [{\"title\": \"Note\", \"text\": \"Leave at the door\"}]}]");

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot named with _data
// supplies the rows for the test of the same name. One store serves the whole class, while windows
// are made anew for each test or row. Tests that send requests to the store go through Prepare();
// the others build their own window and leave fPrepared null.
class TestEngineWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void layout();
    void promptOnHiddenWindow_data();
    void promptOnHiddenWindow();
    void nothingClosesTheWindowBeforeAPrompt();
    void cancelIsLiveOnlyInAPrompt();
    void confirmationDefaultsToNo();
    void waitShowsTimeAndLimit();
    void promptCannotBeMinimized();
    void promptSizedToItsText_data();
    void promptSizedToItsText();
    void infoBoxGrowsWithItsText_data();
    void infoBoxGrowsWithItsText();
    void destroyReleasesInOrderAndKeepsSharedItems();
    void gatewayLogo_data();
    void gatewayLogo();
    void commentsDialogLayout();
    void requestInTheWindow_data();
    void requestInTheWindow();
    void twoRequestsOnOneWindow();
    void replyAlertsInTheCommentsDialog();

private:
    // A window prepared like the settle driver does, for a tax lookup of this order.
    void Prepare(const QString &sReference);
    // The journal keeps growing over the whole run, so only what came after Prepare() is returned.
    // If it held 3 entries then and holds 4 now, the result is the one at index 3.
    QList<QJsonObject> NewJournalEntries() const { return fStore.Journal().mid(fJournalSeen); }

    TEngineEnvironment &fStore = TEngineEnvironment::Instance(); // the store runs from initTestCase() on
    // Filled once in initTestCase() and handed to every window that Prepare() makes. Tests that
    // need other items, or none, use a local list instead.
    TKestoTransactionItems fStaged;
    // Null until Prepare() is called, and reset by cleanup(), so no window lives on into the next
    // test.
    std::unique_ptr<TPreparedWindow> fPrepared;
    qsizetype fJournalSeen = 0;
};

// A failed check here makes Qt Test skip the test functions, so a store that did not start is
// reported once with its own error text. The staged item comes to 2 x 5 = 10, which matches the
// Subtotal line of the order in Prepare().
void TestEngineWindow::initTestCase()
{
    QString sError;
    QVERIFY2(fStore.Start(kRules, sError), qPrintable(sError));
    auto Item = std::make_unique<TKestoPOSItem>();
    Item->ID = 1;
    Item->ItemLookupCode = ShortString(QStringLiteral("A1"));
    Item->Price = 5;
    Item->QuantityPurchased = 2;
    Item->Taxable = 1;
    fStaged.Add(std::move(Item));
}

// The store is the program's; it goes with the class that started it, while the application still runs.
void TestEngineWindow::cleanupTestCase()
{
    fStore.Stop();
}

// Runs after each test function and each data row, also when a check failed halfway. That is why a
// test may return early with changed settings without spoiling the next one.
void TestEngineWindow::cleanup()
{
    // Goes first, so that the ledger and the settings are put back with no prepared window alive.
    // For a test that never called Prepare() this does nothing.
    fPrepared.reset();
    // The refused rows of requestInTheWindow use the same order number again and each expects one
    // new journal entry, so nothing recorded for one row may carry over to the next.
    TEngineEnvironment::Instance().ClearLedger();
    TEngineEnvironment::Instance().WriteDefaultSettings();
}

void TestEngineWindow::Prepare(const QString &sReference)
{
    TEngineEnvironment::Instance().WriteDefaultSettings();
    // Taken before any request of this test, as NewJournalEntries() counts from here.
    fJournalSeen = fStore.Journal().size();
    fPrepared = std::make_unique<TPreparedWindow>();
    TKestoTransactionRecord &Record = fPrepared->Record;
    Record.ReferenceNumber = sReference;
    // Differs on purpose from the shipping line of 0 in the XML below: twoRequestsOnOneWindow
    // finds 4.5 in the order that was sent, which shows that the charge comes from the record.
    Record.ShippingCharge = 4.5;
    Record.AmountTendered = 25;
    Record.XML = QStringLiteral("<Order domain=\"shop.example.test\"><Options><Option name=\"taxmodule\">QELByProvider</Option>"
                                "</Options><Total><Line type=\"Subtotal\">10</Line><Line type=\"shipping\">0</Line></Total></Order>");
    // The record has to be filled in by now. A test that changes it later calls RebuildEngine(),
    // as twoRequestsOnOneWindow does.
    PrepareWindow(*fPrepared, fStaged);
}

// Checks the window in three stages: as constructed, after it is shown, when the layout has given
// real sizes, and once more built from settings without a web address.
void TestEngineWindow::layout()
{
    TfrmPaymentPlugin Window;
    QCOMPARE(Window.windowTitle(), QStringLiteral("Trevalise Commerce"));
    QVERIFY(Window.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(Window.windowFlags() & Qt::FramelessWindowHint));
    // The children are found by object name, at any depth. On failure the message is the missing
    // name.
    for (const char *sName : {"pnlProcessing", "Panel4", "gatewayLogo", "Panel1", "lblStatus", "Panel2", "lblInfo",
                              "pnlButtons", "btnContinue", "btnCancel", "Panel5", "Label3", "tmrExecute"})
        QVERIFY2(Window.findChild<QObject *>(QLatin1String(sName)), sName);
    QCOMPARE(Window.lblStatus->text(), QStringLiteral("Processing transaction payment ...."));
    QVERIFY(Window.lblStatus->font().bold());
    QVERIFY(Window.lblInfo->isReadOnly());
    QVERIFY(Window.lblInfo->toPlainText().isEmpty());
    // isHidden() and not !isVisible(): in a window that is not shown yet every child is invisible,
    // so only isHidden() tells that the button itself was hidden.
    QVERIFY(Window.btnContinue->isHidden());
    QCOMPARE(Window.Label3->text(), QStringLiteral("www.trevalise.test"));
    // Compared in device independent pixels, so the check holds on scaled screens: at a ratio of 2
    // the pixmap has 662 x 272 pixels and still counts as 331 x 136.
    QCOMPARE(Window.gatewayLogo->pixmap().deviceIndependentSize().toSize(), QSize(331, 136));
    QCOMPARE(Window.gatewayLogo->pixmap().devicePixelRatio(), Window.devicePixelRatio());
    // In milliseconds. Tests that call RunRequest() directly set iRequestDelayMs to 10 to be
    // spared this wait.
    QCOMPARE(Window.tmrExecute->interval(), 1500);
    QVERIFY(!Window.tmrExecute->isActive());
    QCOMPARE(Window.iRequestDelayMs, 1500);

    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    QVERIFY(Window.width() <= 400);
    QVERIFY(Window.gatewayLogo->geometry().width() >= 331);
    Window.hide();

    QMap<QString, QString> Settings = TEngineEnvironment::Instance().DefaultSettings();
    Settings.remove(QStringLiteral("WebAddress"));
    TEngineEnvironment::Instance().WriteSettings(Settings);
    // Built between the two writes of the settings. The label is checked after the defaults are
    // back, so it passes only if the address was read during construction.
    TfrmPaymentPlugin WithoutAddress;
    TEngineEnvironment::Instance().WriteDefaultSettings();
    QVERIFY(WithoutAddress.Label3->text().isEmpty());
}

// The modal result is 1 when the user goes on and 2 when the user cancels. QDialog's own Rejected
// is 0, so 2 cannot be mistaken for it.
void TestEngineWindow::promptOnHiddenWindow_data()
{
    QTest::addColumn<QStringList>("lstAnswers");
    QTest::addColumn<bool>("bResult");
    QTest::addColumn<int>("iModalResult");
    QTest::addColumn<int>("iConfirmations");
    QTest::newRow("Cancel") << QStringList{"Cancel"} << false << 2 << 0;
    QTest::newRow("Escape") << QStringList{"Escape"} << false << 2 << 0;
    QTest::newRow("Continue, Yes") << QStringList{"Continue", "Yes"} << true << 1 << 1;
    // No returns to the same prompt, so a further answer is needed to leave it: three answers, but
    // one confirmation.
    QTest::newRow("Continue, No keeps the prompt, Cancel") << QStringList{"Continue", "No", "Cancel"} << false << 2 << 1;
}

// On a hidden window the prompt blocks until it is answered and returns the outcome itself.
// nothingClosesTheWindowBeforeAPrompt covers the shown window, where the call returns at once.
void TestEngineWindow::promptOnHiddenWindow()
{
    QFETCH(QStringList, lstAnswers);
    QFETCH(bool, bResult);
    QFETCH(int, iModalResult);
    QFETCH(int, iConfirmations);
    TKestoTransactionItems Staged;
    TPreparedWindow Prepared;
    PrepareWindow(Prepared, Staged);
    // 30 characters of text and 300 of filler make 330, enough to tell the full message from the
    // one cut at 255.
    const QString sMessage = QStringLiteral("Card declined by the gateway. ") + QString(300, u'x');

    // Must exist before the prompt is raised: the call below does not return until the script has
    // answered.
    TEngineAnswers Script(lstAnswers);
    QCOMPARE(StepSucceeded(Prepared.Engine->throwErrorPrompt(sMessage)), bResult);
    QCOMPARE(Prepared.Window->result(), iModalResult);
    QCOMPARE(Script.Unexpected, QStringList());
    QCOMPARE(Script.Remaining(), 0);
    QVERIFY(!Prepared.Window->isVisible());

    // Guards the first() below, which must not be called on an empty list.
    QVERIFY(Script.Prompts.size() >= 1);
    const TPromptSnapshot &Prompt = Script.Prompts.first();
    QCOMPARE(Prompt.sTitle, QStringLiteral("Trevalise Commerce"));
    QVERIFY(!Prompt.bFrameless);
    QCOMPARE(Prompt.sStatus, QStringLiteral("Error Processing Transaction!"));
    QCOMPARE(Prompt.StatusColor, QColor(Qt::red));
    QCOMPARE(Prompt.sInfo, sMessage);
    QVERIFY(Prompt.bContinueVisible);
    // The record of last errors keeps 255 characters, here the 30 of text and 225 of the filler,
    // while the information box and the log hold all 330.
    QCOMPARE(Prepared.LastErrors, QStringList{sMessage.left(255)});
    QCOMPARE(Script.Confirmations.size(), iConfirmations);
    // Has no rounds in the Cancel and Escape rows; there the count above is the check.
    for (const QString &sConfirmation : Script.Confirmations) {
        QVERIFY(sConfirmation.startsWith(QStringLiteral("Confirm Request|If you continue then payment")));
        QVERIFY(sConfirmation.endsWith(QStringLiteral("\n\nAre you SURE you want to continue?")));
    }
    QVERIFY(Prepared.Log.contains(QStringLiteral("ERROR: ") + sMessage));
}

void TestEngineWindow::nothingClosesTheWindowBeforeAPrompt()
{
    TfrmPaymentPlugin Window;
    // Starts from a value that is neither 1 nor 2, so that a result set by one of the attempts
    // below would show.
    Window.setResult(0);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    QTest::keyClick(&Window, Qt::Key_Escape);
    QVERIFY(Window.isVisible());
    // close() returns false when the window refuses the close event, which is what a click on the
    // title bar's close button would meet.
    QVERIFY(!Window.close());
    QVERIFY(Window.isVisible());
    QTest::mouseClick(Window.btnCancel, Qt::LeftButton);
    QVERIFY(Window.isVisible());
    QCOMPARE(Window.result(), 0);

    // A prompt on a shown window returns at once; the answer then closes it.
    QVERIFY(!StepSucceeded(Window.ErrorPrompt(QStringLiteral("Failed to process payment: declined"))));
    QVERIFY(Window.isVisible());
    QVERIFY(Window.btnContinue->isVisible());
    // The same key that was ignored above now counts as Cancel, because a prompt is open.
    QTest::keyClick(&Window, Qt::Key_Escape);
    QVERIFY(!Window.isVisible());
    QCOMPARE(Window.result(), 2);
}

// Cancel does nothing while a request runs, so it is shown disabled; a prompt arms it.
void TestEngineWindow::cancelIsLiveOnlyInAPrompt()
{
    TfrmPaymentPlugin Window;
    Window.iRequestDelayMs = 10;
    QList<bool> enabled;
    // Records the button at three moments: at the start of a request, after its prompt, and at the
    // start of the next request. The list must read false, true, false.
    QVERIFY(StepSucceeded(Window.RunRequest([&Window, &enabled]() {
        enabled << Window.btnCancel->isEnabled();
        Window.ErrorPrompt(QStringLiteral("Failed to process payment: declined"));
        enabled << Window.btnCancel->isEnabled();
        // Queued, so the answer arrives only after this callback has returned false and
        // RunRequest() is waiting on the prompt. Result 1 then makes the request succeed although
        // the callback reported failure.
        QTimer::singleShot(0, &Window, [&Window]() { Window.done(1); });
        return false;
    })));
    QVERIFY(StepSucceeded(Window.RunRequest([&Window, &enabled]() {
        enabled << Window.btnCancel->isEnabled(); // the next request starts without the prompt's Cancel
        return true;
    })));
    QCOMPARE(enabled, (QList<bool>{false, true, false}));
}

// Enter in the confirmation answers No: settling a failed payment by hand takes a deliberate Yes.
void TestEngineWindow::confirmationDefaultsToNo()
{
    TfrmPaymentPlugin Window;
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    QVERIFY(!StepSucceeded(Window.ErrorPrompt(QStringLiteral("Failed to process payment: declined"))));
    bool bNoIsDefault = false;
    TModalScript Script;
    // Registered before the click on Continue, which blocks in the confirmation box until this
    // handler has answered it.
    Script.ThenNamed(QStringLiteral("ConfirmRequest"), [&bNoIsDefault](QWidget *pBox) {
        auto *pMessage = qobject_cast<QMessageBox *>(pBox);
        bNoIsDefault = pMessage->defaultButton() == pMessage->button(QMessageBox::No);
        QTest::keyClick(pMessage, Qt::Key_Return);
    });
    QTest::mouseClick(Window.btnContinue, Qt::LeftButton);
    QVERIFY(Script.Finished());
    // Checked out here because a failing QVERIFY inside the handler would only leave the handler,
    // not the test.
    QVERIFY(bNoIsDefault);
    QVERIFY(Window.isVisible()); // Enter said No: the prompt stays
    Window.done(2);
}

// While the store is waited for, the window says for how long and against which limit (the
// deployment's request time limit), and it keeps a title bar to be moved by, without minimize.
void TestEngineWindow::waitShowsTimeAndLimit()
{
    TEngineEnvironment &Environment = TEngineEnvironment::Instance();
    QMap<QString, QString> Settings = Environment.DefaultSettings();
    // Has to be in place before the window is built, and stays until RunRequest() has returned.
    // 45000 ms is shown as 45 s.
    Settings.insert(QStringLiteral("RequestTimeoutMs"), QStringLiteral("45000"));
    Environment.WriteSettings(Settings);
    TfrmPaymentPlugin Window;
    Window.iRequestDelayMs = 10;
    QStringList seen;
    Qt::WindowFlags Flags;
    // Text and flags are collected while the request runs, as that is the state under test; the
    // checks follow once the window is done.
    const TStepOutcome Outcome = Window.RunRequest([&Window, &seen, &Flags]() {
        seen << Window.lblWaited->text();
        Flags = Window.windowFlags();
        QEventLoop Loop; // the way the HTTPS client waits for a reply
        // Long enough for ticks at 1, 2 and 3 seconds, so the label should read 3 s, or 2 s if one
        // tick came late. A plain sleep would not do: the count needs a running event loop.
        QTimer::singleShot(3200, &Loop, &QEventLoop::quit);
        Loop.exec();
        // A hidden label is noted as such, so that it fails the pattern below and the message says
        // why.
        seen << (Window.lblWaited->isVisible() ? Window.lblWaited->text() : QStringLiteral("(hidden)"));
        return true;
    });
    // Put back before the first check, since a failing check leaves the function at once.
    Environment.WriteDefaultSettings();
    QVERIFY(StepSucceeded(Outcome));
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0], QStringLiteral("Waiting for the web store: 0 s of 45 s"));
    // Counted each second from the event loop the request waits in (a busy machine may be a tick late).
    QVERIFY2(QRegularExpression(QStringLiteral("^Waiting for the web store: [23] s of 45 s$")).match(seen[1]).hasMatch(),
             qPrintable(seen[1]));
    QVERIFY(!(Flags & Qt::FramelessWindowHint));
    QVERIFY(Flags & Qt::WindowTitleHint);
    QVERIFY(!(Flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(Flags & Qt::WindowStaysOnTopHint);

    // Without the setting, the default limit of the engine.
    TfrmPaymentPlugin Default;
    Default.iRequestDelayMs = 10;
    QString sDefault;
    QVERIFY(StepSucceeded(Default.RunRequest([&Default, &sDefault]() {
        sDefault = Default.lblWaited->text();
        return true;
    })));
    QCOMPARE(sDefault, QStringLiteral("Waiting for the web store: 0 s of 60 s"));
}

// A prompt outside a request (the host waits for it) has no minimize button, stays above other
// windows, and comes back when a window manager minimizes it anyway.
void TestEngineWindow::promptCannotBeMinimized()
{
    TfrmPaymentPlugin Window;
    Qt::WindowFlags Flags;
    bool bBackAfterMinimize = false;
    TModalScript Script;
    // Runs while ErrorPrompt() blocks on the hidden window. It has to end with an answer, or the
    // call below would never return.
    Script.ThenNamed(QStringLiteral("frmPaymentPlugin"), [&](QWidget *pWindow) {
        Flags = pWindow->windowFlags();
        pWindow->showMinimized();
        // Gives the event loop time to deliver the change of state and the window time to come
        // back.
        QTest::qWait(50);
        bBackAfterMinimize = pWindow->isVisible() && !pWindow->isMinimized();
        QTest::mouseClick(Window.btnCancel, Qt::LeftButton);
    });
    QVERIFY(!StepSucceeded(Window.ErrorPrompt(QStringLiteral("The order was purged: nothing to settle."))));
    QVERIFY(Script.Finished());
    QVERIFY2(Script.Errors().isEmpty(), qPrintable(Script.Errors().join(u'\n')));
    QVERIFY(!(Flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(Flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(Flags & Qt::WindowStaysOnTopHint);
    QVERIFY(Flags & Qt::CustomizeWindowHint);
    QVERIFY(bBackAfterMinimize);
}

void TestEngineWindow::promptSizedToItsText_data()
{
    QTest::addColumn<int>("iWords");
    QTest::newRow("one line") << 4;
    QTest::newRow("a few lines") << 40;
}

// A prompt shown outside a request is sized to its text: no scroll bar, and no more than a line of
// blank space under the text.
void TestEngineWindow::promptSizedToItsText()
{
    QFETCH(int, iWords);
    QStringList words;
    for (int i = 0; i < iWords; ++i)
        words << QStringLiteral("word%1").arg(i);
    TfrmPaymentPlugin Window;
    int iBlank = -1;
    // Stays at -1 if the handler never measured anything, and then the comparison with 0 fails.
    int iScroll = -1;
    int iLine = 0;
    TModalScript Script;
    Script.ThenNamed(QStringLiteral("frmPaymentPlugin"), [&](QWidget *) {
        const QPlainTextEdit *pInfo = Window.lblInfo;
        iLine = pInfo->fontMetrics().lineSpacing();
        // QPlainTextEdit gives the height of its document in lines, not pixels, hence the
        // multiplication. Three lines of 16 pixels with a margin of 4 make 3 x 16 + 2 x 4 = 56.
        const int iText = qCeil(pInfo->document()->size().height() * pInfo->fontMetrics().lineSpacing())
            + 2 * qCeil(pInfo->document()->documentMargin());
        iBlank = pInfo->viewport()->height() - iText;
        iScroll = pInfo->verticalScrollBar()->maximum();
        QTest::mouseClick(Window.btnCancel, Qt::LeftButton);
    });
    QVERIFY(!StepSucceeded(Window.ErrorPrompt(words.join(u' '))));
    QVERIFY2(Script.Errors().isEmpty(), qPrintable(Script.Errors().join(u'\n')));
    QCOMPARE(iScroll, 0);
    // The design height leaves room for a few lines; a longer text gets a line of air at most.
    QVERIFY2(iBlank <= qMax(2 * iLine, 77 - 2 * 7 - (iWords < 10 ? iLine : 77)), qPrintable(QString::number(iBlank)));
    QVERIFY(Window.height() < 450);
}

// The information box shows a long refusal whole, as far as the screen allows; a text longer
// than that scrolls inside a window that still fits the screen.
void TestEngineWindow::infoBoxGrowsWithItsText_data()
{
    QTest::addColumn<int>("iWords");
    QTest::addColumn<bool>("bWhole");
    QTest::newRow("one line") << 3 << true;
    QTest::newRow("long refusal") << 120 << true;
    QTest::newRow("longer than the screen") << 6000 << false;
}

void TestEngineWindow::infoBoxGrowsWithItsText()
{
    QFETCH(int, iWords);
    QFETCH(bool, bWhole);
    TfrmPaymentPlugin Window;
    // Shown first, so that ErrorPrompt() returns at once and the open prompt can be measured from
    // here without a script.
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    QStringList words;
    for (int i = 0; i < iWords; ++i)
        words << QStringLiteral("refused%1").arg(i);
    QVERIFY(!StepSucceeded(Window.ErrorPrompt(words.join(u' '))));
    // Lets the new size and layout take effect before anything is measured.
    QTest::qWait(50);
    const QRect screen = Window.screen()->availableGeometry();
    // The frame counts the title bar as well, and the available area leaves out taskbars and the
    // like.
    QVERIFY2(screen.contains(Window.frameGeometry()), qPrintable(QStringLiteral("%1x%2 in %3x%4 at %5,%6").arg(Window.frameGeometry().width()).arg(Window.frameGeometry().height()).arg(screen.width()).arg(screen.height()).arg(Window.frameGeometry().x()).arg(Window.frameGeometry().y())
        + QStringLiteral("%1x%2").arg(Window.frameGeometry().width()).arg(Window.frameGeometry().height())));
    // Cancel must stay within reach even with 6000 words: the text scrolls, it does not push the
    // buttons off the screen.
    QVERIFY(screen.contains(Window.btnCancel->mapToGlobal(Window.btnCancel->rect().bottomRight())));
    // A maximum of 0 means there is nothing to scroll, so the whole text is visible.
    QCOMPARE(Window.lblInfo->verticalScrollBar()->maximum() == 0, bWhole);
    QVERIFY(Window.Panel2->height() >= 77);
    Window.done(2);
}

void TestEngineWindow::destroyReleasesInOrderAndKeepsSharedItems()
{
    TKestoTransactionItems Staged;
    for (int i = 0; i < 2; ++i) {
        auto pItem = std::make_unique<TKestoPOSItem>();
        pItem->ID = 10 + i;
        Staged.Add(std::move(pItem));
    }
    {
        TPreparedWindow Prepared;
        PrepareWindow(Prepared, Staged);
        QCOMPARE(Prepared.Engine->StagedItemCount(), 2);
        // Drops what the preparation logged, so that the comparison below sees the lines of the
        // destruction alone.
        Prepared.Log.clear();
        // The engine goes before the window, and the list below fixes the exact order of the lines
        // from both. The log belongs to Prepared, so it outlives the two and can still be read.
        Prepared.Engine.reset();
        Prepared.Window.reset();
        QCOMPARE(Prepared.Log, (QStringList{"arrResponseData>free()", "arrRequestData>free()", "QelOfflineSettlement>free()",
                                            "..>free()", "Freeing transactionItems..", "Freeing orderoptions...",
                                            "Freeing XML objects", "All Done"}));
    }
    // Read after the block, when everything that shared the items is gone. The second item got the
    // ID 10 + 1 = 11.
    QCOMPARE(Staged.Count(), 2);
    QCOMPARE(Staged.Get(1)->ID, 11); // still alive: the window only shared them
}

// Plugin 7 has a readable picture of 40 x 30, plugin 9 a file that is no picture, and plugin 8 no
// file. Whatever cannot be loaded leaves the built-in logo of 331 x 136. In the last row the
// picture for 7 exists, but the settings name no folder.
void TestEngineWindow::gatewayLogo_data()
{
    QTest::addColumn<bool>("bLogoDir");
    QTest::addColumn<int>("iPluginID");
    QTest::addColumn<QSize>("Expected");
    QTest::newRow("file for the plugin") << true << 7 << QSize(40, 30);
    QTest::newRow("no file for the plugin") << true << 8 << QSize(331, 136);
    QTest::newRow("unreadable file") << true << 9 << QSize(331, 136);
    QTest::newRow("no folder setting") << false << 7 << QSize(331, 136);
}

void TestEngineWindow::gatewayLogo()
{
    QFETCH(bool, bLogoDir);
    QFETCH(int, iPluginID);
    QFETCH(QSize, Expected);
    TEngineEnvironment &Environment = TEngineEnvironment::Instance();
    const QString sLogoDir = Environment.Path(QStringLiteral("logos"));
    QVERIFY(WriteGatewayLogo(sLogoDir, 7, QSize(40, 30)));
    QFile Broken(sLogoDir + QStringLiteral("/9.jpg"));
    QVERIFY(Broken.open(QIODevice::WriteOnly));
    Broken.write("not a picture");
    // Closed so that the bytes are on disk before the logo is loaded.
    Broken.close();
    Environment.WriteSettings(Environment.DefaultSettings(), GatewayLogoDirSection(bLogoDir ? sLogoDir : QString()));

    TKestoTransactionItems Staged;
    TPreparedWindow Prepared;
    PrepareWindow(Prepared, Staged);
    // With the preparation's lines gone, the empty log at the end shows that falling back to the
    // built-in logo is silent.
    Prepared.Log.clear();
    Prepared.Window->loadGatewayLogo(iPluginID);
    Environment.WriteDefaultSettings();
    QCOMPARE(Prepared.Window->gatewayLogo->pixmap().deviceIndependentSize().toSize(), Expected);
    QCOMPARE(Prepared.Log, QStringList());
}

void TestEngineWindow::commentsDialogLayout()
{
    TfrmOrderComments Dialog;
    QCOMPARE(Dialog.windowTitle(), QStringLiteral("Order Comments"));
    QVERIFY(Dialog.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(Dialog.txtComments->isReadOnly());
    // The scroll bar is there even for a short comment, unlike in the prompt, where it appears
    // only when needed.
    QCOMPARE(Dialog.txtComments->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(Dialog.Button1->text(), QStringLiteral("Close Window"));
    QCOMPARE(Dialog.Button1->size(), QSize(121, 25));
    QCOMPARE(Dialog.findChild<QWidget *>("Panel1"), Dialog.Panel1);
    Dialog.show();
    QVERIFY(Dialog.isVisible());
    QTest::mouseClick(Dialog.Button1, Qt::LeftButton);
    QVERIFY(!Dialog.isVisible());
}

// In the last row the request counts as successful although the store refused it, because the user
// confirmed with Yes. The row without answers expects no prompt at all.
void TestEngineWindow::requestInTheWindow_data()
{
    QTest::addColumn<QString>("sReference");
    QTest::addColumn<QStringList>("lstAnswers");
    QTest::addColumn<bool>("bResult");
    QTest::newRow("accepted") << QStringLiteral("Order #1001") << QStringList{} << true;
    QTest::newRow("refused, Cancel") << QStringLiteral("Order #REFUSED") << QStringList{"Cancel"} << false;
    QTest::newRow("refused, Escape") << QStringLiteral("Order #REFUSED") << QStringList{"Escape"} << false;
    QTest::newRow("refused, Continue, No, Cancel") << QStringLiteral("Order #REFUSED") << QStringList{"Continue", "No", "Cancel"} << false;
    QTest::newRow("refused, Continue, Yes") << QStringLiteral("Order #REFUSED") << QStringList{"Continue", "Yes"} << true;
}

// Runs the whole path from the engine through the shown window to the store and back. The answers
// are scripted beforehand, because performTaxRequest() returns only once the prompt, if there is
// one, is settled.
void TestEngineWindow::requestInTheWindow()
{
    QFETCH(QString, sReference);
    QFETCH(QStringList, lstAnswers);
    QFETCH(bool, bResult);
    Prepare(sReference);
    TfrmPaymentPlugin &Window = *fPrepared->Window;
    TEngineAnswers Script(lstAnswers);
    QCOMPARE(StepSucceeded(fPrepared->Engine->performTaxRequest(QStringLiteral("lookup"))), bResult);
    QCOMPARE(Script.Unexpected, QStringList());
    QCOMPARE(Script.Remaining(), 0);
    QCOMPARE(Window.result(), bResult ? 1 : 2);
    QVERIFY(!Window.isVisible());
    // Titled while it waits, so that it can be moved off what it covers.
    QVERIFY(!(Window.windowFlags() & Qt::FramelessWindowHint));
    // One request whatever the answers were: neither Continue nor No sends the order again.
    QCOMPARE(NewJournalEntries().size(), 1);
    QCOMPARE(Script.Prompts.isEmpty(), lstAnswers.isEmpty());
    for (const TPromptSnapshot &Prompt : Script.Prompts) {
        // The engine puts its own words before the message that kRules gives for the refused
        // order.
        QCOMPARE(Prompt.sInfo, QStringLiteral("Failed to process taxation request: Card declined by the gateway"));
        QCOMPARE(Prompt.sStatus, QStringLiteral("Error Processing Transaction!"));
        QCOMPARE(Prompt.StatusColor, QColor(Qt::red));
        QVERIFY(!Prompt.bFrameless);
        QVERIFY(Prompt.bContinueVisible);
    }
    if (lstAnswers.isEmpty())
        QVERIFY(Window.lblInfo->toPlainText().isEmpty());
}

void TestEngineWindow::twoRequestsOnOneWindow()
{
    Prepare(QStringLiteral("Order #1002"));
    // Without any answers, a dialog that appears is unplanned and is reported in Unexpected.
    TEngineAnswers Script({});
    QVERIFY(StepSucceeded(fPrepared->Engine->performTaxRequest(QStringLiteral("authorizeandcapture"))));
    fPrepared->Record.ShippingCharge = 7;
    // The same order's tax again would be a retry, not sent: another order's goes out.
    fPrepared->Record.ReferenceNumber = QStringLiteral("Order #1002B");
    // The changed record needs a new engine; the window stays the same, which is what this test is
    // about.
    RebuildEngine(*fPrepared, fStaged);
    QVERIFY(StepSucceeded(fPrepared->Engine->performTaxRequest(QStringLiteral("authorizeandcapture"))));
    QCOMPARE(Script.Unexpected, QStringList());
    QTest::qWait(3 * fPrepared->Window->iRequestDelayMs); // a timer armed twice would send again now

    // Read after the wait, so that a late extra request would be counted too.
    const QList<QJsonObject> Entries = NewJournalEntries();
    QCOMPARE(Entries.size(), 2);
    // The order template has 0 here, so 4.5 and 7 prove that each request carried the charge its
    // record held at the time.
    QVERIFY(Entries[0].value("orderxml").toString().contains(QStringLiteral("<Line type=\"shipping\">4.5</Line>")));
    QVERIFY(Entries[1].value("orderxml").toString().contains(QStringLiteral("<Line type=\"shipping\">7</Line>")));
}

// An alert does not make the request fail: it is shown in the comments dialog, closed by the
// script, and the step still succeeds. The snapshot joins title and text with a bar.
void TestEngineWindow::replyAlertsInTheCommentsDialog()
{
    Prepare(QStringLiteral("Order #ALERT"));
    TEngineAnswers Script({"Close"});
    QVERIFY(StepSucceeded(fPrepared->Engine->performTaxRequest(QStringLiteral("lookup"))));
    QCOMPARE(Script.Comments, QStringList{"Note|Leave at the door"});
    QCOMPARE(Script.Unexpected, QStringList());
}

int main(int argc, char **argv)
{
    TEngineEnvironment &Environment = TEngineEnvironment::Instance(); // before anything reads HOME
    if (!Environment.Ready())
        return 1;
    QApplication App(argc, argv);
    // Declared after the application, so it is destroyed first, along with any widgets it still
    // owns.
    TestEngineWindow Test;
    return QTest::qExec(&Test, argc, argv);
}

#include "tst_engine_window.moc"

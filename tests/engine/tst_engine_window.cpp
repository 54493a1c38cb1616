// The progress window without the network: layout, the error prompt and its answers, what closes
// the window and what does not, release on destruction, the gateway logo.
#include "engine_fixture.h"

#include "form_paymentplugin.h"

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

class TestEngineWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void layout();
    void promptOnHiddenWindow_data();
    void promptOnHiddenWindow();
    void nothingClosesTheWindowBeforeAPrompt();
    void destroyReleasesInOrderAndKeepsSharedItems();
    void gatewayLogo_data();
    void gatewayLogo();
};

void TestEngineWindow::initTestCase()
{
    TEngineEnvironment::Instance().WriteMachineHive(TEngineEnvironment::Instance().DefaultSettings());
}

void TestEngineWindow::layout()
{
    TfrmPaymentPlugin Window;
    QCOMPARE(Window.windowTitle(), QStringLiteral("Trevalise Commerce"));
    QVERIFY(Window.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(Window.windowFlags() & Qt::FramelessWindowHint));
    for (const char *sName : {"pnlProcessing", "Panel4", "gatewayLogo", "Panel1", "lblStatus", "Panel2", "lblInfo",
                              "pnlButtons", "btnContinue", "btnCancel", "Panel5", "Label3", "tmrExecute"})
        QVERIFY2(Window.findChild<QObject *>(QLatin1String(sName)), sName);
    QCOMPARE(Window.lblStatus->text(), QStringLiteral("Processing transaction payment ...."));
    QVERIFY(Window.lblStatus->font().bold());
    QVERIFY(Window.lblInfo->isReadOnly());
    QVERIFY(Window.lblInfo->toPlainText().isEmpty());
    QVERIFY(Window.btnContinue->isHidden());
    QCOMPARE(Window.Label3->text(), QStringLiteral("www.trevalise.test"));
    QCOMPARE(Window.gatewayLogo->pixmap().size(), QSize(331, 136));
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
    TEngineEnvironment::Instance().WriteMachineHive(Settings);
    TfrmPaymentPlugin WithoutAddress;
    TEngineEnvironment::Instance().WriteMachineHive(TEngineEnvironment::Instance().DefaultSettings());
    QVERIFY(WithoutAddress.Label3->text().isEmpty());
}

void TestEngineWindow::promptOnHiddenWindow_data()
{
    QTest::addColumn<QStringList>("lstAnswers");
    QTest::addColumn<bool>("bResult");
    QTest::addColumn<int>("iModalResult");
    QTest::addColumn<int>("iConfirmations");
    QTest::newRow("Cancel") << QStringList{"Cancel"} << false << 2 << 0;
    QTest::newRow("Escape") << QStringList{"Escape"} << false << 2 << 0;
    QTest::newRow("Continue, Yes") << QStringList{"Continue", "Yes"} << true << 1 << 1;
    QTest::newRow("Continue, No keeps the prompt, Cancel") << QStringList{"Continue", "No", "Cancel"} << false << 2 << 1;
}

void TestEngineWindow::promptOnHiddenWindow()
{
    QFETCH(QStringList, lstAnswers);
    QFETCH(bool, bResult);
    QFETCH(int, iModalResult);
    QFETCH(int, iConfirmations);
    TKestoTransactionItems Staged;
    TPreparedWindow Prepared;
    PrepareWindow(Prepared, Staged);
    const QString sMessage = QStringLiteral("Card declined by the gateway. ") + QString(300, u'x');

    TEngineAnswers Script(lstAnswers);
    QCOMPARE(Prepared.Window->throwErrorPrompt(sMessage), bResult);
    QCOMPARE(Prepared.Window->result(), iModalResult);
    QCOMPARE(Script.Unexpected, QStringList());
    QCOMPARE(Script.Remaining(), 0);
    QVERIFY(!Prepared.Window->isVisible());

    QVERIFY(Script.Prompts.size() >= 1);
    const TPromptSnapshot &Prompt = Script.Prompts.first();
    QCOMPARE(Prompt.sTitle, QStringLiteral("Trevalise Commerce"));
    QVERIFY(!Prompt.bFrameless);
    QCOMPARE(Prompt.sStatus, QStringLiteral("Error Processing Transaction!"));
    QCOMPARE(Prompt.StatusColor, QColor(Qt::red));
    QCOMPARE(Prompt.sInfo, sMessage);
    QVERIFY(Prompt.bContinueVisible);
    QCOMPARE(Prepared.LastErrors, QStringList{sMessage.left(255)});
    QCOMPARE(Script.Confirmations.size(), iConfirmations);
    for (const QString &sConfirmation : Script.Confirmations) {
        QVERIFY(sConfirmation.startsWith(QStringLiteral("Confirm Request|If you continue then payment")));
        QVERIFY(sConfirmation.endsWith(QStringLiteral("\n\nAre you SURE you want to continue?")));
    }
    QVERIFY(Prepared.Log.contains(QStringLiteral("ERROR: ") + sMessage));
}

void TestEngineWindow::nothingClosesTheWindowBeforeAPrompt()
{
    TfrmPaymentPlugin Window;
    Window.setResult(0);
    Window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    QTest::keyClick(&Window, Qt::Key_Escape);
    QVERIFY(Window.isVisible());
    QVERIFY(!Window.close());
    QVERIFY(Window.isVisible());
    QTest::mouseClick(Window.btnCancel, Qt::LeftButton);
    QVERIFY(Window.isVisible());
    QCOMPARE(Window.result(), 0);

    // A prompt on a shown window returns at once; the answer then closes it.
    QVERIFY(!Window.throwErrorPrompt(QStringLiteral("Failed to process payment: declined")));
    QVERIFY(Window.isVisible());
    QVERIFY(Window.btnContinue->isVisible());
    QTest::keyClick(&Window, Qt::Key_Escape);
    QVERIFY(!Window.isVisible());
    QCOMPARE(Window.result(), 2);
}

void TestEngineWindow::destroyReleasesInOrderAndKeepsSharedItems()
{
    TKestoTransactionItems Staged;
    for (int i = 0; i < 2; ++i) {
        auto *pItem = new TKestoPOSItem;
        pItem->ID = 10 + i;
        Staged.Add(pItem);
    }
    {
        TPreparedWindow Prepared;
        PrepareWindow(Prepared, Staged);
        QCOMPARE(Prepared.Window->TransactionItems->Count(), 2);
        Prepared.Log.clear();
        delete Prepared.Window;
        Prepared.Window = nullptr;
        QCOMPARE(Prepared.Log, (QStringList{"arrResponseData>free()", "arrRequestData>free()", "QelOfflineSettlement>free()",
                                            "..>free()", "Freeing transactionItems..", "Freeing orderoptions...",
                                            "Freeing XML objects", "All Done"}));
    }
    QCOMPARE(Staged.Count(), 2);
    QCOMPARE(Staged.Get(1)->ID, 11); // still alive: the window only shared them
}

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
    Broken.close();
    Environment.WriteMachineHive(Environment.DefaultSettings(), bLogoDir ? sLogoDir : QString());

    TKestoTransactionItems Staged;
    TPreparedWindow Prepared;
    PrepareWindow(Prepared, Staged);
    Prepared.Log.clear();
    Prepared.Window->loadGatewayLogo(iPluginID);
    Environment.WriteMachineHive(Environment.DefaultSettings());
    QCOMPARE(Prepared.Window->fPluginID, iPluginID);
    QCOMPARE(Prepared.Window->gatewayLogo->pixmap().size(), Expected);
    QCOMPARE(Prepared.Log, QStringList());
}

std::unique_ptr<QObject> NewWindowTests()
{
    return std::make_unique<TestEngineWindow>();
}

#include "tst_engine_window.moc"

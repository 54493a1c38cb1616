// Every top-level window of Slipwise, the connection wizard and the library, opened the way a user
// meets it on an 800 x 600 screen (run at 1x and at 2x): its frame inside the screen and every
// button it shows on the screen and unclipped. At 2x the preview page and the progress window's logo
// are drawn with twice the pixels.
#include "dbsetup/form_datalink.h"
#include "dbsetup/form_dbsetup.h"
#include "dbsetup/form_wizard_dbconfig.h"
#include "picklist/form_a4picklist.h"
#include "plugin/window/form_paymentplugin.h"
#include "plugin/window/unit_showcomments.h"
#include "report/rvdialogs.h"
#include "report/rvpreview.h"
#include "tests/picklist/picklistfixture.h"
#include "tests/support/modalscript.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Writes size before position, so a full screen reads "800x600 at 0,0" in a failure message.
QString Rect(const QRect &rect)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

// What does not fit: the window's frame outside the screen, a button shown outside the screen or
// cut by what holds it.
QStringList Misfits(QWidget *window)
{
    // Misfits are gathered rather than reported at the first one, so a single run names each
    // button that does not fit.
    QStringList misfits;
    const QRect screen = window->screen()->availableGeometry();
    if (!screen.contains(window->frameGeometry()))
        misfits << QStringLiteral("%1 %2 on a %3 screen").arg(window->objectName(), Rect(window->frameGeometry()), Rect(screen));
    // The search goes through all levels of children, so it also returns buttons of hidden pages
    // and of dialogs parented to this window; the test below leaves those out.
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->window() != window)
            continue;
        // A button's own position is relative to its parent, so it is mapped to screen coordinates
        // before the comparison.
        const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
        // A button without an object name is reported by its caption, as those of a message box
        // may be.
        const QString sName = window->objectName() + u'.' + (button->objectName().isEmpty() ? button->text() : button->objectName());
        if (!screen.contains(global))
            misfits << sName + QStringLiteral(" off the screen at ") + Rect(global);
        else if (button->visibleRegion().boundingRect() != button->rect())
            misfits << sName + QStringLiteral(" cut to ") + Rect(button->visibleRegion().boundingRect());
    }
    return misfits;
}

// Numbers the words so that each differs: LongText(3, "note") gives "note0 note1 note2".
QString LongText(int iWords, const QString &sWord)
{
    QStringList words;
    for (int i = 0; i < iWords; ++i)
        words << sWord + QString::number(i);
    return words.join(u' ');
}

} // namespace

// Each row of fitsTheScreen names a window. Open brings that window up and passes it to a callback
// while it is showing, and the callback collects what Misfits finds. The tests that need the
// preview go to OpenFromSlipwise directly.
class TestWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fitsTheScreen_data();
    void fitsTheScreen();
    void previewIsNarrowEnough();
    void drawnAtThePixelRatio();
    void messageTitleHasRoom();

private:
    // Opens the window named in the table and hands it to Check while it is up; then closes it.
    void Open(const QString &sWindow, const std::function<void(QWidget *)> &Check);
    // Covers the windows that printing picking lists brings up, one after another.
    void OpenFromSlipwise(const QString &sWindow, const std::function<void(QWidget *)> &Check);
    void OpenWizardPage(int iPage, const QString &sFailure, const std::function<void(QWidget *)> &Check);

    // Created in initTestCase and kept until the test object goes, because the settings and
    // database it provides serve all the tests.
    std::unique_ptr<TPicklistFixture> fFixture;
};

// Prepares settings, database and report template for the whole run, then insists on the screen
// size that the other tests take for granted.
void TestWindows::initTestCase()
{
    fFixture = std::make_unique<TPicklistFixture>();
    QVERIFY(fFixture->IsValid());
    fFixture->ApplyToThisProcess();
    fFixture->WriteUserHive(fFixture->CreateDatabase({}));
    fFixture->WriteMachineHive();
    // QFile::copy does not overwrite, so this also fails if the folder already holds a file of
    // that name.
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav")));
    QApplication::setApplicationDisplayName(QStringLiteral("Packing List"));
    // Qt gives this size in device-independent pixels, so it is 800 x 600 at both scales; at 2x
    // the screen has 1600 x 1200 real pixels.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(screen.size(), QSize(800, 600));
}

// The text is both the row's name and the key that Open compares, so a new row needs a matching
// branch there.
void TestWindows::fitsTheScreen_data()
{
    QTest::addColumn<QString>("sWindow");
    for (const char *pszWindow : {"Output Options", "packing list preview", "order failures", "status window",
                                  "wizard: server", "wizard: server, stored connection failed", "wizard: authentication",
                                  "wizard: database", "wizard: finish", "Connection Properties: SQL Server",
                                  "Connection Properties: SQLite", "Database Setup", "progress window",
                                  "prompt: refused card", "prompt: long text", "Continue confirmation", "order comments"})
        QTest::newRow(pszWindow) << QString::fromLatin1(pszWindow);
}

void TestWindows::fitsTheScreen()
{
    QFETCH(QString, sWindow);
    QStringList misfits;
    // Stays false if Open knows no such window or gives up before the callback, which would
    // otherwise look like a window without misfits.
    bool bChecked = false;
    // The callback just collects; the checks wait until the window has closed, so a misfit does
    // not leave it open.
    Open(sWindow, [&misfits, &bChecked](QWidget *window) {
        bChecked = true;
        misfits << Misfits(window);
    });
    QVERIFY2(bChecked, "the window did not open");
    QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("; "))));
}

// Its smallest width leaves the preview usable on an 800 x 600 screen; the toolbar takes more rows.
void TestWindows::previewIsNarrowEnough()
{
    // Stays 0 if the preview never appears, which the range check at the end turns into a failure.
    int iMinimum = 0;
    int iToolbarRows = 0;
    OpenFromSlipwise(QStringLiteral("packing list preview"), [&](QWidget *window) {
        iMinimum = window->minimumSizeHint().width();
        auto *first = window->findChild<QPushButton *>(QStringLiteral("btnFirstPage"));
        auto *zoomIn = window->findChild<QPushButton *>(QStringLiteral("btnZoomIn"));
        // Compares the heights of two toolbar buttons: if the zoom button lies lower than the
        // first-page button, the toolbar has wrapped. This is taken before the resize, at the
        // width the preview opened with.
        iToolbarRows = zoomIn->y() > first->y() ? 2 : 1;
        window->resize(iMinimum, window->height());
        // Lets the event loop run so that the toolbar is laid out at its new width before
        // positions are read.
        QTest::qWait(20);
        // A failed QVERIFY here returns from the lambda alone, so the script still goes on to
        // close the preview.
        QVERIFY(zoomIn->y() > first->y()); // wrapped at its narrowest
        const QStringList misfits = Misfits(window);
        QVERIFY2(misfits.isEmpty(), qPrintable(misfits.join(QStringLiteral("; "))));
    });
    // The limit of 760 leaves 40 of the screen's 800 pixels free.
    QVERIFY2(iMinimum > 0 && iMinimum <= 760, qPrintable(QString::number(iMinimum)));
    QVERIFY(iToolbarRows >= 1);
}

// At 2x the page and the logo carry twice the pixels, so they are drawn sharp instead of enlarged.
void TestWindows::drawnAtThePixelRatio()
{
    const qreal dRatio = QGuiApplication::primaryScreen()->devicePixelRatio();
    // The expected ratio comes from the screen's name, so a run meant for 2x that came up at 1x
    // fails here instead of passing unnoticed.
    QCOMPARE(dRatio, QGuiApplication::primaryScreen()->name().endsWith(QLatin1String("-2x")) ? 2.0 : 1.0);
    QPixmap page;
    OpenFromSlipwise(QStringLiteral("packing list preview"), [&page](QWidget *window) {
        // The pixmap is copied out because the label is gone once the preview closes.
        page = window->findChild<QLabel *>(QStringLiteral("imgPage"))->pixmap();
    });
    QCOMPARE(page.devicePixelRatio(), dRatio);
    QVERIFY(!page.isNull());

    TfrmPaymentPlugin progress;
    const QPixmap logo = progress.gatewayLogo->pixmap();
    QCOMPARE(logo.devicePixelRatio(), dRatio);
    // The logo keeps its logical size at both scales while the stored pixels grow: 331 x 136 at
    // 1x, 662 x 272 at 2x.
    QCOMPARE(logo.deviceIndependentSize().toSize(), QSize(331, 136));
    QCOMPARE(logo.size(), (QSizeF(331, 136) * dRatio).toSize());
}

// A message with a short text still has room for its title and the program's name.
void TestWindows::messageTitleHasRoom()
{
    int iWidth = 0;
    int iNeeded = 0;
    TModalScript Script;
    // The steps follow the order in which the windows appear: OK with an empty file name brings up
    // the message, and accepting it leads back to the dialog, which is then cancelled. The script
    // has to be ready before PromptDataSource, which returns after the dialog closes.
    Script.Then<TfrmDataLink>([](TfrmDataLink *dialog) {
              dialog->cboProvider->setCurrentIndex(1);
              dialog->txtDatabaseFile->clear();
              QTest::mouseClick(dialog->btnOK, Qt::LeftButton);
          })
        .ThenNamed(QStringLiteral("msgNoDatabaseFile"), [&iWidth, &iNeeded](QWidget *box) {
            iWidth = box->width();
            // Measured in the box's own font, plus 100 pixels beyond the title text.
            iNeeded = box->fontMetrics().horizontalAdvance(QStringLiteral("Connection Properties \u2014 Packing List")) + 100;
            qobject_cast<QMessageBox *>(box)->accept();
        })
        .Then<TfrmDataLink>([](TfrmDataLink *dialog) { QTest::mouseClick(dialog->btnCancel, Qt::LeftButton); });
    TfrmDataLink::PromptDataSource(nullptr, QString());
    QVERIFY2(Script.Errors().isEmpty(), qPrintable(Script.Errors().join(u'\n')));
    QVERIFY2(iWidth >= iNeeded, qPrintable(QStringLiteral("%1 < %2").arg(iWidth).arg(iNeeded)));
}

// Picks the way to open a window by its name. Modal windows need a script prepared beforehand that
// runs the callback and then closes them; the others are shown or run here and go away with their
// local variable. An unknown name opens nothing.
void TestWindows::Open(const QString &sWindow, const std::function<void(QWidget *)> &Check)
{
    if (sWindow == u"Output Options" || sWindow == u"packing list preview" || sWindow == u"order failures") {
        OpenFromSlipwise(sWindow, Check);
    } else if (sWindow == u"status window") {
        TRvStatusDialog dialog(QStringLiteral("Packing List"), QStringLiteral("Generating page %p"));
        // The callback runs as the dialog's work, so the dialog is examined while it is up.
        dialog.Run([&dialog, &Check](const TRvProgress &) {
            QTest::qWait(20);
            Check(&dialog);
            return true;
        });
    } else if (sWindow.startsWith(QLatin1String("wizard: "))) {
        // The position in this list is the tab index, so the order has to match the wizard's tabs.
        static const QStringList pages{"server", "authentication", "database", "finish"};
        // Skips the 8 characters of "wizard: " and stops at a comma: "wizard: server, stored
        // connection failed" gives "server", and the comma itself selects the long failure text.
        const QString sPage = sWindow.mid(8).section(u',', 0, 0);
        const QString sFailure = sWindow.contains(u',')
            ? QStringLiteral("Unable to open database file /srv/pos/rms-backups/2026-12/rms.db: ") + LongText(30, QStringLiteral("reason"))
            : QString();
        OpenWizardPage(int(pages.indexOf(sPage)), sFailure, Check);
    } else if (sWindow.startsWith(QLatin1String("Connection Properties"))) {
        const bool bSqlite = sWindow.endsWith(QLatin1String("SQLite"));
        TModalScript Script;
        Script.Then<TfrmDataLink>([&Check, bSqlite](TfrmDataLink *dialog) {
            // Index 0 is SQL Server and 1 is SQLite. It is set in both cases, whatever the
            // connection string below selected.
            dialog->cboProvider->setCurrentIndex(bSqlite ? 1 : 0);
            QTest::qWait(20);
            Check(dialog);
            QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
        });
        TfrmDataLink::PromptDataSource(nullptr, QStringLiteral("Provider=SQLOLEDB.1;Data Source=backoffice"));
    } else if (sWindow == u"Database Setup") {
        TfrmDBSetup dialog;
        dialog.SetActions({[](const QString &sKey) { return sKey == u"Data Source" ? QStringLiteral("/srv/pos/data/rms.db") : QString(); },
                           [] { return false; }, [] { return true; }});
        dialog.RefreshDetails();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        Check(&dialog);
    } else if (sWindow == u"progress window") {
        TfrmPaymentPlugin window;
        // Shortens the wait before the request so that the row runs quickly.
        window.iRequestDelayMs = 10;
        window.RunRequest([&window, &Check]() {
            Check(&window);
            return true;
        });
    } else if (sWindow.startsWith(QLatin1String("prompt: "))) {
        TfrmPaymentPlugin window;
        TModalScript Script;
        // The prompt is the payment window itself, so the step uses the captured window and
        // ignores its argument. Cancel then lets ErrorPrompt return.
        Script.ThenNamed(QStringLiteral("frmPaymentPlugin"), [&window, &Check](QWidget *) {
            Check(&window);
            QTest::mouseClick(window.btnCancel, Qt::LeftButton);
        });
        window.ErrorPrompt(sWindow.endsWith(QLatin1String("long text"))
                               ? LongText(3000, QStringLiteral("refused"))
                               : QStringLiteral("Failed to process payment: Card declined by the gateway\n\ncard 1 of 1, ending 4444, "
                                                "25.00\n\nContinue: the card counts as paid and you process it by hand; Cancel: "
                                                "the settle stops"));
        QVERIFY(Script.Finished());
    } else if (sWindow == u"Continue confirmation") {
        TfrmPaymentPlugin window;
        TModalScript Script;
        Script.SetSameWindowAsksAgain(true); // No leaves the same prompt up for the next answer
        // Continue asks for confirmation, No returns to the prompt, and Cancel ends it; without
        // the last step ErrorPrompt would go on waiting.
        Script.ThenNamed(QStringLiteral("frmPaymentPlugin"), [&window](QWidget *) {
                  QTest::mouseClick(window.btnContinue, Qt::LeftButton);
              })
            .ThenNamed(QStringLiteral("ConfirmRequest"), [&Check](QWidget *box) {
                Check(box);
                qobject_cast<QMessageBox *>(box)->button(QMessageBox::No)->click();
            })
            .ThenNamed(QStringLiteral("frmPaymentPlugin"), [&window](QWidget *) {
                QTest::mouseClick(window.btnCancel, Qt::LeftButton);
            });
        window.ErrorPrompt(QStringLiteral("Failed to process payment: Card declined by the gateway"));
        QVERIFY(Script.Finished());
    } else if (sWindow == u"order comments") {
        TModalScript Script;
        Script.Then<TfrmOrderComments>([&Check](TfrmOrderComments *dialog) {
            Check(dialog);
            QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        });
        // The script is already in place, and its step presses the button that closes the
        // comments.
        ShowOrderComment(LongText(2000, QStringLiteral("note")), QStringLiteral("Leave at the door"));
        QVERIFY(Script.Finished());
    }
}

// Prints picking lists through the real form and answers the windows in the order they come up: a
// failure message where one is expected, the setup dialog, then the preview. The callback gets
// just the window that was asked for; the others are answered to move on.
void TestWindows::OpenFromSlipwise(const QString &sWindow, const std::function<void(QWidget *)> &Check)
{
    TfrmA4PickList form;
    TModalScript Script;
    // The status dialog shows up between the scripted windows and has no step of its own, so the
    // script is told to treat it as busy.
    Script.SetBusy([](QWidget *window) { return window->objectName() == QLatin1String("RvStatusDialog"); });
    if (sWindow == u"order failures")
        Script.ThenNamed(QStringLiteral("msgOrderFailures"), [&Check](QWidget *box) {
            Check(box);
            qobject_cast<QMessageBox *>(box)->accept();
        });
    // Cancel ends the job at the setup dialog, while OK carries on to the preview; that is why the
    // preview step below is left out for "Output Options".
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [&Check, sWindow](QWidget *setup) {
        if (sWindow == u"Output Options") {
            Check(setup);
            QTest::mouseClick(setup->findChild<QPushButton *>(QStringLiteral("btnCancel")), Qt::LeftButton);
        } else {
            QTest::mouseClick(setup->findChild<QPushButton *>(QStringLiteral("btnOK")), Qt::LeftButton);
        }
    });
    if (sWindow != u"Output Options")
        Script.ThenNamed(QStringLiteral("RvPreviewDialog"), [&Check, sWindow](QWidget *preview) {
            if (sWindow == u"packing list preview")
                Check(preview);
            QTest::mouseClick(preview->findChild<QPushButton *>(QStringLiteral("btnClose")), Qt::LeftButton);
        });
    // Order 555 is added just for the failure case, between two orders that the other cases print
    // as well.
    form.printA4Picklists(sWindow == u"order failures" ? QStringList{"101", "555", "102"} : QStringList{"101", "102"});
    QVERIFY2(Script.Errors().isEmpty(), qPrintable(Script.Errors().join(u'\n')));
}

// Shows the wizard without a modal loop, so no script is needed and the dialog closes when it goes
// out of scope. The failure text is set before the wizard is shown, and an empty one stands for no
// failure.
void TestWindows::OpenWizardPage(int iPage, const QString &sFailure, const std::function<void(QWidget *)> &Check)
{
    TfrmDBWizard dialog;
    dialog.SetConnectionFailure(sFailure);
    dialog.show();
    // If the window is never exposed, this returns without calling Check, and fitsTheScreen then
    // reports that the window did not open.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.tabs->setCurrentIndex(iPage);
    // Gives the newly selected page time to be laid out before its buttons are measured.
    QTest::qWait(20);
    Check(&dialog);
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"

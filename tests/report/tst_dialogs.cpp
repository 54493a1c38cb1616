/*
 * Runs a small report project through the report engine and plays the user in the windows it
 * opens, then checks the widgets, the PDF and the value ExecuteReport() returns. init() gives each
 * test a new folder, owner object and engine, and MakeProject() adds a row source and an opened
 * project. Handlers have to be queued on a TModalScript before the call or click that opens their
 * window, since that call returns only once the window is closed. What a handler sees is mostly
 * kept in captured locals and checked after the run. The tests of file name checks and layout
 * create TRvSetupDialog directly instead.
 */
#include "report/rvdialogs.h"
#include "report/rvpreview.h"
#include "report/rvproject.h"
#include "report/rvsystem.h"
#include "reporttestutil.h"

#include <QComboBox>
#include <QFileDialog>
#include <QScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

// The engine's windows driven as a user would: output options, status, preview.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void init();
    void setupDialogSendsReportToPdf();
    void setupDialogCancelRunsNothing();
    void setupDialogChecksTheFileName_data();
    void setupDialogChecksTheFileName();
    void setupDialogHasRoom();
    void pdfLandsWhereDocumentsAre_data();
    void pdfLandsWhereDocumentsAre();
    void previewNavigatesZoomsAndOffersPrinting();
    void windowsFitTheScreen();
    void outputNoteNamesTheQueue();
    void statusWindowCancelStopsTheRun();

private:
    // Needs init() first, as it uses the folder, owner and engine, and it also sets fItems as a
    // side effect.
    TRvProject *MakeProject(int iRows);

    // Declared before fOwner, so when the test object is destroyed the owner goes first and the
    // folder with the project file last.
    std::unique_ptr<QTemporaryDir> fDir;
    std::unique_ptr<QObject> fOwner;
    // fSystem and fItems are plain pointers to objects created with fOwner. fItems is valid only
    // after MakeProject() has run in the same test.
    TRvSystem *fSystem = nullptr;
    TListConnection *fItems = nullptr;
};

namespace {

// The data view is bound by name to the connection "RvLines", which MakeProject() must create
// under the same name. Rows are 8 high, so the row count picks the page count: the tests expect 1
// page from 3 rows, 2 from 40 and 3 from 70.
const QByteArray kProject = R"(<reportProject version="1">
  <dataView name="viewItems" connection="RvLines"/>
  <report name="Report1">
    <pageHeader height="20"><text x="0" y="0" width="150" height="8" size="12">Dialog test report</text></pageHeader>
    <detail dataView="viewItems" height="8">
      <header height="8"><text x="0" y="0" width="50" height="6" bold="true">Code</text></header>
      <text x="0" y="0" width="50" height="6">{viewItems.Code}</text>
    </detail>
    <pageFooter height="10"><text x="0" y="2" width="190" height="6" align="right">Page {page} of {pages}</text></pageFooter>
  </report>
</reportProject>
)";

// Searches the whole widget tree below the window and gives null when no child has both the name
// and the type. Callers use the result at once, so the names here have to match the object names
// set in the windows.
template <class T> T *Child(QWidget *window, const char *sName)
{
    return window->findChild<T *>(QString::fromLatin1(sName));
}

} // namespace

// QtTest calls this before every test function and again before each data row, so options set on
// the engine by one case do not reach the next.
void TestDialogs::init()
{
    fDir = std::make_unique<QTemporaryDir>();
    fOwner = std::make_unique<QObject>();
    fSystem = new TRvSystem(fOwner.get());
    // The tests compare these titles with the window titles, which shows that the windows take
    // them from the engine.
    fSystem->TitleSetup = QStringLiteral("Output Options");
    fSystem->TitleStatus = QStringLiteral("Packing List Status");
    fSystem->TitlePreview = QStringLiteral("Packing List Preview");
}

TRvProject *TestDialogs::MakeProject(int iRows)
{
    fItems = new TListConnection(QStringLiteral("RvLines"), {QStringLiteral("Code")}, NumberedRows(iRows), fOwner.get());
    // The file has to exist before Open() reads it. Each test has its own folder, so the fixed
    // name cannot clash.
    WriteTextFile(fDir->filePath(QStringLiteral("d.rav")), kProject);
    auto *project = new TRvProject(fOwner.get());
    project->SetEngine(fSystem);
    project->SetProjectFile(fDir->filePath(QStringLiteral("d.rav")));
    project->Open();
    // The project text names the view but lists no fields for it, while the detail band prints
    // {viewItems.Code}.
    project->FindDataView(QStringLiteral("viewItems"))->RefreshFields();
    return project;
}

// Follows one run from Output Options to the finished file: an empty name is refused, a valid one
// accepted, the status window shows during the run and a message names the file afterwards.
void TestDialogs::setupDialogSendsReportToPdf()
{
    TRvProject *project = MakeProject(40);
    // Adds the setup window to the run while leaving the other setup flags as they are. Tests that
    // do not set this flag queue no handler for that window.
    fSystem->SystemSetups |= ssAllowSetup;
    const QString sPdf = fDir->filePath(QStringLiteral("chosen.pdf"));
    QStringList seen;
    // The hook is called while rows are being read, which is the moment to look at the status
    // window. Recording only at row 0 keeps the list at three entries: object name, title and
    // status text.
    fItems->BeforeRow = [&seen](int iRow) {
        QWidget *modal = QApplication::activeModalWidget();
        if (iRow == 0 && modal)
            seen << modal->objectName() << modal->windowTitle() << Child<QLabel>(modal, "lblStatus")->text();
    };
    bool bRefusedEmptyName = false;
    TModalScript Script;
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [&](QWidget *window) {
        QCOMPARE(window->windowTitle(), QStringLiteral("Output Options"));
        // DefaultDest is not set here, so this also pins preview as the destination offered first.
        QVERIFY(Child<QRadioButton>(window, "rbPreview")->isChecked());
        Child<QRadioButton>(window, "rbFile")->click();
        QVERIFY(Child<QLineEdit>(window, "edtFileName")->isEnabled());
        QTest::mouseClick(Child<QPushButton>(window, "btnOK"), Qt::LeftButton);
        // The first OK comes with an empty name: the window must stay open and show an error. The
        // outcome is stored because a failing QVERIFY inside a lambda returns from the lambda
        // only, not from the test.
        bRefusedEmptyName = window->isVisible() && !Child<QLabel>(window, "lblError")->text().isEmpty();
        Child<QLineEdit>(window, "edtFileName")->setText(sPdf);
        QTest::mouseClick(Child<QPushButton>(window, "btnOK"), Qt::LeftButton);
    });
    QString sWritten;
    Script.ThenNamed(QStringLiteral("msgPdfWritten"), [&sWritten](QWidget *window) {
        sWritten = qobject_cast<QMessageBox *>(window)->text();
        // The box is modal, so the run cannot return until it is closed.
        qobject_cast<QMessageBox *>(window)->accept();
    });
    QVERIFY(project->ExecuteReport(QStringLiteral("Report1")));
    QVERIFY(bRefusedEmptyName);
    QCOMPARE(sWritten, QStringLiteral("The PDF file was written to \"%1\".").arg(sPdf));
    QCOMPARE(seen, (QStringList{QStringLiteral("RvStatusDialog"), QStringLiteral("Packing List Status"),
                                QStringLiteral("Generating page 1")}));
    // 40 rows need two pages, and the footer of the second must already know the total.
    QCOMPARE(PdfPageCount(sPdf), 2);
    QVERIFY(PdfText(sPdf, 2).contains(QStringLiteral("Page 2 of 2")));
}

void TestDialogs::setupDialogCancelRunsNothing()
{
    TRvProject *project = MakeProject(5);
    fSystem->SystemSetups |= ssAllowSetup;
    // Destination and file name set on the engine must appear preselected in the window, which the
    // handler checks before it cancels.
    fSystem->DefaultDest = rdFile;
    fSystem->OutputFileName = fDir->filePath(QStringLiteral("never.pdf"));
    const QString sFile = fSystem->OutputFileName;
    TModalScript Script;
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [sFile](QWidget *window) {
        QVERIFY(Child<QRadioButton>(window, "rbFile")->isChecked());
        QCOMPARE(Child<QLineEdit>(window, "edtFileName")->text(), sFile);
        QTest::mouseClick(Child<QPushButton>(window, "btnCancel"), Qt::LeftButton);
    });
    QVERIFY(!project->ExecuteReport(QStringLiteral("Report1")));
    QVERIFY(!QFile::exists(fSystem->OutputFileName));
    QCOMPARE(fItems->Events.count(QStringLiteral("first")), 0); // no rows were read
}

// OK accepts a name only when the file can be written; a missing ".pdf" is added, also to a name
// chosen with Browse; an error stays until the name changes.
void TestDialogs::setupDialogChecksTheFileName_data()
{
    QTest::addColumn<QString>("typed");    // relative to the test folder
    QTest::addColumn<bool>("browse");      // chosen in the file dialog instead of typed
    QTest::addColumn<std::optional<QString>>("expected"); // the file name accepted; none: refused
    QTest::addColumn<QString>("error");                   // why it was refused
    QTest::newRow("no extension") << "list" << false << std::optional<QString>(QStringLiteral("list.pdf")) << "";
    QTest::newRow("extension kept") << "list.PDF" << false << std::optional<QString>(QStringLiteral("list.PDF")) << "";
    // Any extension counts, not just ".pdf": "list.out" must not become "list.out.pdf".
    QTest::newRow("other extension kept") << "list.out" << false << std::optional<QString>(QStringLiteral("list.out")) << "";
    QTest::newRow("browse without extension") << "browsed" << true << std::optional<QString>(QStringLiteral("browsed.pdf")) << "";
    QTest::newRow("missing folder") << "no-such-folder/list.pdf" << false << std::optional<QString>() << "does not exist";
    // The name ends in ".pdf" but belongs to a directory, which the test function creates before
    // it opens the window.
    QTest::newRow("a folder") << "folder.pdf" << false << std::optional<QString>() << "is a folder";
}

void TestDialogs::setupDialogChecksTheFileName()
{
    QFETCH(QString, typed);
    QFETCH(bool, browse);
    QFETCH(std::optional<QString>, expected);
    QFETCH(QString, error);
    QVERIFY(QDir(fDir->path()).mkpath(QStringLiteral("folder.pdf")));
    // Shown with show() rather than run as a modal window, so the clicks below return to the test
    // and result() can be read straight after OK.
    TRvSetupDialog dialog(*fSystem);
    dialog.show();
    dialog.rbFile->click();
    // An absolute path keeps the case independent of the documents folder, where bare names go.
    const QString sTyped = fDir->filePath(typed);
    TModalScript Script;
    if (browse) {
        // Queued before the click on Browse, because that click does not return until the file
        // dialog is closed.
        Script.ThenNamed(QStringLiteral("dlgSavePdf"), [sTyped](QWidget *window) {
            auto *files = qobject_cast<QFileDialog *>(window);
            // Typed into the dialog's name field: selectFile() leaves the field alone once it has focus.
            files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(sTyped);
            // accept() is protected in QFileDialog but a public slot in QDialog. Invoking it
            // through the base class compiles and still runs the file dialog's own override.
            QMetaObject::invokeMethod(files, &QDialog::accept);
        });
        QTest::mouseClick(dialog.btnBrowse, Qt::LeftButton);
    } else {
        dialog.edtFileName->setText(sTyped);
    }
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    // A row with a value expects acceptance: "list" must come back as list.pdf in the test folder.
    // A row without one goes on to the checks for a refusal.
    if (expected) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.FileName(), fDir->filePath(*expected));
        QVERIFY(!QFile::exists(fDir->filePath(*expected))); // checking wrote nothing
        return;
    }
    QVERIFY(dialog.isVisible());
    QVERIFY2(dialog.lblError->isVisible() && dialog.lblError->text().contains(error), qPrintable(dialog.lblError->text()));
    // One typed character changes the name, and that alone must clear the error text and hide its
    // label, without another OK.
    QTest::keyClick(dialog.edtFileName, Qt::Key_X);
    QVERIFY(dialog.lblError->text().isEmpty());
    QVERIFY(!dialog.lblError->isVisible());
}

// The placeholder and a long path fit, and an error text pushes nothing together.
void TestDialogs::setupDialogHasRoom()
{
    TRvSetupDialog dialog(*fSystem);
    dialog.show();
    dialog.rbFile->click();
    const QFontMetrics metrics(dialog.edtFileName->font());
    // Measured in the field's own font, so the check holds for whatever font the platform picks.
    // More than 10 pixels must be left over.
    QVERIFY(dialog.edtFileName->width() > metrics.horizontalAdvance(dialog.edtFileName->placeholderText()) + 10);
    QVERIFY(dialog.edtFileName->width() > metrics.horizontalAdvance(fDir->filePath(QStringLiteral("packing-list-1001.pdf"))));
    // As many copies as -copies= allows.
    QCOMPARE(dialog.spnCopies->maximum(), 999);
    // Taken before the error appears and compared afterwards: a window that does not grow for the
    // error label would squeeze the other rows.
    const int iCopiesHeight = dialog.spnCopies->height();
    dialog.edtFileName->setText(QStringLiteral("/no/such/folder/at/all/list.pdf"));
    QTest::mouseClick(dialog.btnOK, Qt::LeftButton);
    QVERIFY(dialog.lblError->isVisible());
    QCOMPARE(dialog.spnCopies->height(), iCopiesHeight);
    // heightForWidth() is the height the wrapped text needs at the label's present width; a lower
    // label would cut off lines.
    QVERIFY(dialog.lblError->height() >= dialog.lblError->heightForWidth(dialog.lblError->width()));
}

// A PDF goes to the documents folder (made when missing; the home folder when it cannot be made):
// a bare name lands there, Browse... opens there, an existing file is replaced only when the user
// says so, and the user is told where the file went.
void TestDialogs::pdfLandsWhereDocumentsAre_data()
{
    QTest::addColumn<bool>("documentsBlocked"); // a file stands where the documents folder would be
    QTest::addColumn<int>("replace");           // an existing file: 0 none, 1 keep it (No), 2 replace it (Yes)
    QTest::newRow("documents folder made") << false << 0;
    QTest::newRow("home folder") << true << 0;
    QTest::newRow("existing file kept") << false << 1;
    QTest::newRow("existing file replaced") << false << 2;
}

void TestDialogs::pdfLandsWhereDocumentsAre()
{
    QFETCH(bool, documentsBlocked);
    QFETCH(int, replace);
    const QByteArray home = qgetenv("HOME");
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // Failing checks and the "kept" row leave the function early, so the environment is restored
    // by a guard that runs on every way out. Later tests in the same process would otherwise see
    // the temporary home.
    auto restore = qScopeGuard([&]() {
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", config);
    });
    // Set before the run so that the documents folder is looked up below the test folder. The
    // configuration folder moves too, because on Linux a user-dirs.dirs file in it can place the
    // documents folder elsewhere.
    qputenv("HOME", QFile::encodeName(fDir->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(fDir->filePath(QStringLiteral(".config"))));
    // A plain file of that name makes it impossible to create the folder, which forces the
    // fallback to the home folder.
    if (documentsBlocked)
        WriteTextFile(fDir->filePath(QStringLiteral("Documents")), "not a folder");
    const QString sFolder = documentsBlocked ? fDir->path() : fDir->filePath(QStringLiteral("Documents"));
    const QString sPdf = sFolder + QStringLiteral("/morning.pdf");
    // The old content is not a PDF, so the end of the test can tell an untouched file from a
    // replaced one.
    if (replace > 0) {
        QVERIFY(QDir().mkpath(sFolder));
        WriteTextFile(sPdf, "kept");
    }
    TRvProject *project = MakeProject(3);
    fSystem->SystemSetups |= ssAllowSetup;
    QString sBrowseFolder;
    QStringList asked;
    TModalScript Script;
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [&](QWidget *window) {
        Child<QRadioButton>(window, "rbFile")->click();
        // A second script, because these windows open on top of the setup window while its handler
        // is still running.
        TModalScript browse;
        browse.ThenNamed(QStringLiteral("dlgSavePdf"), [&sBrowseFolder](QWidget *files) {
            sBrowseFolder = qobject_cast<QFileDialog *>(files)->directory().path();
            // Browse is only opened to see where it starts; rejecting it leaves the name to be
            // typed below.
            qobject_cast<QDialog *>(files)->reject();
        });
        browse.ThenNamed(QStringLiteral("msgReplacePdf"), [&asked](QWidget *box) {
            asked << qobject_cast<QMessageBox *>(box)->text();
            // With No as the default button, pressing Enter by habit keeps the existing file.
            QCOMPARE(qobject_cast<QMessageBox *>(box)->defaultButton(), qobject_cast<QMessageBox *>(box)->button(QMessageBox::No));
            qobject_cast<QMessageBox *>(box)->done(QMessageBox::No);
        });
        QTest::mouseClick(Child<QPushButton>(window, "btnBrowse"), Qt::LeftButton);
        // A bare name without folder or extension: it has to end up as morning.pdf in the expected
        // folder.
        Child<QLineEdit>(window, "edtFileName")->setText(QStringLiteral("morning"));
        QTest::mouseClick(Child<QPushButton>(window, "btnOK"), Qt::LeftButton);
        // With no file in the way, the OK above has already accepted the window and no question
        // was asked.
        if (replace == 0)
            return;
        QVERIFY(window->isVisible()); // "No" keeps the dialog and the file
        if (replace == 1) {
            QTest::mouseClick(Child<QPushButton>(window, "btnCancel"), Qt::LeftButton);
            return;
        }
        // The second OK must ask again. This answer is not added to the list, so the list holds
        // one entry for both replace = 1 and replace = 2.
        TModalScript yes;
        yes.ThenNamed(QStringLiteral("msgReplacePdf"), [](QWidget *box) { qobject_cast<QMessageBox *>(box)->done(QMessageBox::Yes); });
        QTest::mouseClick(Child<QPushButton>(window, "btnOK"), Qt::LeftButton);
    });
    QString sWritten;
    // When the file is kept the user cancels, nothing is written and no message may be expected.
    if (replace != 1)
        Script.ThenNamed(QStringLiteral("msgPdfWritten"), [&sWritten](QWidget *window) {
            sWritten = qobject_cast<QMessageBox *>(window)->text();
            qobject_cast<QMessageBox *>(window)->accept();
        });
    // The result is not checked here because it depends on the row: the one that cancels runs no
    // report.
    project->ExecuteReport(QStringLiteral("Report1"));
    QCOMPARE(sBrowseFolder, sFolder);
    QCOMPARE(asked.size(), replace > 0 ? 1 : 0);
    if (replace == 1) {
        QFile kept(sPdf);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("kept"));
        return;
    }
    QCOMPARE(PdfPageCount(sPdf), 1);
    QCOMPARE(sWritten, QStringLiteral("The PDF file was written to \"%1\".").arg(sPdf));
}

// Output Options and the preview open within the screen they are shown on (the tests run on a
// 1024 x 768 one), with every button on it.
void TestDialogs::windowsFitTheScreen()
{
    TRvProject *project = MakeProject(60);
    fSystem->SystemSetups |= ssAllowSetup;
    QStringList outside;
    // Collects every misfit with its size and position instead of stopping at the first, so one
    // failure message describes them all. frameGeometry() includes the title bar and borders.
    auto check = [&outside](QWidget *window) {
        const QRect screen = window->screen()->availableGeometry();
        if (!screen.contains(window->frameGeometry()))
            outside << QStringLiteral("%1 %2x%3 at %4,%5").arg(window->objectName()).arg(window->frameGeometry().width())
                           .arg(window->frameGeometry().height()).arg(window->frameGeometry().x()).arg(window->frameGeometry().y());
        // A button's own position is relative to its parent, so it is mapped to screen coordinates
        // first. Hidden buttons are skipped.
        for (QPushButton *button : window->findChildren<QPushButton *>())
            if (button->isVisible() && !screen.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
                outside << window->objectName() + u'.' + button->objectName();
    };
    TModalScript Script;
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("RvSetupDialog"), [&check](QWidget *window) {
        check(window);
        // Preview is the destination already selected, so plain OK leads on to the preview window.
        QTest::mouseClick(Child<QPushButton>(window, "btnOK"), Qt::LeftButton);
    });
    Script.ThenNamed(QStringLiteral("RvPreviewDialog"), [&check](QWidget *window) {
        check(window);
        qobject_cast<QDialog *>(window)->accept();
    });
    QVERIFY(project->ExecuteReport(QStringLiteral("Report1")));
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));
}

// Works through the preview in a single handler, where each step starts from the page and zoom the
// previous one left. Reordering steps changes the expected values.
void TestDialogs::previewNavigatesZoomsAndOffersPrinting()
{
    TRvProject *project = MakeProject(70);
    // Clears just this flag, so the preview opens without a status window before it.
    fSystem->SystemOptions &= ~TSystemOptions(soShowStatus);
    QStringList pages;
    int iWidthAt100 = 0;
    int iWidthAt50 = 0;
    bool bPrintDialogShown = false;
    bool bPageHasInk = false;
    TModalScript Script;
    LeaveStatusWindowAlone(Script);
    Script.ThenNamed(QStringLiteral("RvPreviewDialog"), [&](QWidget *window) {
        auto *preview = qobject_cast<TRvPreviewDialog *>(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("Packing List Preview"));
        auto *lblPage = Child<QLabel>(window, "lblPage");
        pages << lblPage->text();
        // It opens with the page as wide as the window, and "Fit page" shows all of it.
        auto *imgPage = Child<QLabel>(window, "imgPage");
        const QSize viewport = Child<QScrollArea>(window, "scrPage")->viewport()->size();
        QCOMPARE(preview->ZoomMode(), TRvPreviewDialog::zmFitWidth);
        // The page may not be wider than the visible area but has to fill more than nine tenths of
        // it, which leaves room for a margin.
        QVERIFY2(imgPage->pixmap().width() <= viewport.width() && imgPage->pixmap().width() > viewport.width() * 9 / 10,
                 qPrintable(QStringLiteral("%1 in %2").arg(imgPage->pixmap().width()).arg(viewport.width())));
        QTest::mouseClick(Child<QPushButton>(window, "btnFitPage"), Qt::LeftButton);
        QVERIFY(imgPage->pixmap().height() <= viewport.height() && imgPage->pixmap().width() <= viewport.width());
        QVERIFY(imgPage->pixmap().height() > viewport.height() * 9 / 10);
        // Page Down, End, Page Up and Home page through the report.
        for (const auto &[iKey, sExpected] : {std::pair{Qt::Key_PageDown, "Page 2 of 3"}, std::pair{Qt::Key_End, "Page 3 of 3"},
                                             std::pair{Qt::Key_PageUp, "Page 2 of 3"}, std::pair{Qt::Key_Home, "Page 1 of 3"}}) {
            QTest::keyClick(Child<QScrollArea>(window, "scrPage"), iKey);
            QCOMPARE(lblPage->text(), QString::fromLatin1(sExpected));
        }
        // Zoom steps: from 100 % one step up and two down.
        Child<QSpinBox>(window, "spnZoom")->setValue(100);
        // Entering a zoom value ends the fit mode, so later widths depend on the percentage and
        // not on the window size.
        QCOMPARE(preview->ZoomMode(), TRvPreviewDialog::zmFixed);
        QTest::mouseClick(Child<QPushButton>(window, "btnZoomIn"), Qt::LeftButton);
        QCOMPARE(preview->Zoom(), 125);
        QTest::mouseClick(Child<QPushButton>(window, "btnZoomOut"), Qt::LeftButton);
        QTest::mouseClick(Child<QPushButton>(window, "btnZoomOut"), Qt::LeftButton);
        // 100 goes up to 125, then down to 100 and 75.
        QCOMPARE(preview->Zoom(), 75);
        // 210 mm at 96 dpi is 793.7 pixels; three quarters of that is 595.3, rounded up to 596.
        QCOMPARE(imgPage->pixmap().width(), qCeil(210 * 96 / 25.4 * 0.75));
        // The keys step the zoom as the buttons do: + (also Ctrl++ and the unshifted =) and -.
        QTest::keyClick(Child<QScrollArea>(window, "scrPage"), Qt::Key_Plus);
        QCOMPARE(preview->Zoom(), 100);
        QTest::keyClick(Child<QScrollArea>(window, "scrPage"), Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(preview->Zoom(), 125);
        QTest::keyClick(Child<QScrollArea>(window, "scrPage"), Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(Child<QScrollArea>(window, "scrPage"), Qt::Key_Minus);
        // From 75 the two plus keys gave 100 and 125, and the two minus keys lead back to 75.
        QCOMPARE(preview->Zoom(), 75);
        Child<QSpinBox>(window, "spnZoom")->setValue(100);
        // The Home key above left the preview on page 1, so there is no page to go back to.
        QVERIFY(!Child<QPushButton>(window, "btnPrevPage")->isEnabled());
        QTest::mouseClick(Child<QPushButton>(window, "btnNextPage"), Qt::LeftButton);
        pages << lblPage->text();
        QTest::mouseClick(Child<QPushButton>(window, "btnLastPage"), Qt::LeftButton);
        pages << lblPage->text();
        QVERIFY(!Child<QPushButton>(window, "btnNextPage")->isEnabled());
        QTest::mouseClick(Child<QPushButton>(window, "btnFirstPage"), Qt::LeftButton);
        pages << lblPage->text();
        // Read after paging with the buttons, so it also shows that changing the page keeps the
        // zoom at 100 %.
        iWidthAt100 = Child<QLabel>(window, "imgPage")->pixmap().width();
        Child<QSpinBox>(window, "spnZoom")->setValue(50);
        iWidthAt50 = Child<QLabel>(window, "imgPage")->pixmap().width();
        const QImage image = preview->PageImage();
        // Looks for one dark pixel as proof that the page is not blank. Every second row is enough
        // for text, and both loops end at the first hit.
        for (int y = 0; y < image.height() && !bPageHasInk; y += 2)
            for (int x = 0; x < image.width() && !bPageHasInk; ++x)
                bPageHasInk = qGray(image.pixel(x, y)) < 128;
        // Opens the print dialog, which the handler queued below rejects. The preview must still
        // be open afterwards.
        QTest::mouseClick(Child<QPushButton>(window, "btnPrint"), Qt::LeftButton);
        QVERIFY(window->isVisible());
        QTest::mouseClick(Child<QPushButton>(window, "btnClose"), Qt::LeftButton);
    });
    Script.ThenNamed(QStringLiteral("dlgPrint"), [&bPrintDialogShown](QWidget *printDialog) {
        bPrintDialogShown = true;
        qobject_cast<QDialog *>(printDialog)->reject();
    });
    QVERIFY(project->ExecuteReport(QStringLiteral("Report1")));
    QCOMPARE(pages, (QStringList{QStringLiteral("Page 1 of 3"), QStringLiteral("Page 2 of 3"), QStringLiteral("Page 3 of 3"),
                                 QStringLiteral("Page 1 of 3")}));
    QCOMPARE(iWidthAt100, 794); // 210 mm at 96 dpi
    // Half of 793.7 is 396.9, so 397 is expected, with one pixel allowed for rounding.
    QVERIFY(qAbs(iWidthAt50 - 397) <= 1);
    QVERIFY(bPageHasInk);
    QVERIFY(bPrintDialogShown);
}

// Where a job went, in the words the preview's status line, the message after Output Options and
// a batch run's line use.
void TestDialogs::outputNoteNamesTheQueue()
{
    // Called on the class without a run; the name is a queue for the printer and a path for a
    // file.
    QCOMPARE(TRvSystem::OutputNote(rdPrinter, QStringLiteral("Packing")), QStringLiteral("Sent to the print queue \"Packing\""));
    QCOMPARE(TRvSystem::OutputNote(rdFile, QStringLiteral("/tmp/lists.pdf")), QStringLiteral("Written to \"/tmp/lists.pdf\""));
}

// Cancels from inside the run: the row hook clicks the button in the status window while rows are
// still being read.
void TestDialogs::statusWindowCancelStopsTheRun()
{
    TRvProject *project = MakeProject(3000);
    fSystem->DefaultDest = rdFile;
    fSystem->OutputFileName = fDir->filePath(QStringLiteral("cancelled.pdf"));
    int iLastRow = 0;
    fItems->BeforeRow = [&iLastRow](int iRow) {
        iLastRow = iRow;
        // The status window is the active modal window at this point, as no setup window was
        // requested.
        if (iRow == 300)
            QTest::mouseClick(Child<QPushButton>(QApplication::activeModalWidget(), "btnCancel"), Qt::LeftButton);
    };
    QVERIFY(!project->ExecuteReport(QStringLiteral("Report1")));
    QVERIFY(iLastRow < 600); // stopped at the next progress report, not at the end
    // A cancelled run must leave no partial file behind, and the status window must be gone as
    // well.
    QVERIFY(!QFile::exists(fSystem->OutputFileName));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

// Needs an existing QApplication, since the tests create widgets. The result is that of qExec(): 0
// when all tests passed.
int RunDialogTests(int argc, char **argv)
{
    TestDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogs.moc"

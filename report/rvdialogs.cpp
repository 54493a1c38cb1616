/*
 * Asks the user where a report should go, and shows progress while it is made. The setup dialog
 * offers the destinations its settings allow, keeps the dependent controls in step through
 * UpdateControls, and on OK accepts a PDF name only once it is complete, writable and confirmed
 * for replacing. The status dialog runs the caller's work on the GUI thread inside its own modal
 * loop. The work calls back with page numbers, which is also how a click on Cancel gets through
 * and how the work learns of it.
 */
#include "report/rvdialogs.h"

#include "report/rvpaper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Gives the widget an object name, by which findChild and style sheets can reach it, and hands it
// back so that creation and naming fit in one expression.
template <class T> T *Named(T *widget, const char *sName)
{
    widget->setObjectName(QString::fromLatin1(sName));
    return widget;
}

// A PDF name typed without an extension gets ".pdf", so that the file opens as what it is.
QString WithPdfExtension(const QString &sFile)
{
    // Any suffix counts as an extension: "invoice" becomes "invoice.pdf", while "invoice.txt" and
    // "sales.v2" stay as typed. An empty name stays empty, so callers can still tell that nothing
    // was entered.
    if (sFile.isEmpty() || !QFileInfo(sFile).suffix().isEmpty())
        return sFile;
    return sFile + QStringLiteral(".pdf");
}

// Why the file cannot be written, or empty when it can. An existing file is left untouched and a
// file made for the test is removed again.
QString WriteProblem(const QString &sFile)
{
    // The folder is checked first, as opening a file in a missing folder would give only a general
    // system message.
    const QFileInfo info(sFile);
    if (!info.absoluteDir().exists())
        return QCoreApplication::translate("TRvSetupDialog", "The folder \"%1\" does not exist.")
            .arg(QDir::toNativeSeparators(info.absolutePath()));
    if (info.isDir())
        return QCoreApplication::translate("TRvSetupDialog", "\"%1\" is a folder, not a file.").arg(QDir::toNativeSeparators(sFile));
    QFile file(sFile);
    // Must be read before the open, which creates a missing file. Append leaves the content of an
    // existing one alone, where plain WriteOnly would empty it.
    const bool bExisted = file.exists();
    if (!file.open(QIODevice::Append))
        return QCoreApplication::translate("TRvSetupDialog", "\"%1\" cannot be written: %2.")
            .arg(QDir::toNativeSeparators(sFile), file.errorString());
    file.close();
    // Without this removal ConfirmReplace, which runs next, would find the test file and ask about
    // replacing a document that never existed.
    if (!bExisted)
        file.remove();
    return {};
}

} // namespace

// Creates the documents folder when it is missing and falls back to the home folder when there is
// none or it cannot be made.
QString PdfOutputFolder()
{
    QString sDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!sDocuments.isEmpty() && QDir().mkpath(sDocuments))
        return sDocuments;
    return QDir::homePath();
}

TRvSetupDialog::TRvSetupDialog(const TRvSystemSettings &system, QWidget *parent)
    : QDialog(parent), fCopiesAllowed(system.SystemSetups.testFlag(ssAllowCopies)),
      fPrinterChoiceAllowed(system.SystemSetups.testFlag(ssAllowPrinterSetup))
{
    setObjectName(QStringLiteral("RvSetupDialog"));
    setWindowTitle(system.TitleSetup);
    setModal(true);

    rbPrinter = Named(new QRadioButton(tr("&Printer"), this), "rbPrinter");
    rbPreview = Named(new QRadioButton(tr("Pre&view"), this), "rbPreview");
    rbFile = Named(new QRadioButton(tr("PDF &file"), this), "rbFile");
    cboPrinter = Named(new QComboBox(this), "cboPrinter");
    spnCopies = Named(new QSpinBox(this), "spnCopies");
    edtFileName = Named(new QLineEdit(this), "edtFileName");
    btnBrowse = Named(new QPushButton(tr("&Browse..."), this), "btnBrowse");
    lblError = Named(new QLabel(this), "lblError");
    lblPaper = Named(new QLabel(this), "lblPaper");
    btnOK = Named(new QPushButton(tr("OK"), this), "btnOK");
    btnCancel = Named(new QPushButton(tr("Cancel"), this), "btnCancel");
    chkLeadingPart = Named(new QCheckBox(system.LeadingPartCaption, this), "chkLeadingPart");
    chkLeadingPart->setChecked(system.LeadingPart);
    chkLeadingPart->setVisible(!system.LeadingPartCaption.isEmpty());

    const QStringList printers = QPrinterInfo::availablePrinterNames();
    cboPrinter->addItems(printers);
    // The printer from the settings wins over the system's default. A name that is not installed
    // is not found, and the list then stays on its first entry.
    const int iCurrent = cboPrinter->findText(system.SystemPrinter.PrinterName.isEmpty()
                                                  ? QPrinterInfo::defaultPrinterName()
                                                  : system.SystemPrinter.PrinterName);
    if (iCurrent >= 0)
        cboPrinter->setCurrentIndex(iCurrent);
    spnCopies->setRange(1, kMaxCopies);
    spnCopies->setValue(qBound(1, system.SystemPrinter.Copies, kMaxCopies));
    edtFileName->setText(QDir::toNativeSeparators(system.OutputFileName));
    edtFileName->setPlaceholderText(tr("File name of the PDF document"));
    edtFileName->setMinimumWidth(edtFileName->fontMetrics().horizontalAdvance(QString(48, u'x')));
    lblError->setStyleSheet(QStringLiteral("color: #b00020"));
    lblError->setWordWrap(true);
    lblError->setVisible(false);
    // The three destinations must be enabled or disabled before SelectDefault runs, as it picks
    // among the enabled ones.
    rbPrinter->setEnabled(system.SystemSetups.testFlag(ssAllowDestPrinter) && !printers.isEmpty());
    if (printers.isEmpty())
        rbPrinter->setText(tr("&Printer (no printer is installed)"));
    rbPreview->setEnabled(system.SystemSetups.testFlag(ssAllowDestPreview));
    rbFile->setEnabled(system.SystemSetups.testFlag(ssAllowDestFile));
    SelectDefault(system);

    auto *grpPrinter = new QFormLayout;
    grpPrinter->addRow(tr("Printer:"), cboPrinter);
    grpPrinter->addRow(tr("Copies:"), spnCopies);
    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(edtFileName, 1);
    fileRow->addWidget(btnBrowse);
    auto *grpDestination = Named(new QGroupBox(tr("Send the report to"), this), "grpDestination");
    auto *destinationLayout = new QVBoxLayout(grpDestination);
    destinationLayout->addWidget(rbPrinter);
    destinationLayout->addLayout(grpPrinter);
    destinationLayout->addWidget(rbPreview);
    destinationLayout->addWidget(rbFile);
    destinationLayout->addLayout(fileRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(grpDestination);
    auto *paperRow = new QFormLayout;
    paperRow->addRow(tr("Paper:"), lblPaper);
    layout->addLayout(paperRow);
    layout->addWidget(chkLeadingPart);
    layout->addWidget(lblError);
    layout->addLayout(buttons);
    btnOK->setDefault(true);
    // Fixes the width while the error label is hidden, so a long message wraps and makes the
    // dialog taller instead of wider.
    setMinimumWidth(sizeHint().width());

    connect(btnOK, &QPushButton::clicked, this, &TRvSetupDialog::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnBrowse, &QPushButton::clicked, this, &TRvSetupDialog::btnBrowseClick);
    connect(edtFileName, &QLineEdit::textChanged, this, &TRvSetupDialog::ClearError);
    // Switching from one button to another fires toggled for both. UpdateControls reads the whole
    // state afresh each time, so running twice does no harm.
    for (QRadioButton *button : {rbPrinter, rbPreview, rbFile})
        connect(button, &QRadioButton::toggled, this, &TRvSetupDialog::UpdateControls);
    connect(cboPrinter, &QComboBox::currentTextChanged, this, &TRvSetupDialog::UpdatePaper);
    // The default was chosen before the signals were connected, so the first update has to be
    // called by hand.
    UpdateControls();
}

// Until this is called there is no report page, and the paper line can name only a printer's own
// paper.
void TRvSetupDialog::SetReportPage(const QPageLayout &page)
{
    fReportPage = page;
    UpdatePaper();
}

// A printer takes its own paper (the report's page reduced to fit); a PDF file and the preview
// keep the report's page.
void TRvSetupDialog::UpdatePaper()
{
    // Without a valid report page an invalid size is passed on as the page; the A4 layout only
    // fills the variable, as each use of it is guarded by the same check.
    const QPageSize page = fReportPage.isValid() ? fReportPage.pageSize() : QPageSize();
    const QPageLayout layout = fReportPage.isValid() ? fReportPage : QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    if (Destination() != rdPrinter) {
        lblPaper->setText(fReportPage.isValid() ? PaperDescription(page, layout) : QString());
        return;
    }
    // Depends on the chosen printer, hence the connection to the printer list. An invalid paper
    // leaves the line empty.
    const QPageSize paper = PrinterPaper(PrinterName(), page);
    lblPaper->setText(!paper.isValid() ? QString() : fReportPage.isValid() ? PaperDescription(paper, layout)
                                                                           : paper.name());
}

void TRvSetupDialog::SelectDefault(const TRvSystemSettings &system)
{
    QRadioButton *preferred = system.DefaultDest == rdPrinter ? rbPrinter
                              : system.DefaultDest == rdFile  ? rbFile
                                                              : rbPreview;
    // The preferred button comes first, then the others as fallbacks; meeting it twice changes
    // nothing. If the printer is preferred but none is installed, an allowed preview is taken.
    // With all three disabled nothing is checked, and UpdateControls keeps OK disabled.
    for (QRadioButton *button : {preferred, rbPreview, rbFile, rbPrinter})
        if (button->isEnabled()) {
            button->setChecked(true);
            return;
        }
}

TReportDest TRvSetupDialog::Destination() const
{
    if (rbPrinter->isChecked())
        return rdPrinter;
    if (rbFile->isChecked())
        return rdFile;
    // Also the answer when no button is checked, which cannot be confirmed because OK is disabled
    // then.
    return rdPreview;
}

QString TRvSetupDialog::PrinterName() const { return cboPrinter->currentText(); }
// Returns the number in the box even for another destination, so Destination has to be looked at
// first.
int TRvSetupDialog::Copies() const { return spnCopies->value(); }
// The one place where the typed text becomes a path; the checks, the replace question and the
// caller all see the same form. Typing "invoice" gives "invoice.pdf" in the folder of
// PdfOutputFolder. A full path passes through unchanged apart from tidying and a missing
// extension.
QString TRvSetupDialog::FileName() const
{
    const QString sTyped = QDir::fromNativeSeparators(edtFileName->text().trimmed());
    if (sTyped.isEmpty())
        return {};
    // A bare name goes where the documents are, not into whatever folder the program was started in.
    const QString sFile = QFileInfo(sTyped).isRelative() ? QDir(PdfOutputFolder()).filePath(sTyped) : sTyped;
    return WithPdfExtension(QDir::cleanPath(sFile));
}

bool TRvSetupDialog::ConfirmReplace(const QString &sFile)
{
    // The save dialog's confirmation holds for exactly that path: once the name is edited to
    // another existing file, the question is asked again.
    if (!QFileInfo(sFile).isFile() || sFile == fReplaceConfirmed)
        return true;
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    tr("\"%1\" already exists. Do you want to replace it?").arg(QDir::toNativeSeparators(sFile)),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("msgReplacePdf"));
    box.setDefaultButton(QMessageBox::No);
    // Closing the box without an answer counts as No.
    return box.exec() == QMessageBox::Yes;
}
// Hidden, the box keeps the state the program gave it.
bool TRvSetupDialog::LeadingPart() const { return chkLeadingPart->isChecked(); }

void TRvSetupDialog::ShowError(const QString &sMessage)
{
    lblError->setText(sMessage);
    lblError->setVisible(true);
    // The label was hidden until now, so the dialog has to grow to make room for it.
    adjustSize();
}

void TRvSetupDialog::ClearError()
{
    lblError->clear();
    lblError->setVisible(false);
}

// Disabling a control keeps its value, so going to another destination and back loses nothing. An
// error shown for the earlier choice no longer applies and is cleared.
void TRvSetupDialog::UpdateControls()
{
    cboPrinter->setEnabled(rbPrinter->isChecked() && fPrinterChoiceAllowed);
    spnCopies->setEnabled(rbPrinter->isChecked() && fCopiesAllowed);
    edtFileName->setEnabled(rbFile->isChecked());
    btnBrowse->setEnabled(rbFile->isChecked());
    btnOK->setEnabled(rbPrinter->isChecked() || rbPreview->isChecked() || rbFile->isChecked());
    UpdatePaper();
    ClearError();
}

// Checks run from cheap to intrusive: a name is there, it can be written, the user agrees to
// replace it. Each refusal leaves the dialog open, and the file checks put the focus back on the
// name.
void TRvSetupDialog::btnOKClick()
{
    if (Destination() == rdFile && FileName().isEmpty()) {
        ShowError(tr("Enter the name of the PDF file to write."));
        edtFileName->setFocus();
        return;
    }
    if (Destination() == rdFile) {
        const QString sProblem = WriteProblem(FileName());
        if (!sProblem.isEmpty()) {
            ShowError(sProblem);
            edtFileName->setFocus();
            return;
        }
        if (!ConfirmReplace(FileName())) {
            edtFileName->setFocus();
            return;
        }
        // Shows the full path that will be used. FileName gives the same result when it reads this
        // text again, so the caller gets the path that was checked.
        edtFileName->setText(QDir::toNativeSeparators(FileName()));
    }
    if (Destination() == rdPrinter && PrinterName().isEmpty()) {
        ShowError(tr("Choose a printer."));
        return;
    }
    accept();
}

void TRvSetupDialog::btnBrowseClick()
{
    // Starts at the name typed so far, or in the default folder when there is none.
    const QString sStart = FileName().isEmpty() ? PdfOutputFolder() : FileName();
    QFileDialog dialog(this, tr("Save the report as PDF"), sStart, tr("PDF documents (*.pdf)"));
    dialog.setObjectName(QStringLiteral("dlgSavePdf"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
        edtFileName->setText(QDir::toNativeSeparators(WithPdfExtension(dialog.selectedFiles().constFirst())));
        // Has to follow setText, because FileName reads the edit box; the stored path then has the
        // form ConfirmReplace compares with.
        fReplaceConfirmed = FileName(); // the save dialog asked before replacing it
    }
}

TRvStatusDialog::TRvStatusDialog(const QString &sTitle, const QString &sFormat, QWidget *parent)
    : QDialog(parent), fFormat(sFormat)
{
    setObjectName(QStringLiteral("RvStatusDialog"));
    setWindowTitle(sTitle);
    setModal(true);
    lblStatus = Named(new QLabel(this), "lblStatus");
    lblStatus->setMinimumWidth(260);
    btnCancel = Named(new QPushButton(tr("Cancel"), this), "btnCancel");
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblStatus);
    layout->addWidget(btnCancel, 0, Qt::AlignRight);
    connect(btnCancel, &QPushButton::clicked, this, &TRvStatusDialog::reject);
    ReportPage(1);
}

// The flags are reset so that one dialog can run several jobs in turn. True means the work
// returned true and nobody cancelled.
bool TRvStatusDialog::Run(const std::function<bool(const TRvProgress &)> &work)
{
    fWork = work;
    fStarted = false;
    fCancelled = false;
    fError = nullptr;
    const int iResult = exec();
    // The work runs inside an event handler, and exceptions must not pass through Qt's event loop.
    // The timer callback stores one and it is thrown again here, after the loop has ended; it
    // takes precedence over a cancel.
    if (fError)
        std::rethrow_exception(fError);
    return iResult == QDialog::Accepted && !fCancelled;
}

void TRvStatusDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be shown again, after being hidden for instance, and the work must not start a
    // second time.
    if (fStarted)
        return;
    fStarted = true;
    // The work starts once the window is up, inside the dialog's own modal loop.
    QTimer::singleShot(0, this, [this]() {
        bool bDone = false;
        try {
            bDone = fWork([this](int iPage) { return ReportPage(iPage); });
        } catch (...) {
            fError = std::current_exception();
        }
        // Ends the exec call in Run. After an exception bDone is still false, so the dialog closes
        // as rejected.
        done(bDone && !fCancelled ? QDialog::Accepted : QDialog::Rejected);
    });
}

bool TRvStatusDialog::ReportPage(int iPage)
{
    // Works on a copy, so fFormat keeps its "%p" for the next page.
    QString sText = fFormat;
    lblStatus->setText(sText.replace(QStringLiteral("%p"), QString::number(iPage)));
    // The work holds the GUI thread, so this is where the label is repainted and a click on Cancel
    // is delivered. The return value is read afterwards, so such a click stops the work at this
    // very page. Work that seldom reports is slow to cancel.
    if (fStarted)
        QCoreApplication::processEvents();
    return !fCancelled;
}

// Closing the window or pressing Escape asks the work to stop; the window closes when it has.
void TRvStatusDialog::reject()
{
    // Makes the next ReportPage return false, and turns the result into a rejection even if the
    // work still finishes.
    fCancelled = true;
    btnCancel->setEnabled(false);
    lblStatus->setText(tr("Cancelling..."));
    // While the work runs the dialog must stay open, as the callback still uses it; the timer
    // callback closes it at the end. Before the start there is nothing to wait for.
    if (!fStarted)
        QDialog::reject();
}

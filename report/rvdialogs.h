#pragma once

#include "report/rvrenderer.h"
#include "report/rvsettings.h"

#include <QDialog>
#include <QPageLayout>
#include <exception>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The folder PDF files go to unless a path says otherwise: the user's documents folder, made when
// it is missing, or the home folder when it cannot be made.
QString PdfOutputFolder();

// "Output Options": where the report goes (printer with copies, preview, or a PDF file).
class TRvSetupDialog : public QDialog {
    Q_OBJECT
public:
    TRvSetupDialog(const TRvSystemSettings &system, QWidget *parent = nullptr);

    TReportDest Destination() const;
    QString PrinterName() const;
    int Copies() const;
    // The PDF file as typed, with ".pdf" added when it has no extension; a relative name is in PdfOutputFolder().
    QString FileName() const;
    bool LeadingPart() const;
    // The report's page (size and orientation), so that the dialog can say which paper the job
    // will use; without it the paper of the printer alone is shown.
    void SetReportPage(const QPageLayout &page);

    QRadioButton *rbPrinter;
    QRadioButton *rbPreview;
    QRadioButton *rbFile;
    QComboBox *cboPrinter;
    QSpinBox *spnCopies;
    QLineEdit *edtFileName;
    QLabel *lblPaper;          // the paper the job will use
    QCheckBox *chkLeadingPart; // shown only when the settings give it a caption
    QPushButton *btnBrowse;
    QLabel *lblError;
    QPushButton *btnOK;
    QPushButton *btnCancel;

private:
    void btnOKClick();
    void btnBrowseClick();
    void UpdateControls();
    void UpdatePaper();
    void ShowError(const QString &sMessage);
    void ClearError();
    void SelectDefault(const TRvSystemSettings &system);
    bool ConfirmReplace(const QString &sFile);
    bool fCopiesAllowed;
    bool fPrinterChoiceAllowed;
    QString fReplaceConfirmed; // a file the save dialog already asked about
    QPageLayout fReportPage;
};

// The status window: shows "Generating page N" (or the format it is given) while work runs inside
// its own modal loop; Cancel stops the work at its next progress report.
class TRvStatusDialog : public QDialog {
    Q_OBJECT
public:
    TRvStatusDialog(const QString &sTitle, const QString &sFormat, QWidget *parent = nullptr);

    // Runs the work, which reports pages through the progress callback it is given. Returns false
    // when the user cancelled or the work answered false; rethrows the work's exception.
    bool Run(const std::function<bool(const TRvProgress &)> &work);
    bool ReportPage(int iPage);

    QLabel *lblStatus;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    QString fFormat;
    std::function<bool(const TRvProgress &)> fWork;
    std::exception_ptr fError;
    bool fStarted = false;
    bool fCancelled = false;
};

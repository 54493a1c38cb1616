#pragma once

#include "report/rvbatch.h"
#include "report/rvrenderer.h"
#include "report/rvsettings.h"

#include <QFlags>
#include <QObject>
#include <QPageSize>
#include <QString>

class QPrinter;
class QWidget;

// The engine's output settings and the road from a prepared report to the user: the output
// options dialog (when allowed), the status window, then the preview, a printer or a PDF file.
class TRvSystem : public QObject, public TRvSystemSettings {
    Q_OBJECT
public:
    explicit TRvSystem(QObject *owner = nullptr);

    QPageLayout::Orientation PageOrientation() const;
    QString TitleFor(const QString &sReportName) const;

    // Runs a report to its destination. Returns false when the user cancelled (setup dialog or
    // status window); throws ERvReportError when the output cannot be made.
    bool Execute(TRvReportRenderer &renderer);
    // Runs a batch as one job: one setup dialog, one preview, one print job or one PDF file. Parts
    // that fail are left out and listed in the batch's Failures(); the caller reports them.
    bool Execute(TRvReportBatch &batch);

    // Prints every page on a printer that is already chosen (used by the preview's print button
    // and by the printer destination).
    bool PrintTo(TRvReportRenderer &renderer, QPrinter &printer, QWidget *statusParent = nullptr);
    bool PrintTo(TRvReportBatch &batch, QPrinter &printer, QWidget *statusParent = nullptr);
    // Prints pages iFirstPage to iLastPage (0-based, through the whole batch; -1: to the end) on
    // this paper (invalid: the queue's default paper).
    bool PrintPages(TRvReportBatch &batch, QPrinter &printer, int iFirstPage, int iLastPage, QWidget *statusParent = nullptr,
                    const QPageSize &paper = QPageSize());
    // Asks for a printer with the system's print dialog, then prints what it chose: every page, a
    // range, or the page shown (iCurrentPage, 0-based; -1: none). False when cancelled.
    bool PrintWithDialog(TRvReportBatch &batch, QWidget *parent, int iCurrentPage = -1);

    // Why a print queue (empty: the default one) cannot be printed to; empty when it can.
    static QString PrinterProblem(const QString &sPrinterName);

    // After pages went to a printer (its name) or into a PDF file (its path).
    std::function<void(TReportDest dest, const QString &sTarget)> OnOutputDone;
    // Where the last job went, in words ("Sent to the print queue \"Packing\""); empty before any.
    QString LastOutputNote() const { return fLastOutputNote; }
    static QString OutputNote(TReportDest dest, const QString &sTarget);

private:
    bool OutputDone(TReportDest dest, const QString &sTarget);
    bool RunWithStatus(const QString &sFormat, QWidget *parent, const std::function<bool(const TRvProgress &)> &work);
    QString fLastOutputNote;
};

#pragma once

#include "report/rvbatch.h"
#include "report/rvrenderer.h"

#include <QFlags>
#include <QObject>
#include <QString>

class QPrinter;
class QWidget;

enum TReportDest { rdPreview, rdPrinter, rdFile };
enum TOrientation { poPortrait, poLandScape };

enum TSystemSetup {
    ssAllowSetup = 0x01,        // show the output options dialog before any output
    ssAllowCopies = 0x02,
    ssAllowDestPreview = 0x04,
    ssAllowDestPrinter = 0x08,
    ssAllowDestFile = 0x10,
    ssAllowPrinterSetup = 0x20, // choosing the printer
};
Q_DECLARE_FLAGS(TSystemSetups, TSystemSetup)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSystemSetups)

enum TSystemOption {
    soShowStatus = 0x01,             // the status window while pages are made
    soAllowPrintFromPreview = 0x02,
};
Q_DECLARE_FLAGS(TSystemOptions, TSystemOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TSystemOptions)

struct TRvSystemFiler {
    QString StatusFormat = QStringLiteral("Generating page %p");
};

struct TRvSystemPreview {
    int ZoomFactor = 100; // percent
};

struct TRvSystemPrinter {
    TOrientation Orientation = poPortrait;
    int ScaleX = 100; // percent, applied to printed pages
    int ScaleY = 100;
    QString StatusFormat = QStringLiteral("Printing page %p");
    QString Title;            // the print job's name
    double UnitsFactor = 1;   // kept for templates written for other units; layouts are in millimetres
    int Copies = 1;
    QString PrinterName;      // empty: the system's default printer
};

// The engine's output settings and the road from a prepared report to the user: the output
// options dialog (when allowed), the status window, then the preview, a printer or a PDF file.
class TRvSystem : public QObject {
    Q_OBJECT
public:
    explicit TRvSystem(QObject *owner = nullptr);

    QString TitleSetup = QStringLiteral("Output Options");
    QString TitleStatus = QStringLiteral("Report Status");
    QString TitlePreview = QStringLiteral("Report Preview");
    TRvSystemFiler SystemFiler;
    TRvSystemPreview SystemPreview;
    TRvSystemPrinter SystemPrinter;
    TReportDest DefaultDest = rdPreview;
    TSystemSetups SystemSetups = TSystemSetups(ssAllowCopies | ssAllowDestPreview | ssAllowDestPrinter |
                                               ssAllowDestFile | ssAllowPrinterSetup);
    TSystemOptions SystemOptions = TSystemOptions(soShowStatus | soAllowPrintFromPreview);
    QString OutputFileName; // the PDF file of rdFile; the setup dialog offers it
    // The title of the document (PDF title, print job name); empty: SystemPrinter.Title, or else
    // the report's name.
    QString DocumentTitle;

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
    // Asks for a printer with the system's print dialog, then prints. False when cancelled.
    bool PrintWithDialog(TRvReportBatch &batch, QWidget *parent);

private:
    bool RunWithStatus(const QString &sFormat, QWidget *parent, const std::function<bool(const TRvProgress &)> &work);
};

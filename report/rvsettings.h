#pragma once

#include <QFlags>
#include <QString>

// What the report engine's output settings are made of; the output windows read them without
// depending on the engine that drives them.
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

// The most copies one job may ask for, wherever it is asked (the setup dialog, a command line).
inline constexpr int kMaxCopies = 999;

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

// The output settings of a TRvSystem, as the output options and preview windows read them.
struct TRvSystemSettings {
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
    // A part the program may print ahead of the report (a summary of the runs, say): with a
    // caption, Output Options offers it as a check box that starts as LeadingPart and sets it.
    QString LeadingPartCaption;
    bool LeadingPart = false;
    // A line the preview shows below the page (what was left out of the report, say); empty: none.
    QString PreviewNote;
};

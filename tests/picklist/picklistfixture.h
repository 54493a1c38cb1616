#pragma once

#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// The POS database flavours Slipwise tells apart by their tables.
enum class TFlavour { RMSSO, POSV3, WEJRMH };

struct TFixtureOptions {
    TFlavour Flavour = TFlavour::RMSSO;
    bool MarketPlaceColumn = true;
    bool SettingsTable = true;
    QList<QPair<QString, QString>> Settings; // trevalise_vynsettings rows
    int LongOrderLines = 0; // > 0: order 103 ("Order #100202", Long Order Ltd) with this many lines
    QStringList ExtraStatements; // run last, for orders and items of a test's own
};

// A private folder with an RMS database (SQLite), registry hives, a home folder and template
// folders for one test.
class TPicklistFixture {
public:
    TPicklistFixture();

    bool IsValid() const { return fDir.isValid(); }
    QString Path(const QString &sRelative) const;

    // Order 101: "Order #100200" for Jane Customer, three lines (a known item x3, a known item
    // x1.5, an unknown item x2); order 102 has a two-character marketplace number.
    QString CreateDatabase(const TFixtureOptions &options);
    // HKEY_CURRENT_USER\Software\Trevalise Limited\Qel Sync "Database" = the connection string.
    void WriteUserHive(const QString &sConnectionString) const;
    // AppDirs folders (created) and, when iDebugLevel > 0, the CSF10 debug level.
    void WriteMachineHive(int iDebugLevel = 0) const;
    QString RmsFolder() const { return Path(QStringLiteral("rms-plugins")); }
    QString Pos4Folder() const { return Path(QStringLiteral("pos4-plugins")); }
    // A small template that prints a marker line, the store name and the item codes.
    void WriteMarkerTemplate(const QString &sFile, const QString &sMarker) const;
    QString LogPath() const { return Path(QStringLiteral("home/Desktop/VYN_Debug.log")); }

    // Sets the environment of this process (for in-process tests) or returns it (for Slipwise runs).
    void ApplyToThisProcess() const;
    QProcessEnvironment Environment() const;

private:
    void WriteHive(const QString &sRelative, const QString &sBody) const;

    QTemporaryDir fDir;
};

struct TSlipwiseRun {
    int ExitCode = -1;
    QString StdErr;
    QString PdfText; // empty when no PDF was written
};

// Runs build/bin/Slipwise with the arguments and returns its exit code, error output and the text
// of the PDF it wrote (when the arguments name one with -pdf=).
TSlipwiseRun RunSlipwise(const TPicklistFixture &fixture, const QStringList &arguments, const QString &sPdf = {});
// The text of a PDF as pdftotext lays it out: every page, or only page iPage (1-based).
QString PdfToText(const QString &sPdf, int iPage = 0);
int PdfPageCount(const QString &sPdf); // -1 when unreadable
QString PdfTitle(const QString &sPdf);

// The words of each page of a PDF with their boxes in points, from the page's top-left corner, as
// the page is shown (pdftotext -bbox); Size is the shown page's size in points.
struct TPdfPage {
    QSizeF Size;
    QList<QPair<QString, QRectF>> Words;
};
using TPdfPages = QList<TPdfPage>;
TPdfPages PdfWords(const QString &sPdf);

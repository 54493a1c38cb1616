// Renders a packing list of N order lines to PDF through the report engine with the shipped
// template, and prints wall time, page count and peak resident memory. Without arguments it runs
// 10,000 and 20,000 lines, each in a fresh process so that peak memory is per size.
//   bench_report [--lines N] [--out FILE.pdf]

#include "report/rvproject.h"
#include "report/rvrenderer.h"
#include "report/rvsystem.h"

#include <QApplication>
#include <QElapsedTimer>
#include "bench/peakmemory.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <sys/resource.h>

namespace {

// Process CPU time: the machine may be shared, and wall time then says little about the engine.
double CpuSeconds()
{
    // User and system time are added together, so kernel work such as writing the PDF counts too.
    // For example, 1 s 500,000 us of user time and 250,000 us of system time give 1.75.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Each column is declared as text under its own name. The OnGetCols handlers call this, while the
// values come separately from OnGetRow.
void DeclareColumns(TRvCustomConnection *connection, const QStringList &columns)
{
    for (const QString &sColumn : columns)
        connection->WriteField(sColumn, dtString, 40, sColumn, QString());
}

// Feeds the template from two connections made in memory, times opening, layout and PDF output,
// and prints one result line. The handlers of the item list hold iRow by reference, so they may
// run only while this function is active.
int RunOne(int iLines, const QString &sOut)
{
    QObject owner;
    auto *orderVars = new TRvCustomConnection(&owner);
    orderVars->setObjectName(QStringLiteral("RvOrderVars"));
    // Tag serves as the cursor of a one-row data set: opening sets it to 0, the first step forward
    // sets it to 1, and 1 means the end. Without that change the order header would never reach
    // its end.
    orderVars->OnOpen = [](TRvCustomConnection *c) { c->Tag = 0; };
    orderVars->OnNext = [](TRvCustomConnection *c) { c->Tag = 1; };
    orderVars->OnEOF = [](TRvCustomConnection *c, bool &bEof) { bEof = c->Tag == 1; };
    orderVars->OnGetCols = [](TRvCustomConnection *c) {
        DeclareColumns(c, {QStringLiteral("StoreName"), QStringLiteral("StoreAddress"), QStringLiteral("OrderNumber"),
                           QStringLiteral("BillAddress")});
    };
    orderVars->OnGetRow = [](TRvCustomConnection *c) {
        c->WriteStrData(QStringLiteral("Benchmark Store"), QStringLiteral("StoreName"));
        c->WriteStrData(QStringLiteral("1 High St\nLeeds\nWY LS1 1AA\nUK"), QStringLiteral("StoreAddress"));
        c->WriteStrData(QStringLiteral("Order #100200"), QStringLiteral("OrderNumber"));
        c->WriteStrData(QStringLiteral("Jane Customer"), QStringLiteral("BillAddress"));
    };
    int iRow = 0;
    auto *items = new TRvCustomConnection(&owner);
    items->setObjectName(QStringLiteral("RvItems"));
    // Opening and going to the first row both rewind, so a second pass over the items starts at
    // row 0 again.
    items->OnOpen = [&iRow](TRvCustomConnection *) { iRow = 0; };
    items->OnFirst = [&iRow](TRvCustomConnection *) { iRow = 0; };
    items->OnNext = [&iRow](TRvCustomConnection *) { ++iRow; };
    // iRow counts from 0, so 10,000 lines are rows 0 to 9999 and the end is reported at 10,000.
    // With zero lines the list is at its end at once.
    items->OnEOF = [&iRow, iLines](TRvCustomConnection *, bool &bEof) { bEof = iRow >= iLines; };
    items->OnGetCols = [](TRvCustomConnection *c) {
        DeclareColumns(c, {QStringLiteral("ItemLookupCode"), QStringLiteral("Description"), QStringLiteral("OrderQuantity"),
                           QStringLiteral("OrderQuantityRTD")});
    };
    items->OnGetRow = [&iRow](TRvCustomConnection *c) {
        // The row number is shown from 1 and padded with zeros to six digits: row 0 gives
        // ILC-000001.
        c->WriteStrData(QStringLiteral("ILC-%1").arg(iRow + 1, 6, 10, QLatin1Char('0')), QStringLiteral("ItemLookupCode"));
        // Every seventh row, starting with row 0, gets a text meant to wrap, so the layout has to
        // cope with rows of different height. In 10,000 lines that is 1,429 long rows.
        c->WriteStrData(iRow % 7 == 0 ? QStringLiteral("Long description of line %1 that needs a second line in the "
                                                       "description column of the packing list to show all of it")
                                            .arg(iRow + 1)
                                      : QStringLiteral("Description of line %1").arg(iRow + 1),
                        QStringLiteral("Description"));
        c->WriteStrData(QString::number(1 + iRow % 5), QStringLiteral("OrderQuantity2"));
        c->WriteStrData(QStringLiteral(" "), QStringLiteral("QuantityRTD"));
    };

    auto *system = new TRvSystem(&owner);
    system->SystemPrinter.Orientation = poLandScape;
    system->DefaultDest = rdFile;
    system->OutputFileName = sOut;
    system->SystemOptions = {};
    auto *project = new TRvProject(&owner);
    // The engine carries the destination, file name and orientation set above. The template macro
    // has to expand to a string literal, because QStringLiteral accepts nothing else.
    project->SetEngine(system);
    project->SetProjectFile(QStringLiteral(TREVALISE_PICKLIST_TEMPLATE));

    // The clock starts after the objects are set up, so the figures cover opening the template,
    // refreshing the fields, layout and output, but not building the connections.
    QElapsedTimer timer;
    timer.start();
    const double dCpuStart = CpuSeconds();
    project->Open();
    // The template must contain both views, since the results are used directly. Their fields are
    // refreshed before the loop below collects the field names for the renderer.
    project->FindDataView(QStringLiteral("viewOrder"))->RefreshFields();
    project->FindDataView(QStringLiteral("viewItems"))->RefreshFields();
    // The same steps as ExecuteReport, timed apart: reading and laying out, then writing.
    QList<TRvBoundView> views;
    for (const QString &sView : project->DataViewNames()) {
        TRvDataView *view = project->FindDataView(sView);
        views.append(TRvBoundView{view->Name(), view->ConnectionName(), view->Connection(), view->FieldNames()});
    }
    TRvReportRenderer renderer(*project->FindReport(QStringLiteral("Report1")), views, system->PageOrientation());
    renderer.Prepare();
    // This sample splits the CPU time: all work since the start, opening the project included, is
    // reported as layout, and only Execute is reported as pdf.
    const double dCpuPrepared = CpuSeconds();
    system->Execute(renderer);
    const double dCpuEnd = CpuSeconds();
    // Wall time is taken before pdfinfo starts, so the page count does not add to the measured
    // time.
    const qint64 iMs = timer.elapsed();

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {sOut});
    info.waitForFinished();
    // Takes what follows "Pages:" up to the end of that line, so "Pages:   312" gives "312". If
    // pdfinfo cannot be started the output is empty and the page count prints blank; the timings
    // still stand.
    const QString sPages = QString::fromUtf8(info.readAllStandardOutput()).section(QStringLiteral("Pages:"), 1).section(u'\n', 0, 0).trimmed();
    std::printf("lines=%d wall_ms=%lld cpu_ms=%.0f (layout %.0f, pdf %.0f) pages=%s peak_rss_mib=%.1f pdf_kib=%lld\n", iLines,
                static_cast<long long>(iMs), (dCpuEnd - dCpuStart) * 1000, (dCpuPrepared - dCpuStart) * 1000,
                (dCpuEnd - dCpuPrepared) * 1000, qPrintable(sPages), PeakResidentKiB() / 1024.0,
                static_cast<long long>(QFile(sOut).size() / 1024));
    return 0;
}

} // namespace

// Plays two parts: with --lines it does one measurement in this process, without it it starts
// itself once per size and waits for each child in turn.
int main(int argc, char **argv)
{
    // Qt reads the platform name while QApplication is constructed, so this has to come first. A
    // value already set by the user is kept; otherwise no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const int iLinesArg = arguments.indexOf(QStringLiteral("--lines"));
    QTemporaryDir dir;
    // Index 0 is the program path, so a real option is found at 1 or later.
    if (iLinesArg > 0) {
        const int iOutArg = arguments.indexOf(QStringLiteral("--out"));
        // Without --out the PDF goes to the temporary directory and is deleted with it on return.
        const QString sOut = iOutArg > 0 ? arguments.value(iOutArg + 1) : dir.filePath(QStringLiteral("bench.pdf"));
        // A missing or non-numeric count becomes 0, which gives a report without item rows.
        return RunOne(arguments.value(iLinesArg + 1).toInt(), sOut);
    }
    for (int iLines : {10000, 20000}) {
        QProcess child;
        // The child prints its own result line, and forwarding passes it straight to this
        // program's output.
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // Passing --lines sends the child into the single-run branch above, so it starts no
        // further children.
        child.start(app.applicationFilePath(), {QStringLiteral("--lines"), QString::number(iLines), QStringLiteral("--out"),
                                                dir.filePath(QStringLiteral("bench-%1.pdf").arg(iLines))});
        // -1 waits without limit; the default of 30 seconds could end the wait while a slow run is
        // still busy.
        child.waitForFinished(-1);
    }
    std::printf("targets: 10000 lines < 2000 ms and < 200 MiB; 20000 lines within 2.2x the time of 10000\n");
    return 0;
}

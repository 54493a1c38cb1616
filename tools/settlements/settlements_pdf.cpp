// The day sheet as a PDF through the report engine and the template settlements.rav.
#include "settlements_report.h"

#include "platform/core/errors.h"
#include "report/rvconnection.h"
#include "report/rvproject.h"
#include "report/rvsystem.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// One attempt as the template's fields: Time, Till, User, Reference, Operation, Amount, Last4, State,
// ReplyCode, Flag.
QStringList AttemptFields(const TReportRow &Report, const QString &sFlag)
{
    const TLedgerRow &Row = Report.Row;
    const bool bReadable = Report.IsReadable();
    // An unreadable row shows its stored text in place of the parsed time and state. The order
    // here must match the column names written for Attempts below, because the values are later
    // sent without names. sFlag goes in as given, so the caller has to make it a single line.
    return {bReadable ? LedgerLocalTimeText(Row.Time) : OneLine(Report.sStoredTime), OneLine(Row.sTill), OneLine(Row.sUser),
            OneLine(Row.sReference), OneLine(Row.sOperation), AmountText(Report), OneLine(Row.sLast4),
            bReadable ? StateWithResolution(Row) : OneLine(Report.sStoredState), OneLine(Row.sReplyCode), sFlag};
}

// Gives one line per till, joined by newlines, because the whole block goes into the single field
// Tills; without tills that field is empty. Tax refunds do not appear in these lines, only in the
// store's own TaxRefunded field.
QString TillsText(const TSettlementSheet &Sheet)
{
    QStringList lstLines;
    for (auto it = Sheet.Tills.cbegin(); it != Sheet.Tills.cend(); ++it) {
        const TSettlementTotals &Sums = it.value();
        lstLines << QStringLiteral("%1: captured %2 (%3), refunded %4 (%5), net %6, tax settled %7 (%8), refused %9 (%10), "
                                   "continued by hand %11 (%12), open %13")
                        .arg(OneLine(it.key()), SumText(Sums.Captured), QString::number(Sums.Captured.iCount),
                             SumText(Sums.Refunded), QString::number(Sums.Refunded.iCount),
                             LedgerAmountText(Sums.NetCents()), SumText(Sums.TaxSettled),
                             QString::number(Sums.TaxSettled.iCount), SumText(Sums.Refused))
                        .arg(Sums.Refused.iCount)
                        .arg(SumText(Sums.Continued))
                        .arg(Sums.Continued.iCount)
                        .arg(Sums.iOpen);
    }
    return lstLines.join(u'\n');
}

QString CountedText(const TOperationSum &Sum)
{
    return QStringLiteral("%1 (%2)").arg(SumText(Sum)).arg(Sum.iCount);
}

// The report's two data connections: the period with its totals (one row), and the attempts.
class TReportConnections {
public:
    // Prepares every string up front, so the handlers below read only fDay and fRows and never go
    // back to Days or Rows. The handlers that use these lists capture this, so the object must
    // stay at its address for as long as the engine may call them: do not copy or move it.
    TReportConnections(const TSettlementDays &Days, const TReportRows &Rows)
    {
        // Open attempts from earlier days go in first; the EarlierOpen text below tells the reader
        // that they are listed first.
        for (const TReportRow &Row : Rows.Earlier)
            fRows << AttemptFields(Row, QStringLiteral("OPEN, EARLIER DAY"));
        for (const TReportRow &Row : ReportOrder(Rows.Period))
            fRows << AttemptFields(Row, Contradiction(Row.Row));
        for (const TReportRow &Row : Rows.Unreadable)
            fRows << AttemptFields(Row, QStringLiteral("CANNOT BE READ: ") + OneLine(Row.sProblem));
        const TSettlementSheet Sheet = MakeSheet(Rows);
        const TSettlementTotals &Sums = Sheet.Store;
        const QString sAttention = Sheet.Attention();
        // Each pair is a column name and its value. Attempts takes fRows.size(), so the rows must
        // be filled before this point: 2 earlier, 5 of the period and 1 unreadable give 8, which
        // is more than the period alone.
        fDay = {{QStringLiteral("Period"), PeriodText(Days)},
                {QStringLiteral("Captured"), CountedText(Sums.Captured)},
                {QStringLiteral("Refunded"), CountedText(Sums.Refunded)},
                {QStringLiteral("Net"), LedgerAmountText(Sums.NetCents())},
                {QStringLiteral("TaxSettled"), CountedText(Sums.TaxSettled)},
                {QStringLiteral("TaxRefunded"), CountedText(Sums.TaxRefunded)},
                {QStringLiteral("Refused"), CountedText(Sums.Refused)},
                {QStringLiteral("Continued"), CountedText(Sums.Continued)},
                {QStringLiteral("OpenAttempts"), QString::number(Sums.iOpen)},
                {QStringLiteral("EarlierOpen"), Sheet.EarlierOpen.iCount == 0
                                                    ? QString()
                                                    : QStringLiteral("Open from earlier days: %1 attempt(s) for %2, listed first")
                                                          .arg(Sheet.EarlierOpen.iCount)
                                                          .arg(SumText(Sheet.EarlierOpen))},
                {QStringLiteral("Attention"), sAttention.isEmpty() ? QStringLiteral("Nothing needs checking.")
                                                                   : QStringLiteral("To check: ") + sAttention},
                {QStringLiteral("Tills"), TillsText(Sheet)},
                {QStringLiteral("Attempts"), QString::number(fRows.size())},
                {QStringLiteral("Printed"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))}};
        Day.setObjectName(QStringLiteral("RvSettlementDay"));
        Day.OnGetCols = [this](TRvCustomConnection *Connection) {
            for (const auto &Field : fDay)
                Connection->WriteField(Field.first, dtString, 40, Field.first, QString());
        };
        // Walks the same list as OnGetCols, so names and values stay in step; a new pair in fDay
        // needs no change here.
        Day.OnGetRow = [this](TRvCustomConnection *Connection) {
            for (const auto &Field : fDay)
                Connection->WriteStrData(QString(), Field.second);
        };
        Attempts.setObjectName(QStringLiteral("RvSettlementAttempts"));
        Attempts.OnGetCols = [](TRvCustomConnection *Connection) {
            // Ten names for the ten values of AttemptFields, in the same order. A field added to
            // one must be added to the other at the same place.
            for (const char *pName : {"Time", "Till", "User", "Reference", "Operation", "Amount", "Last4", "State", "ReplyCode", "Flag"})
                Connection->WriteField(QString::fromLatin1(pName), dtString, 40, QString::fromLatin1(pName), QString());
        };
        Attempts.OnFirst = [this](TRvCustomConnection *) { fRow = 0; };
        Attempts.OnNext = [this](TRvCustomConnection *) { ++fRow; };
        // With three rows, OnFirst sets fRow to 0, and after three OnNext calls it is 3 and the
        // end is reported. An empty list reports the end at once.
        Attempts.OnEOF = [this](TRvCustomConnection *, bool &bEof) { bEof = fRow >= fRows.size(); };
        Attempts.OnGetRow = [this](TRvCustomConnection *Connection) {
            // at() needs an index inside the list, so this relies on not being called once OnEOF
            // has answered true.
            for (const QString &sValue : fRows.at(fRow))
                Connection->WriteStrData(QString(), sValue);
        };
    }

    TRvCustomConnection Day;
    TRvCustomConnection Attempts;

private:
    QList<QPair<QString, QString>> fDay;
    QList<QStringList> fRows;
    // Index of the current attempt in fRows; equal to the list's size once the last one has been
    // passed.
    qsizetype fRow = 0;
};

} // namespace

// Sets up a fresh engine and project for one run. A missing template and a run that reports
// failure both end in an Exception, so a normal return means that ExecuteReport returned true.
void WriteReportPdf(const TSettlementDays &Days, const TReportRows &Rows, const QString &sTemplate,
                    const QString &sPdfFile)
{
    // isFile() is false for a directory as well as for a missing path, so both stop here before
    // the engine is set up.
    if (!QFileInfo(sTemplate).isFile())
        throw Exception(QStringLiteral("report template not found: ") + sTemplate);
    // Declared before Project and therefore destroyed after it, as is System: Project is given the
    // addresses of all three objects.
    TReportConnections Connections(Days, Rows);
    TRvSystem System;
    System.DefaultDest = rdFile;
    System.OutputFileName = sPdfFile;
    // Masks out a single flag here and another in the next line, leaving the engine's other
    // defaults as they are.
    System.SystemSetups &= ~TSystemSetups(ssAllowSetup);
    System.SystemOptions &= ~TSystemOptions(soShowStatus);
    System.DocumentTitle = QStringLiteral("Settlements ") + PeriodText(Days);
    TRvProject Project;
    Project.SetEngine(&System);
    Project.SetProjectFile(sTemplate);
    // Both connections are registered, with their handlers already set, before the project is
    // opened and its views ask for their fields.
    Project.RegisterConnection(&Connections.Day);
    Project.RegisterConnection(&Connections.Attempts);
    Project.Open();
    // The views take their fields from the connections, so the template lists none.
    for (const QString &sView : Project.DataViewNames())
        Project.FindDataView(sView)->RefreshFields();
    Project.CheckReport(QStringLiteral("Settlements"));
    if (!Project.ExecuteReport(QStringLiteral("Settlements")))
        throw Exception(QStringLiteral("the PDF report was not written"));
}

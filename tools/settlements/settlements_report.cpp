/*
 * Turns a list of ledger rows into plain text, CSV or a PDF. ReportOrder puts the open attempts
 * ahead of the rest and groups the rest by reference; the text and the PDF go through it, while
 * the CSV keeps the order it is given. The text and the PDF also share Totals for their sums and
 * StateWithResolution for the state of an attempt, so a change there shows in both. For the PDF,
 * TReportConnections prepares the data up front and hands it to the report engine through
 * callbacks.
 */
#include "settlements_report.h"

#include "platform/core/errors.h"
#include "report/rvconnection.h"
#include "report/rvproject.h"
#include "report/rvsystem.h"

#include <QFileInfo>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace {

// A single day prints its date once, a longer period both dates joined by "to". The till part is
// added in either case, so a report for one till can be told from one over all tills.
QString PeriodText(const TSettlementDays &Days)
{
    QString sPeriod = Days.From == Days.To ? Days.From.toString(Qt::ISODate)
                                           : Days.From.toString(Qt::ISODate) + QStringLiteral(" to ") + Days.To.toString(Qt::ISODate);
    return sPeriod + (Days.sTill.isEmpty() ? QStringLiteral(" (all tills)") : QStringLiteral(" (till %1)").arg(Days.sTill));
}

// A recorded resolution takes precedence: the row then shows who resolved it and when, and IsOpen
// is not asked. The OPEN mark can appear only on a row whose resolution is lrNone.
QString StateWithResolution(const TLedgerRow &Row)
{
    const QString sState = LedgerStateText(Row.State);
    if (Row.Resolution == lrNone)
        return Row.IsOpen() ? sState + QStringLiteral(", OPEN") : sState;
    return sState + QStringLiteral(", ") + LedgerResolutionText(Row.Resolution) + QStringLiteral(" (")
           + Row.sResolvedBy + QStringLiteral(" ") + LedgerLocalTimeText(Row.ResolvedAt) + u')';
}

QString CardText(const TLedgerRow &Row)
{
    return Row.sLast4.isEmpty() ? QString() : QStringLiteral("card ") + Row.sLast4;
}

QString AttemptLine(const TLedgerRow &Row)
{
    // leftJustified and rightJustified pad short values but do not cut long ones, so an overlong
    // till name shifts the rest of its line. The card column is 9 wide because "card " plus four
    // digits is 9 characters; a row without card digits gets 9 blanks and the state stays aligned.
    QString sLine = QStringLiteral("  %1  %2  %3  %4  %5  %6")
                        .arg(LedgerLocalTimeText(Row.Time), Row.sTill.leftJustified(10), Row.sOperation.leftJustified(23),
                             LedgerAmountText(Row.iAmountCents).rightJustified(10), CardText(Row).leftJustified(9),
                             StateWithResolution(Row));
    if (!Row.sReplyCode.isEmpty())
        sLine += QStringLiteral(" [reply %1]").arg(Row.sReplyCode);
    if (!Row.sNote.isEmpty())
        sLine += QStringLiteral(" note: ") + Row.sNote;
    return sLine;
}

// The report's two data connections: the period with its totals (one row), and the attempts.
class TReportConnections {
public:
    // The callbacks capture this, so the object must stay at one address for as long as the engine
    // may call them. Copying or moving it would leave them pointing at the old object.
    TReportConnections(const TSettlementDays &Days, const QList<TLedgerRow> &Rows)
        : fRows(ReportOrder(Rows))
    {
        const TSettlementTotals Sums = Totals(Rows);
        // Name and value sit together in one pair because OnGetCols and OnGetRow both walk fDay,
        // which keeps columns and values in step. Attempts counts all rows passed in, open ones
        // included.
        fDay = {{QStringLiteral("Period"), PeriodText(Days)},
                {QStringLiteral("Captured"), LedgerAmountText(Sums.iCapturedCents)},
                {QStringLiteral("Refunded"), LedgerAmountText(Sums.iRefundedCents)},
                {QStringLiteral("TaxSettled"), LedgerAmountText(Sums.iTaxSettledCents)},
                {QStringLiteral("TaxRefunded"), LedgerAmountText(Sums.iTaxRefundedCents)},
                {QStringLiteral("OpenAttempts"), QString::number(Sums.iOpen)},
                {QStringLiteral("Attempts"), QString::number(Rows.size())},
                {QStringLiteral("Printed"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))}};
        Day.setObjectName(QStringLiteral("RvSettlementDay"));
        Day.OnGetCols = [this](TRvCustomConnection *Connection) {
            for (const auto &Field : fDay)
                Connection->WriteField(Field.first, dtString, 40, Field.first, QString());
        };
        Day.OnGetRow = [this](TRvCustomConnection *Connection) {
            for (const auto &Field : fDay)
                Connection->WriteStrData(QString(), Field.second);
        };
        Attempts.setObjectName(QStringLiteral("RvSettlementAttempts"));
        // The names must stay in the order in which OnGetRow below writes its values, Time first
        // and ReplyCode last. A new column has to be added at the same position in both lists.
        Attempts.OnGetCols = [](TRvCustomConnection *Connection) {
            for (const char *pName : {"Time", "Till", "User", "Reference", "Operation", "Amount", "Last4", "State", "ReplyCode"})
                Connection->WriteField(QString::fromLatin1(pName), dtString, 40, QString::fromLatin1(pName), QString());
        };
        // fRow is the cursor behind the next three callbacks. With two rows it goes 0, 1, 2, and
        // OnEOF reports the end at 2; with no rows the end is reached at 0.
        Attempts.OnFirst = [this](TRvCustomConnection *) { fRow = 0; };
        Attempts.OnNext = [this](TRvCustomConnection *) { ++fRow; };
        Attempts.OnEOF = [this](TRvCustomConnection *, bool &bEof) { bEof = fRow >= fRows.size(); };
        Attempts.OnGetRow = [this](TRvCustomConnection *Connection) {
            // at() requires fRow to be below fRows.size(), so a row may be fetched only while
            // OnEOF reports false.
            const TLedgerRow &Row = fRows.at(fRow);
            for (const QString &sValue : {LedgerLocalTimeText(Row.Time), Row.sTill, Row.sUser, Row.sReference, Row.sOperation,
                                          LedgerAmountText(Row.iAmountCents), Row.sLast4, StateWithResolution(Row),
                                          Row.sReplyCode})
                Connection->WriteStrData(QString(), sValue);
        };
    }

    TRvCustomConnection Day;
    TRvCustomConnection Attempts;

private:
    QList<QPair<QString, QString>> fDay;
    QList<TLedgerRow> fRows;
    qsizetype fRow = 0;
};

} // namespace

// One pass splits the rows, then the groups are appended. For B1, A1 (open), C1, B2 the result is
// A1, B1, B2, C1. A reference with both open and other attempts therefore appears in both parts.
QList<TLedgerRow> ReportOrder(const QList<TLedgerRow> &Rows)
{
    QList<TLedgerRow> Ordered;
    QStringList lstReferences; // in the order of each one's first attempt
    // QHash has no defined iteration order, which is why the references are also kept in a list.
    QHash<QString, QList<TLedgerRow>> ByReference;
    for (const TLedgerRow &Row : Rows) {
        if (Row.IsOpen()) {
            Ordered.append(Row);
            continue;
        }
        // This test has to come before the append below, because operator[] creates the missing
        // entry.
        if (!ByReference.contains(Row.sReference))
            lstReferences.append(Row.sReference);
        ByReference[Row.sReference].append(Row);
    }
    for (const QString &sReference : lstReferences)
        Ordered.append(ByReference.value(sReference));
    return Ordered;
}

// Being open and being settled are tested separately, and a row that is neither adds to nothing.
// Refunds are not subtracted: a settled capture of 1000 cents and a settled refund of 300 give
// 1000 captured and 300 refunded.
TSettlementTotals Totals(const QList<TLedgerRow> &Rows)
{
    TSettlementTotals Sums;
    for (const TLedgerRow &Row : Rows) {
        if (Row.IsOpen())
            ++Sums.iOpen;
        if (!Row.IsSettled())
            continue;
        // The operation texts are compared exactly, case included. The final else takes any other
        // operation as tax settled, so a new kind of operation needs its own branch before it.
        if (Row.sOperation == QLatin1String("capture"))
            Sums.iCapturedCents += Row.iAmountCents;
        else if (Row.sOperation == QLatin1String("refund"))
            Sums.iRefundedCents += Row.iAmountCents;
        else if (Row.sOperation == QLatin1String("tax refund"))
            Sums.iTaxRefundedCents += Row.iAmountCents;
        else
            Sums.iTaxSettledCents += Row.iAmountCents;
    }
    return Sums;
}

QString ReportText(const TSettlementDays &Days, const QList<TLedgerRow> &Rows)
{
    QStringList lstLines{QStringLiteral("Settlements %1").arg(PeriodText(Days)), QString()};
    const QList<TLedgerRow> Ordered = ReportOrder(Rows);
    // Works as a dividing point only because ReportOrder puts the open rows first. If all rows are
    // open it is cend(), and the second loop below prints nothing.
    const auto FirstSettled = std::find_if(Ordered.cbegin(), Ordered.cend(), [](const TLedgerRow &Row) { return !Row.IsOpen(); });
    if (FirstSettled != Ordered.cbegin()) {
        lstLines << QStringLiteral("Open attempts: sent, and no answer came. Check each order in the web store, then record "
                                   "what it shows with: settlements resolve REFERENCE --taken | --not-taken");
        for (auto it = Ordered.cbegin(); it != FirstSettled; ++it)
            lstLines << QStringLiteral("  ") + it->sReference << AttemptLine(*it);
        lstLines << QString();
    }
    QString sReference;
    for (auto it = FirstSettled; it != Ordered.cend(); ++it) {
        // The first row is tested by position, since sReference starts empty and an empty
        // reference there would otherwise get no heading line.
        if (it == FirstSettled || it->sReference != sReference) {
            sReference = it->sReference;
            lstLines << sReference;
        }
        lstLines << AttemptLine(*it);
    }
    if (Ordered.isEmpty())
        lstLines << QStringLiteral("No settlement attempts.");
    const TSettlementTotals Sums = Totals(Rows);
    lstLines << QString() << QStringLiteral("Totals (accepted, or resolved as taken or continued)")
             << QStringLiteral("  Captured:      %1").arg(LedgerAmountText(Sums.iCapturedCents))
             << QStringLiteral("  Refunded:      %1").arg(LedgerAmountText(Sums.iRefundedCents))
             << QStringLiteral("  Tax settled:   %1").arg(LedgerAmountText(Sums.iTaxSettledCents))
             << QStringLiteral("  Tax refunded:  %1").arg(LedgerAmountText(Sums.iTaxRefundedCents))
             << QStringLiteral("  Open attempts: %1").arg(Sums.iOpen);
    return lstLines.join(u'\n') + u'\n';
}

// Quotes a value only if it holds a comma, a quote or a line break, and doubles the quotes inside.
// The value 5" pipe, steel becomes "5"" pipe, steel".
QString CsvField(const QString &sValue)
{
    if (!sValue.contains(u',') && !sValue.contains(u'"') && !sValue.contains(u'\r') && !sValue.contains(u'\n'))
        return sValue;
    return u'"' + QString(sValue).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

QString ReportCsv(const QList<TLedgerRow> &Rows)
{
    QString sCsv = QStringLiteral("time,till,user,reference,operation,amount,last4,state,reply_code,resolution\r\n");
    for (const TLedgerRow &Row : Rows) {
        // No reply code while no answer came, whatever was recorded.
        const bool bAnswered = Row.State == lsAccepted || Row.State == lsRefused;
        // The Z in the format is a literal character, so toUTC() has to come first to make it
        // true. The fields must keep the order of the header line above.
        const QStringList lstFields{Row.Time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")), Row.sTill, Row.sUser,
                                    Row.sReference, Row.sOperation, LedgerAmountText(Row.iAmountCents), Row.sLast4,
                                    LedgerStateText(Row.State), bAnswered ? Row.sReplyCode : QString(),
                                    LedgerResolutionText(Row.Resolution)};
        QStringList lstQuoted;
        for (const QString &sField : lstFields)
            lstQuoted << CsvField(sField);
        sCsv += lstQuoted.join(u',') + QStringLiteral("\r\n");
    }
    return sCsv;
}

void WriteReportPdf(const TSettlementDays &Days, const QList<TLedgerRow> &Rows, const QString &sTemplate,
                    const QString &sPdfFile)
{
    // Checked before any engine object exists, so a wrong path gives a message that names the
    // template.
    if (!QFileInfo(sTemplate).isFile())
        throw Exception(QStringLiteral("report template not found: ") + sTemplate);
    // Locals are destroyed in reverse order, so the connections and System outlive Project, which
    // is given their addresses below. Keep this order of declaration.
    TReportConnections Connections(Days, Rows);
    TRvSystem System;
    System.DefaultDest = rdFile;
    System.OutputFileName = sPdfFile;
    // Clears one flag in each set and leaves the other defaults alone, so that the report runs
    // without the setup and status options.
    System.SystemSetups &= ~TSystemSetups(ssAllowSetup);
    System.SystemOptions &= ~TSystemOptions(soShowStatus);
    System.DocumentTitle = QStringLiteral("Settlements ") + PeriodText(Days);
    TRvProject Project;
    Project.SetEngine(&System);
    Project.SetProjectFile(sTemplate);
    Project.RegisterConnection(&Connections.Day);
    Project.RegisterConnection(&Connections.Attempts);
    Project.Open();
    // The views take their fields from the connections, so the template lists none.
    for (const QString &sView : Project.DataViewNames())
        Project.FindDataView(sView)->RefreshFields();
    Project.CheckReport(QStringLiteral("Settlements"));
    // A false result becomes an exception, so a normal return means that the engine reported
    // success.
    if (!Project.ExecuteReport(QStringLiteral("Settlements")))
        throw Exception(QStringLiteral("the PDF report was not written"));
}

/*
 * Turns settlement rows into a plain text report for reading and into CSV for a spreadsheet. Both
 * start from rows already sorted into three lists: open from earlier days, the period's own, and
 * unreadable ones. For the text, helpers append to one list of lines that ReportText joins at the
 * end; it regroups the period's rows through ReportOrder and takes the closing totals from
 * MakeSheet. ReportCsv keeps the period's rows in the order given and writes no totals, but gives
 * each readable capture or refund with an amount its net effect.
 */
#include "settlements_report.h"

#include <QHash>
#include <QStringList>

namespace {

// Shared by the two headings for open attempts, those of earlier days and those of the period, so
// both give the same instruction.
const QString kResolveHint = QStringLiteral("Check each order in the web store, then record what it shows with: "
                                            "settlements resolve REFERENCE --taken | --not-taken");

QString CardText(const TLedgerRow &Row)
{
    return Row.sLast4.isEmpty() ? QString() : QStringLiteral("card ") + OneLine(Row.sLast4);
}

// For readable rows only, since it prints the parsed time and state; UnreadableLine handles the
// others. The reference is left out because the callers print it on a line above.
QString AttemptLine(const TReportRow &Report)
{
    const TLedgerRow &Row = Report.Row;
    // All six values go into one arg() call, so a percent sign in a till name is not taken for a
    // placeholder. leftJustified() pads but does not cut: "card 1234" fills its 9 places exactly,
    // and a longer text pushes the rest of the line to the right.
    QString sLine = QStringLiteral("  %1  %2  %3  %4  %5  %6")
                        .arg(LedgerLocalTimeText(Row.Time), OneLine(Row.sTill).leftJustified(10),
                             OneLine(Row.sOperation).leftJustified(23), AmountText(Report).rightJustified(10),
                             CardText(Row).leftJustified(9), StateWithResolution(Row));
    if (!Row.sReplyCode.isEmpty())
        sLine += QStringLiteral(" [reply %1]").arg(OneLine(Row.sReplyCode));
    if (!Row.sNote.isEmpty())
        sLine += QStringLiteral(" note: ") + OneLine(Row.sNote);
    const QString sContradiction = Contradiction(Row);
    if (!sContradiction.isEmpty())
        sLine += u' ' + sContradiction;
    return sLine;
}

// Shows time and state as stored, and the row id with which to find the row in the database.
QString UnreadableLine(const TReportRow &Report)
{
    const TLedgerRow &Row = Report.Row;
    return QStringLiteral("  row %1: %2 (time %3, till %4, %5, %6, %7, state %8)")
        .arg(QString::number(Row.iId), OneLine(Report.sProblem), OneLine(Report.sStoredTime), OneLine(Row.sTill),
             OneLine(Row.sReference), OneLine(Row.sOperation), AmountText(Report), OneLine(Report.sStoredState));
}

// The columns are 2 + 20 + 5 + 14 = 41 characters wide, and the note on missing amounts comes
// after them so that it does not shift the money.
QString SumLine(const QString &sLabel, const TOperationSum &Sum)
{
    const QString sWithout = Sum.iWithoutAmount == 0 ? QString()
                                                     : QStringLiteral(" (%1 without an amount)").arg(Sum.iWithoutAmount);
    return QStringLiteral("  %1%2%3%4").arg(sLabel.leftJustified(20), QString::number(Sum.iCount).rightJustified(5),
                                           LedgerAmountText(Sum.iCents).rightJustified(14), sWithout);
}

void AddTotals(QStringList &lstLines, const QString &sHeading, const TSettlementTotals &Sums)
{
    lstLines << sHeading << SumLine(QStringLiteral("Captured:"), Sums.Captured)
             << SumLine(QStringLiteral("Refunded:"), Sums.Refunded)
             << QStringLiteral("  %1%2").arg(QStringLiteral("Net:").leftJustified(25),
                                             LedgerAmountText(Sums.NetCents()).rightJustified(14))
             << SumLine(QStringLiteral("Tax settled:"), Sums.TaxSettled)
             << SumLine(QStringLiteral("Tax refunded:"), Sums.TaxRefunded)
             << SumLine(QStringLiteral("Refused:"), Sums.Refused);
    // The breakdown belongs directly below the Refused line and is deeper indented; without
    // refusals on record it adds nothing.
    for (auto it = Sums.RefusedWhy.cbegin(); it != Sums.RefusedWhy.cend(); ++it)
        lstLines << QStringLiteral("    %1: %2").arg(it.key()).arg(it.value());
    lstLines << SumLine(QStringLiteral("Continued by hand:"), Sums.Continued)
             << QStringLiteral("  %1%2").arg(QStringLiteral("Open attempts:").leftJustified(20),
                                             QString::number(Sums.iOpen).rightJustified(5));
}

// Writes nothing at all for an empty list, not even a heading. Otherwise every line of the block
// starts with an exclamation mark, and the reference is repeated for each attempt without
// grouping.
void AddEarlier(QStringList &lstLines, const TReportRows &Rows)
{
    if (Rows.Earlier.isEmpty())
        return;
    TOperationSum Sum;
    for (const TReportRow &Row : Rows.Earlier)
        Sum.Add(Row);
    // The plus binds tighter than the stream operator, so the hint ends this heading instead of
    // becoming a line of its own.
    lstLines << QStringLiteral("! Open from earlier days: %1 attempt(s) for %2. ").arg(Sum.iCount).arg(SumText(Sum)) + kResolveHint;
    for (const TReportRow &Row : Rows.Earlier)
        lstLines << QStringLiteral("!   ") + OneLine(Row.Row.sReference) << u'!' + AttemptLine(Row);
    lstLines << QString();
}

void AddUnreadable(QStringList &lstLines, const TReportRows &Rows)
{
    if (Rows.Unreadable.isEmpty())
        return;
    lstLines << QStringLiteral("Rows that cannot be read: %1 (they are not in the totals; check them in the database)")
                    .arg(Rows.Unreadable.size());
    for (const TReportRow &Row : Rows.Unreadable)
        lstLines << UnreadableLine(Row);
    lstLines << QString();
}

} // namespace

// Puts open attempts first in their given order, then the settled ones grouped by reference. Given
// A open, B, A settled, C, B again, the result is A open, B, B, A settled, C. A reference can
// therefore appear in both parts, and no row is dropped.
QList<TReportRow> ReportOrder(const QList<TReportRow> &Rows)
{
    QList<TReportRow> Ordered;
    QStringList lstReferences; // in the order of each one's first attempt
    QHash<QString, QList<TReportRow>> ByReference;
    for (const TReportRow &Row : Rows) {
        if (Row.Row.IsOpen()) {
            Ordered.append(Row);
            continue;
        }
        // Has to be tested before the next statement, because operator[] creates the missing entry
        // and the reference would then never be listed.
        if (!ByReference.contains(Row.Row.sReference))
            lstReferences.append(Row.Row.sReference);
        ByReference[Row.Row.sReference].append(Row);
    }
    // QHash has no dependable order, so the list of references decides the sequence of the groups.
    for (const QString &sReference : lstReferences)
        Ordered.append(ByReference.value(sReference));
    return Ordered;
}

QString ReportText(const TSettlementDays &Days, const TReportRows &Rows)
{
    QStringList lstLines{QStringLiteral("Settlements %1").arg(PeriodText(Days)), QString()};
    AddEarlier(lstLines, Rows);
    AddUnreadable(lstLines, Rows);
    const QList<TReportRow> Ordered = ReportOrder(Rows.Period);
    // Relies on ReportOrder putting every open attempt ahead of the settled ones. With none open
    // this is cbegin() and the open section is skipped; with all open it is cend() and the loop
    // over settled attempts does not run.
    const auto FirstSettled = std::find_if(Ordered.cbegin(), Ordered.cend(), [](const TReportRow &Row) { return !Row.Row.IsOpen(); });
    if (FirstSettled != Ordered.cbegin()) {
        lstLines << QStringLiteral("Open attempts: sent, and no answer came. ") + kResolveHint;
        for (auto it = Ordered.cbegin(); it != FirstSettled; ++it)
            lstLines << QStringLiteral("  ") + OneLine(it->Row.sReference) << AttemptLine(*it);
        lstLines << QString();
    }
    QString sReference;
    for (auto it = FirstSettled; it != Ordered.cend(); ++it) {
        // The first test gives the first group its heading even when its reference is empty and so
        // equals the initial sReference.
        if (it == FirstSettled || it->Row.sReference != sReference) {
            sReference = it->Row.sReference;
            lstLines << OneLine(sReference);
        }
        lstLines << AttemptLine(*it);
    }
    // Speaks of the period only; earlier or unreadable rows may still be listed above.
    if (Ordered.isEmpty())
        lstLines << QStringLiteral("No settlement attempts.");
    const TSettlementSheet Sheet = MakeSheet(Rows);
    lstLines << QString() << QStringLiteral("Totals (accepted, or resolved as taken or continued; a late answer of the store "
                                            "counts over a resolution)");
    // For a single till the separate blocks are left out, and the store's sums are printed under
    // that till's name. Nothing is filtered here, so Rows must already be limited to that till.
    if (Days.sTill.isEmpty())
        for (auto it = Sheet.Tills.cbegin(); it != Sheet.Tills.cend(); ++it)
            AddTotals(lstLines, QStringLiteral("Till ") + OneLine(it.key()), it.value());
    AddTotals(lstLines, Days.sTill.isEmpty() ? QStringLiteral("Store") : QStringLiteral("Till ") + OneLine(Days.sTill), Sheet.Store);
    const QString sAttention = Sheet.Attention();
    lstLines << (sAttention.isEmpty() ? QStringLiteral("Nothing needs checking.") : QStringLiteral("To check: ") + sAttention);
    return lstLines.join(u'\n') + u'\n';
}

QString CsvField(const QString &sValue)
{
    // A spreadsheet runs a cell that starts like a formula; the apostrophe makes it text.
    static const QString sFormulaStarts = QStringLiteral("=+-@\t\r");
    // The emptiness test protects front(), which needs at least one character. The apostrophe goes
    // in before the quoting so that it ends up inside the quotes: -5,"x" becomes '-5,"x" here and
    // "'-5,""x""" at the end.
    QString sSafe = !sValue.isEmpty() && sFormulaStarts.contains(sValue.front()) ? u'\'' + sValue : sValue;
    if (!sSafe.contains(u',') && !sSafe.contains(u'"') && !sSafe.contains(u'\r') && !sSafe.contains(u'\n'))
        return sSafe;
    return u'"' + QString(sSafe).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

namespace {

// The signed money the attempt moved on the card as the totals count it: empty for a tax settlement
// (its tax is part of the order's capture) and for a row without an amount.
QString NetText(const TReportRow &Report)
{
    const TLedgerRow &Row = Report.Row;
    const bool bCapture = Row.sOperation == QLatin1String("capture");
    if ((!bCapture && Row.sOperation != QLatin1String("refund")) || !Report.bHasAmount)
        return {};
    // An attempt that does not count gives zero rather than an empty field, so a refused capture
    // differs from a row to which net does not apply. A refund that counts, of 1250 cents, gives
    // the text for -1250.
    if (!CountsAsSettled(Row))
        return LedgerAmountText(0);
    return LedgerAmountText(bCapture ? Row.iAmountCents : -Row.iAmountCents);
}

// Writes twelve fields in the order of the header in ReportCsv; the two must change together.
QString CsvLine(const TReportRow &Report, const QString &sFlag)
{
    const TLedgerRow &Row = Report.Row;
    const bool bReadable = Report.IsReadable();
    // No reply code while no answer came, whatever was recorded.
    const bool bAnswered = bReadable && (Row.State == lsAccepted || Row.State == lsRefused);
    // The Z is literal text in the format, so the conversion to UTC has to come first. The text
    // report shows local time instead.
    const QString sTime = bReadable ? Row.Time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")) : Report.sStoredTime;
    const QString sAmount = Report.bHasAmount ? LedgerAmountText(Row.iAmountCents) : QString();
    // Numbers of our own making go as they are (a signed net must stay a number); text from the
    // table goes through CsvField.
    return QStringList{CsvField(sTime), CsvField(Row.sTill), CsvField(Row.sUser), CsvField(Row.sReference),
                       CsvField(Row.sOperation), sAmount, CsvField(Row.sLast4),
                       CsvField(bReadable ? LedgerStateText(Row.State) : Report.sStoredState),
                       CsvField(bAnswered ? Row.sReplyCode : QString()),
                       CsvField(bReadable ? LedgerResolutionText(Row.Resolution) : QString()),
                       bReadable ? NetText(Report) : QString(), CsvField(sFlag)}
               .join(u',')
           + QStringLiteral("\r\n");
}

} // namespace

// Every line ends in CR LF, and without rows the result is the header alone. The flags are passed
// on raw, since CsvLine escapes them.
QString ReportCsv(const TReportRows &Rows)
{
    QString sCsv = QStringLiteral("time,till,user,reference,operation,amount,last4,state,reply_code,resolution,net,flag\r\n");
    for (const TReportRow &Row : Rows.Earlier)
        sCsv += CsvLine(Row, QStringLiteral("open from an earlier day"));
    for (const TReportRow &Row : Rows.Period)
        sCsv += CsvLine(Row, Contradiction(Row.Row));
    for (const TReportRow &Row : Rows.Unreadable)
        sCsv += CsvLine(Row, QStringLiteral("cannot be read: ") + Row.sProblem);
    return sCsv;
}

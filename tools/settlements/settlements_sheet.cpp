/*
 * Adds the rows up into the day's figures and writes the texts that describe them. MakeSheet gives
 * each row of the period to the store's totals and to those of its till, where
 * TSettlementTotals::Add chooses the sums it belongs to. Open rows of earlier days and unreadable
 * rows have figures of their own and do not change those totals. Attention turns the counters into
 * the reasons why the day still needs a person.
 */
#include "settlements_sheet.h"

#include <QStringList>

// Rows of 150 cents, 80 cents and no amount give a count of 3, 230 cents and 1 without an amount,
// which SumText shows as "2.30 (1 without an amount)".
void TOperationSum::Add(const TReportRow &Row)
{
    ++iCount;
    if (Row.bHasAmount)
        iCents += Row.Row.iAmountCents;
    else
        ++iWithoutAmount;
}

// The store's answer wins over the resolution: an accepted row counts even if resolved not-taken,
// and a refused one does not even if resolved taken. The resolution decides only for a row without
// an answer, so an open attempt does not count.
bool CountsAsSettled(const TLedgerRow &Row)
{
    if (Row.State == lsAccepted || Row.State == lsRefused)
        return Row.State == lsAccepted;
    return Row.Resolution == lrTaken || Row.Resolution == lrContinued;
}

// Needs both an answer and a resolution that disagree. Accepted with taken or continued agrees,
// and a row without an answer has nothing to contradict.
QString Contradiction(const TLedgerRow &Row)
{
    if (Row.State == lsAccepted && Row.Resolution == lrNotTaken)
        return QStringLiteral("CHECK: resolved not-taken, but the store accepted it afterwards");
    if (Row.State == lsRefused && Row.Resolution == lrTaken)
        return QStringLiteral("CHECK: resolved taken, but the store refused it afterwards");
    if (Row.State == lsRefused && Row.Resolution == lrContinued)
        return QStringLiteral("CHECK: continued by hand, but the store refused it afterwards");
    return {};
}

// One row can enter several sums: a refused attempt that was continued by hand adds to Continued
// and to Refused. The sums therefore overlap and must not be added together.
void TSettlementTotals::Add(const TReportRow &Report)
{
    const TLedgerRow &Row = Report.Row;
    if (Row.IsOpen())
        ++iOpen;
    if (Row.Resolution == lrContinued)
        Continued.Add(Report);
    if (Row.State == lsRefused) {
        Refused.Add(Report);
        // Trimming removes the blank left when the code or the message is empty. The cut comes
        // after the escaping, and replies that share their first 120 characters share one count.
        const QString sWhy = OneLine(QStringList{Row.sReplyCode, Row.sReplyMessage}.join(u' ').trimmed()).left(120);
        ++RefusedWhy[sWhy.isEmpty() ? QStringLiteral("(no reason given)") : sWhy];
    }
    if (!CountsAsSettled(Row))
        return;
    // The last branch takes every operation text other than the three named here.
    if (Row.sOperation == QLatin1String("capture"))
        Captured.Add(Report);
    else if (Row.sOperation == QLatin1String("refund"))
        Refunded.Add(Report);
    else if (Row.sOperation == QLatin1String("tax refund"))
        TaxRefunded.Add(Report);
    else
        TaxSettled.Add(Report);
}

QString TSettlementSheet::Attention() const
{
    QStringList lstWhy;
    if (Store.iOpen > 0)
        lstWhy << QStringLiteral("%1 attempt(s) of the period open").arg(Store.iOpen);
    if (EarlierOpen.iCount > 0)
        lstWhy << QStringLiteral("%1 attempt(s) open from earlier days").arg(EarlierOpen.iCount);
    if (iUnreadable > 0)
        lstWhy << QStringLiteral("%1 row(s) that cannot be read").arg(iUnreadable);
    if (iContradictions > 0)
        lstWhy << QStringLiteral("%1 answer(s) that contradict their resolution").arg(iContradictions);
    return lstWhy.join(QStringLiteral(", "));
}

TSettlementSheet MakeSheet(const TReportRows &Rows)
{
    TSettlementSheet Sheet;
    for (const TReportRow &Row : Rows.Period) {
        Sheet.Store.Add(Row);
        // The index creates a till's totals at its first row. As each row also goes to Store, the
        // tills add up to the store's figures.
        Sheet.Tills[Row.Row.sTill].Add(Row);
        if (!Contradiction(Row.Row).isEmpty())
            ++Sheet.iContradictions;
    }
    for (const TReportRow &Row : Rows.Earlier)
        Sheet.EarlierOpen.Add(Row);
    Sheet.iUnreadable = int(Rows.Unreadable.size());
    return Sheet;
}

// With a resolution the text reads like "unanswered, taken (name time)". OPEN can appear only when
// there is none.
QString StateWithResolution(const TLedgerRow &Row)
{
    const QString sState = LedgerStateText(Row.State);
    if (Row.Resolution == lrNone)
        return Row.IsOpen() ? sState + QStringLiteral(", OPEN") : sState;
    return sState + QStringLiteral(", ") + LedgerResolutionText(Row.Resolution) + QStringLiteral(" (")
           + OneLine(Row.sResolvedBy) + QStringLiteral(" ") + LedgerLocalTimeText(Row.ResolvedAt) + u')';
}

QString OneLine(const QString &sText)
{
    QString sLine;
    sLine.reserve(sText.size());
    for (const QChar c : sText) {
        // Doubling the backslash keeps the result unambiguous: a stored backslash followed by the
        // letter n comes out differently from a real line break.
        if (c == u'\\')
            sLine += QStringLiteral("\\\\");
        else if (c == u'\n')
            sLine += QStringLiteral("\\n");
        else if (c == u'\r')
            sLine += QStringLiteral("\\r");
        else if (c == u'\t')
            sLine += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f || (c.unicode() >= 0x80 && c.unicode() < 0xa0)
                 || c.unicode() == 0x2028 || c.unicode() == 0x2029)
            sLine += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            sLine += c;
    }
    return sLine;
}

QString PeriodText(const TSettlementDays &Days)
{
    QString sPeriod = Days.From == Days.To ? Days.From.toString(Qt::ISODate)
                                           : Days.From.toString(Qt::ISODate) + QStringLiteral(" to ") + Days.To.toString(Qt::ISODate);
    return sPeriod + (Days.sTill.isEmpty() ? QStringLiteral(" (all tills)") : QStringLiteral(" (till %1)").arg(OneLine(Days.sTill)));
}

QString AmountText(const TReportRow &Row)
{
    return Row.bHasAmount ? LedgerAmountText(Row.Row.iAmountCents) : QStringLiteral("(none)");
}

QString SumText(const TOperationSum &Sum)
{
    const QString sAmount = LedgerAmountText(Sum.iCents);
    return Sum.iWithoutAmount == 0 ? sAmount : QStringLiteral("%1 (%2 without an amount)").arg(sAmount).arg(Sum.iWithoutAmount);
}

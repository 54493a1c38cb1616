/*
 * Turns the item lines of several orders into one pick list and writes its quantities and order
 * numbers as text. Quantities arrive as doubles and are held as whole thousandths until they are
 * printed. Add takes one order line at a time and merges known items through a hash from lookup
 * code to position; Lines then hands out a sorted copy, so the positions in the hash stay valid
 * and more lines may still be added.
 */
#include "picklist/picklistsummary.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

qint64 QuantityThousandths(double dQuantity)
{
    return std::llround(dQuantity * 1000.0);
}

QString ThousandthsText(qint64 iThousandths)
{
    const bool bNegative = iThousandths < 0;
    const qint64 iAbs = bNegative ? -iThousandths : iThousandths;
    QString sText = QString::number(iAbs / 1000);
    qint64 iFraction = iAbs % 1000;
    if (iFraction != 0) {
        // The padding keeps leading zeros: 4050 leaves a fraction of 50, which becomes "050" and
        // then "05", giving 4.05.
        QString sFraction = QString::number(iFraction).rightJustified(3, u'0');
        while (sFraction.endsWith(u'0'))
            sFraction.chop(1);
        sText += QLocale().decimalPoint() + sFraction;
    }
    return bNegative ? u'-' + sText : sText;
}

QString TPickLine::OrdersText() const
{
    QStringList parts;
    for (const auto &order : Orders)
        parts << QString::number(order.first) + u'\u00d7' + ThousandthsText(order.second);
    return parts.join(QStringLiteral(", "));
}

QString OrderNumbersText(QList<int> orderIDs)
{
    // Sorting comes first because unique drops only neighbouring duplicates and the run search
    // below expects ascending numbers.
    std::sort(orderIDs.begin(), orderIDs.end());
    orderIDs.erase(std::unique(orderIDs.begin(), orderIDs.end()), orderIDs.end());
    QStringList parts;
    for (qsizetype i = 0; i < orderIDs.size();) {
        qsizetype iLast = i;
        while (iLast + 1 < orderIDs.size() && orderIDs[iLast + 1] == orderIDs[iLast] + 1)
            ++iLast;
        // Three or more consecutive numbers become a range; 1001 and 1002 alone are listed
        // separately.
        if (iLast >= i + 2)
            parts << QStringLiteral("%1\u2013%2").arg(orderIDs[i]).arg(orderIDs[iLast]);
        else
            for (qsizetype j = i; j <= iLast; ++j)
                parts << QString::number(orderIDs[j]);
        i = iLast + 1;
    }
    return parts.join(QStringLiteral(", "));
}

void TPickListBuilder::Add(int iExchangeID, const TOrderLine &line)
{
    const qint64 iQuantity = QuantityThousandths(line.Quantity);
    const bool bUnknown = line.LookupCode.isEmpty() || line.LookupCode == u"?";
    if (!bUnknown) {
        const auto found = fByCode.constFind(line.LookupCode);
        if (found != fByCode.constEnd()) {
            TPickLine &pick = fLines[*found];
            pick.Thousandths += iQuantity;
            // Only the latest entry is compared, so the lines of one order must be added together
            // for it to appear once.
            if (!pick.Orders.isEmpty() && pick.Orders.constLast().first == iExchangeID)
                pick.Orders.last().second += iQuantity;
            else
                pick.Orders.append({iExchangeID, iQuantity});
            return;
        }
        // The size before the append is the position the new line will take.
        fByCode.insert(line.LookupCode, fLines.size());
    }
    TPickLine pick;
    pick.LookupCode = line.LookupCode;
    pick.Description = line.Description;
    pick.Bin = line.Bin.trimmed();
    pick.Thousandths = iQuantity;
    pick.Orders.append({iExchangeID, iQuantity});
    pick.Unknown = bUnknown;
    fLines.append(pick);
}

QList<TPickLine> TPickListBuilder::Lines() const
{
    QList<TPickLine> lines = fLines;
    std::stable_sort(lines.begin(), lines.end(), [](const TPickLine &left, const TPickLine &right) {
        if (left.Unknown != right.Unknown)
            return right.Unknown;
        if (left.Unknown)
            return CompareNaturally(left.Description, right.Description) < 0;
        const bool bLeftBin = HasBin(left.Bin);
        const bool bRightBin = HasBin(right.Bin);
        // Two items without a bin compare as equal, and the stable sort keeps them in order of
        // arrival.
        if (!bLeftBin || !bRightBin)
            return bLeftBin && !bRightBin;
        const int iBins = CompareNaturally(left.Bin, right.Bin);
        if (iBins != 0)
            return iBins < 0;
        return CompareNaturally(left.LookupCode, right.LookupCode) < 0;
    });
    return lines;
}

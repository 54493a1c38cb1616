/*
 * Puts packing-list lines in the order a person reads bin names. CompareNaturally walks both texts
 * in step, one run of digits or non-digits at a time, and the first run that differs decides.
 * SortByBin applies it to the trimmed bins and breaks ties by lookup code.
 */
#include "picklist/binorder.h"

#include <algorithm>

namespace {

// ASCII digits only; digits of other scripts are compared as text.
bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// iStart must lie inside the text, as its character sets the kind of run. "A10-2" has runs ending
// at 1, 3, 4 and 5.
qsizetype RunEnd(const QString &sText, qsizetype iStart)
{
    const bool bDigits = IsDigit(sText[iStart]);
    qsizetype iEnd = iStart;
    while (iEnd < sText.size() && IsDigit(sText[iEnd]) == bDigits)
        ++iEnd;
    return iEnd;
}

// Two runs of digits by value, without converting (a bin may hold more digits than an integer):
// fewer significant digits is smaller, then digit by digit.
int CompareNumbers(QStringView left, QStringView right)
{
    // The last digit stays, so "000" becomes "0" and "007" equals "7".
    while (left.size() > 1 && left.front() == u'0')
        left = left.mid(1);
    while (right.size() > 1 && right.front() == u'0')
        right = right.mid(1);
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    return left.compare(right);
}

} // namespace

int CompareNaturally(const QString &sLeft, const QString &sRight)
{
    qsizetype iLeft = 0;
    qsizetype iRight = 0;
    while (iLeft < sLeft.size() && iRight < sRight.size()) {
        const qsizetype iLeftEnd = RunEnd(sLeft, iLeft);
        const qsizetype iRightEnd = RunEnd(sRight, iRight);
        const QStringView left = QStringView(sLeft).mid(iLeft, iLeftEnd - iLeft);
        const QStringView right = QStringView(sRight).mid(iRight, iRightEnd - iRight);
        int iOrder = 0;
        if (IsDigit(left.front()) && IsDigit(right.front()))
            iOrder = CompareNumbers(left, right);
        else
            iOrder = left.compare(right, Qt::CaseInsensitive);
        if (iOrder != 0)
            return iOrder < 0 ? -1 : 1;
        iLeft = iLeftEnd;
        iRight = iRightEnd;
    }
    // One text is the start of the other: "B1" sorts before "B1-2".
    if (iLeft < sLeft.size())
        return 1;
    if (iRight < sRight.size())
        return -1;
    return 0;
}

bool HasBin(const QString &sBin)
{
    return !sBin.trimmed().isEmpty();
}

void SortByBin(QList<TOrderLine> &lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const TOrderLine &left, const TOrderLine &right) {
        const bool bLeftBin = HasBin(left.Bin);
        const bool bRightBin = HasBin(right.Bin);
        // Two lines without a bin give false both ways, so the stable sort keeps their order.
        if (!bLeftBin || !bRightBin)
            return bLeftBin && !bRightBin;
        const int iBins = CompareNaturally(left.Bin.trimmed(), right.Bin.trimmed());
        if (iBins != 0)
            return iBins < 0;
        return CompareNaturally(left.LookupCode, right.LookupCode) < 0;
    });
}

/*
 * Converts a decimal amount to signed whole cents, refusing with a reason any that has no cent
 * value, and converts cents back.
 */
#include "settle_amount.h"

#include "plugin/ledger/unit_settlementledger.h"

#include <cfloat>
#include <cmath>

std::optional<qint64> TenderedCents(double dAmount, QString &sProblem)
{
    const QString sAmount = QString::number(dAmount, 'g', 15);
    // Must come first: NaN makes every later comparison false and would reach the integer cast.
    if (!std::isfinite(dAmount)) {
        sProblem = QStringLiteral("the amount tendered %1 is not a finite number").arg(sAmount);
        return std::nullopt;
    }
    const double dCents = dAmount * 100.0;
    // The spare half cent only absorbs rounding at the limit; a real fraction there fails the
    // whole-cent test below.
    if (std::fabs(dCents) > double(kMaxAmountCents) + 0.5) {
        sProblem = QStringLiteral("the amount tendered %1 is beyond ±999,999,999.99").arg(sAmount);
        return std::nullopt;
    }
    const double dWhole = std::nearbyint(dCents);
    // What the decimal amount becomes in binary is a few units of the last place off a whole number.
    const double dTolerance = 1e-9 + 8 * DBL_EPSILON * std::fabs(dCents);
    // 19.99 gives about 1998.9999999999998 and passes as 1999; 19.995 gives about 1999.5 and is
    // refused. The second test stops a tiny nonzero amount such as 1e-12 from passing as zero.
    if (std::fabs(dCents - dWhole) > dTolerance || (dWhole == 0 && dAmount != 0)) {
        sProblem = QStringLiteral("the amount tendered %1 is not a whole number of cents").arg(sAmount);
        return std::nullopt;
    }
    return qint64(dWhole);
}

double AmountOfCents(qint64 iCents)
{
    return double(iCents) / 100.0;
}

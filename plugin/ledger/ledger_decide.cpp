// What a claim decides from the earlier attempts of the same card: one capture per card whatever the
// basket, and no refund beyond what was taken unless the cashier says it is a new return.
#include "unit_settlementledger.h"

#include <algorithm>

namespace {

bool IsRefund(const QString &sOperation)
{
    return sOperation == QLatin1String("refund") || sOperation == QLatin1String("tax refund");
}

QString CaptureOf(const QString &sRefund)
{
    return sRefund == QLatin1String("tax refund") ? QStringLiteral("tax authorizeandcapture") : QStringLiteral("capture");
}

// The latest attempt that satisfies Test, if any.
template <typename TTest>
const TLedgerRow *Latest(const QList<TLedgerRow> &lstRows, TTest Test)
{
    const auto Found = std::find_if(lstRows.crbegin(), lstRows.crend(), Test);
    return Found == lstRows.crend() ? nullptr : &*Found;
}

TLedgerClaim Stop(TLedgerClaim::TKind Kind, const TLedgerRow *pRow, qint64 iAskedCents)
{
    TLedgerClaim Claim;
    Claim.Kind = Kind;
    if (pRow)
        Claim.Row = *pRow;
    Claim.iAskedCents = iAskedCents;
    return Claim;
}

} // namespace

TLedgerClaim DecideAttempt(const QList<TLedgerRow> &lstAttempts, const TLedgerKey &Key)
{
    const qint64 iAsked = Key.bAmountKnown ? LedgerAmountCents(Key.dAmount) : 0;
    // An amount nobody stated (a tax) cannot differ from another.
    auto SameAmount = [&](const TLedgerRow &Row) { return !Row.bHasAmount || !Key.bAmountKnown || Row.iAmountCents == iAsked; };
    QList<TLedgerRow> lstSame;
    for (const TLedgerRow &Row : lstAttempts)
        if (Row.sOperation == Key.sOperation)
            lstSame.append(Row);
    if (!IsRefund(Key.sOperation)) {
        if (const TLedgerRow *pRow = Latest(lstSame, [&](const TLedgerRow &Row) { return Row.IsSettled() && SameAmount(Row); }))
            return Stop(TLedgerClaim::lcAlreadySettled, pRow, iAsked);
        if (const TLedgerRow *pRow = Latest(lstSame, [](const TLedgerRow &Row) { return Row.IsOpen(); }))
            return Stop(TLedgerClaim::lcOpenAttempt, pRow, iAsked);
        if (const TLedgerRow *pRow = Latest(lstSame, [](const TLedgerRow &Row) { return Row.IsSettled(); }))
            return Stop(TLedgerClaim::lcOtherAmount, pRow, iAsked);
        return Stop(TLedgerClaim::lcSend, nullptr, iAsked);
    }

    if (const TLedgerRow *pRow = Latest(lstSame, [](const TLedgerRow &Row) { return Row.IsOpen(); }))
        return Stop(TLedgerClaim::lcOpenAttempt, pRow, iAsked);
    qint64 iRefunded = 0;
    qint64 iCaptured = 0;
    bool bCaptured = false;
    for (const TLedgerRow &Row : lstAttempts) {
        if (!Row.IsSettled())
            continue;
        if (Row.sOperation == Key.sOperation)
            iRefunded += Row.iAmountCents;
        else if (Row.sOperation == CaptureOf(Key.sOperation) && Row.bHasAmount) {
            iCaptured += Row.iAmountCents;
            bCaptured = true;
        }
    }
    const TLedgerRow *pEqual = Latest(lstSame, [&](const TLedgerRow &Row) { return Row.IsSettled() && SameAmount(Row); });
    // A capture made before the ledger was kept is not there to weigh against: only a card whose
    // captures are recorded has a limit.
    const bool bExceeds = !pEqual && Key.bAmountKnown && bCaptured && iRefunded + iAsked > iCaptured;
    if (!pEqual && !bExceeds)
        return Stop(TLedgerClaim::lcSend, nullptr, iAsked);
    TLedgerClaim Claim = Stop(TLedgerClaim::lcRepeatedRefund,
                              pEqual ? pEqual : Latest(lstSame, [](const TLedgerRow &Row) { return Row.IsSettled(); }), iAsked);
    Claim.iCapturedCents = iCaptured;
    Claim.iRefundedCents = iRefunded;
    Claim.bExceedsCaptures = bExceeds;
    return Claim;
}

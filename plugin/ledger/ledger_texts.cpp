// The ledger's texts: its states and resolutions as the table writes them, the digests, and the
// cashier's prompts about earlier attempts.
#include "unit_settlementledger.h"

#include <QCryptographicHash>

#include <algorithm>

// StateFromText finds a state by comparing with these words, and the ledger's SQL names 'sent' and
// 'unanswered' literally, so a changed word would make existing rows unreadable. "unanswered"
// fills the ten characters of the state column exactly.
QString LedgerStateText(TLedgerState State)
{
    switch (State) {
    case lsSent:
        return QStringLiteral("sent");
    case lsAccepted:
        return QStringLiteral("accepted");
    case lsRefused:
        return QStringLiteral("refused");
    case lsUnanswered:
        return QStringLiteral("unanswered");
    }
    return {};
}

// No resolution is the empty text, which the updates look for with resolution = ''. The null
// string returned here is bound as an empty one by BindAll, as NULL would not match that test.
QString LedgerResolutionText(TLedgerResolution Resolution)
{
    switch (Resolution) {
    case lrNone:
        return {};
    case lrContinued:
        return QStringLiteral("continued");
    case lrTaken:
        return QStringLiteral("taken");
    case lrNotTaken:
        return QStringLiteral("not-taken");
    }
    return {};
}

// Hashes the UTF-8 bytes, so the digest does not depend on the machine's code page; its 64 hex
// digits are the width of the digest columns.
QString LedgerSha256Hex(const QString &sText)
{
    return QString::fromLatin1(QCryptographicHash::hash(sText.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString LedgerItemsHash(const QList<TLedgerItem> &Items)
{
    // One line per item, sorted, so that the same items staged in another order give the same digest.
    QStringList lstLines;
    lstLines.reserve(Items.size());
    // An item "A1" with quantity 2 and price 9.5 becomes "A1", tab, "2", tab, "9.5", newline.
    // Fifteen significant digits drop the noise of binary fractions: 0.1 + 0.2 is written as 0.3.
    for (const TLedgerItem &Item : Items)
        lstLines.append(Item.sLookupCode + u'\t' + QString::number(Item.dQuantity, 'g', 15) + u'\t'
                        + QString::number(Item.dPrice, 'g', 15) + u'\n');
    std::sort(lstLines.begin(), lstLines.end());
    return LedgerSha256Hex(lstLines.join(QString()));
}

QString LedgerLocalTimeText(const QDateTime &Time)
{
    return Time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The sign is set apart first because integer division would lose it: -5 / 100 is 0, but the text
// must be "-0.05". The remainder is padded to two digits, so 1205 gives "12.05".
QString LedgerAmountText(qint64 iAmountCents)
{
    const QString sSign = iAmountCents < 0 ? QStringLiteral("-") : QString();
    const qint64 iCents = iAmountCents < 0 ? -iAmountCents : iAmountCents;
    return sSign + QString::number(iCents / 100) + u'.' + QStringLiteral("%1").arg(iCents % 100, 2, 10, QLatin1Char('0'));
}

// One arg call with several strings fills the places in a single pass, so a percent sign in a till
// name is not taken for a place. The card number is turned into a string to allow that.
QString PaymentOpenAttemptPrompt(int iCard, const TLedgerRow &Row)
{
    return QStringLiteral("ERROR While Processing Payment: card %1 (ending %2), %3 of %4 was sent on %5 from %6 and no "
                          "answer came. Check the order in the web store before settling it again.")
        .arg(QString::number(iCard), Row.sLast4, Row.sOperation, LedgerAmountText(Row.iAmountCents),
             LedgerLocalTimeText(Row.Time), Row.sTill);
}

QString TaxOpenAttemptPrompt(const TLedgerRow &Row)
{
    // A row read without an amount carries 0 cents, which must not be shown as a stated tax of
    // 0.00.
    const QString sAmount = Row.bHasAmount ? QStringLiteral(" of ") + LedgerAmountText(Row.iAmountCents) : QString();
    return QStringLiteral("ERROR While Processing Tax: the tax settlement%1 was sent on %2 from %3 and no answer "
                          "came. Check the order in the web store before settling it again.")
        .arg(sAmount, LedgerLocalTimeText(Row.Time), Row.sTill);
}

namespace {

QString CardText(int iCard, const TLedgerRow &Row)
{
    // The calls may be chained here because the first value is a number, whose text can hold no
    // place marker.
    return QStringLiteral("card %1 (ending %2)").arg(iCard).arg(Row.sLast4);
}

const QString kNewReturn = QStringLiteral("If this is a new return, refund it in the web store and choose Continue; "
                                          "Cancel stops.");

} // namespace

QString PaymentOtherAmountPrompt(int iCard, const TLedgerClaim &Claim)
{
    return QStringLiteral("ERROR While Processing Payment: %1 was captured for %2 on %3 from %4; this settle asks for %5. "
                          "Check the order in the web store.")
        .arg(CardText(iCard, Claim.Row), LedgerAmountText(Claim.Row.iAmountCents), LedgerLocalTimeText(Claim.Row.Time),
             Claim.Row.sTill, LedgerAmountText(Claim.iAskedCents));
}

QString TaxOtherAmountPrompt(const TLedgerClaim &Claim)
{
    return QStringLiteral("ERROR While Processing Tax: the tax of this order was settled for %1 on %2 from %3; this settle "
                          "asks for %4. Check the order in the web store.")
        .arg(LedgerAmountText(Claim.Row.iAmountCents), LedgerLocalTimeText(Claim.Row.Time), Claim.Row.sTill,
             LedgerAmountText(Claim.iAskedCents));
}

// The case was decided before, in bExceedsCaptures. With 50.00 captured and 30.00 refunded, a
// request for 25.00 takes the second text, as 55.00 would exceed the capture; that text names
// totals, so it reads nothing from Claim.Row.
QString PaymentRepeatedRefundPrompt(int iCard, const TLedgerClaim &Claim)
{
    if (!Claim.bExceedsCaptures)
        return QStringLiteral("ERROR While Processing Payment: %1: a refund of %2 was already made on %3 from %4. ")
                   .arg(CardText(iCard, Claim.Row), LedgerAmountText(Claim.Row.iAmountCents),
                        LedgerLocalTimeText(Claim.Row.Time), Claim.Row.sTill)
               + kNewReturn;
    return QStringLiteral("ERROR While Processing Payment: card %1: a refund of %2 after the %3 already refunded would be "
                          "more than the %4 captured. ")
               .arg(QString::number(iCard), LedgerAmountText(Claim.iAskedCents), LedgerAmountText(Claim.iRefundedCents),
                    LedgerAmountText(Claim.iCapturedCents))
           + kNewReturn;
}

QString TaxRepeatedRefundPrompt(const TLedgerClaim &Claim)
{
    const QString sAmount = Claim.Row.bHasAmount ? QStringLiteral(" of ") + LedgerAmountText(Claim.Row.iAmountCents) : QString();
    if (!Claim.bExceedsCaptures)
        return QStringLiteral("ERROR While Processing Tax: a tax refund%1 was already made on %2 from %3. ")
                   .arg(sAmount, LedgerLocalTimeText(Claim.Row.Time), Claim.Row.sTill)
               + kNewReturn;
    return QStringLiteral("ERROR While Processing Tax: a tax refund of %1 after the %2 already refunded would be more than "
                          "the %3 settled. ")
               .arg(LedgerAmountText(Claim.iAskedCents), LedgerAmountText(Claim.iRefundedCents),
                    LedgerAmountText(Claim.iCapturedCents))
           + kNewReturn;
}

// The reason is appended rather than passed through arg, so percent signs in a database message
// stay as they are.
QString PaymentLedgerUnwritablePrompt(const QString &sReason)
{
    return QStringLiteral("ERROR While Processing Payment: the settlement ledger cannot be written: ") + sReason;
}

QString TaxLedgerUnwritablePrompt(const QString &sReason)
{
    return QStringLiteral("ERROR While Processing Tax: the settlement ledger cannot be written: ") + sReason;
}

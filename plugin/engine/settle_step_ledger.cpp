#include "settle_step_ledger.h"

#include "platform/core/errors.h"

void TStepLedger::RecordOutcome(qint64 iRowId, const TStepRequestResult &Result) const
{
    Guarded([&] {
        switch (Result.Answer) {
        case TSettleAnswer::Accepted:
            fLedger.Complete(iRowId, lsAccepted, Result.sResultCode, Result.sMessage, Result.TaxCents);
            break;
        case TSettleAnswer::NotSent:
            fLedger.RecordNotSent(iRowId, Result.sMessage);
            break;
        case TSettleAnswer::Refused:
            fLedger.Complete(iRowId, lsRefused, Result.sResultCode, Result.sMessage, Result.TaxCents);
            break;
        case TSettleAnswer::Unanswered:
            // A server error, a cut or unreadable answer, a time-out: the store may have acted on it,
            // so nobody may send it again unasked.
            fLedger.Complete(iRowId, lsUnanswered, QString(), Result.sMessage, Result.TaxCents);
            break;
        }
    });
}

void TStepLedger::RecordNotSent(qint64 iRowId, const QString &sReason) const
{
    Guarded([&] { fLedger.RecordNotSent(iRowId, sReason); });
}

void TStepLedger::RecordContinued(qint64 iRowId) const
{
    Guarded([&] { fLedger.RecordContinued(iRowId); });
}

void TStepLedger::RecordContinuedUnsent(const TLedgerKey &Key, const QString &sReason) const
{
    Guarded([&] { fLedger.RecordContinuedUnsent(Key, sReason); });
}

void TStepLedger::Guarded(const std::function<void()> &Write) const
{
    try {
        Write();
    } catch (const Exception &e) {
        if (fOnError)
            fOnError(e.Message());
    }
}

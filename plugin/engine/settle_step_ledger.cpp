/*
 * Turns what a claimed request gave into the state of its ledger row. The writes here go through
 * Guarded, which hands an Exception to fOnError instead of letting it reach the settle step.
 */
#include "settle_step_ledger.h"

#include "platform/core/errors.h"

// bAccepted is tested first, so Reach only sorts the failures: any value other than hrNotSent and
// hrAnswered is recorded as unanswered.
void TStepLedger::RecordOutcome(qint64 iRowId, const TStepRequestResult &Result) const
{
    Guarded([&] {
        if (Result.bAccepted)
            fLedger.Complete(iRowId, lsAccepted, Result.sResultCode, Result.sMessage);
        else if (Result.Reach == hrNotSent)
            fLedger.RecordNotSent(iRowId, Result.sMessage);
        else if (Result.Reach == hrAnswered)
            fLedger.Complete(iRowId, lsRefused, Result.sResultCode, Result.sMessage);
        else
            // Cut short, timed out or dropped: the store may have acted on it, so nobody may send it
            // again unasked.
            fLedger.Complete(iRowId, lsUnanswered, QString(), Result.sMessage);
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

void TStepLedger::Guarded(const std::function<void()> &Write) const
{
    try {
        Write();
    } catch (const Exception &e) {
        if (fOnError)
            fOnError(e.Message());
    }
}

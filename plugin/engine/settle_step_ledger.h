#pragma once

// The settlement ledger as the engine's steps use it: a request that moves money is claimed before
// it leaves and its row is then set from what the request gave. The ledger belongs to the settle
// driver; a row that cannot be completed stays "sent", which only ever stops a retry, and its error
// goes to OnError.

#include "plugin/ledger/unit_settlementledger.h"
#include "plugin/webclient/QelSettlementBase.h"

#include <QString>

#include <functional>
#include <optional>

// What one claimed request gave.
struct TStepRequestResult {
    TSettleAnswer Answer = TSettleAnswer::NotSent;
    QString sResultCode;                // of the reply, when it carried one
    QString sMessage;                   // the store's message, or why no answer came
    std::optional<qint64> TaxCents;     // a tax settlement's amount, when it is known
};

class TStepLedger {
public:
    using TOnError = std::function<void(const QString &sMessage)>;

    TStepLedger(TSettlementLedger &Ledger, TOnError OnError) : fLedger(Ledger), fOnError(std::move(OnError)) {}

    TLedgerClaim Claim(const TLedgerKey &Key) const { return fLedger.Claim(Key); }
    // Accepted, refused (the store said no), unanswered (the request may have reached the store and
    // nobody can tell what it did) or not sent.
    void RecordOutcome(qint64 iRowId, const TStepRequestResult &Result) const;
    // The claimed request was never handed to the network (the cashier cancelled first).
    void RecordNotSent(qint64 iRowId, const QString &sReason) const;
    void RecordContinued(qint64 iRowId) const;
    void RecordContinuedUnsent(const TLedgerKey &Key, const QString &sReason) const;

private:
    void Guarded(const std::function<void()> &Write) const;

    TSettlementLedger &fLedger;
    TOnError fOnError;
};

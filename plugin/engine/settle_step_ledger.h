#pragma once

// The settlement ledger as the engine's steps use it: a request that moves money is claimed before
// it leaves and its row is then set from what the request gave. The ledger belongs to the settle
// driver; a row that cannot be completed stays "sent", which only ever stops a retry, and its error
// goes to OnError.

#include "plugin/ledger/unit_settlementledger.h"
#include "platform/net/httpcli.h"

#include <QString>

#include <functional>

// What one claimed request gave.
struct TStepRequestResult {
    bool bAccepted = false;             // the store said result_code 0
    THttpRequestReach Reach = hrNotSent; // how far the request got
    QString sResultCode;                // of the reply, when it carried one
    QString sMessage;                   // the store's message, or why no answer came
};

class TStepLedger {
public:
    using TOnError = std::function<void(const QString &sMessage)>;

    TStepLedger(TSettlementLedger &Ledger, TOnError OnError) : fLedger(Ledger), fOnError(std::move(OnError)) {}

    TLedgerClaim Claim(const TLedgerKey &Key) const { return fLedger.Claim(Key); }
    // Accepted, refused (a complete reply that does not accept it, whatever its status), unanswered
    // (the request may have reached the store and no complete reply came) or not sent.
    void RecordOutcome(qint64 iRowId, const TStepRequestResult &Result) const;
    // The claimed request was never handed to the network (the cashier cancelled first).
    void RecordNotSent(qint64 iRowId, const QString &sReason) const;
    void RecordContinued(qint64 iRowId) const;

private:
    void Guarded(const std::function<void()> &Write) const;

    TSettlementLedger &fLedger;
    TOnError fOnError;
};

#pragma once

// The settlement journal as the engine's steps use it, all in one place so that another store of
// accepted settlements can take its place: was this request already accepted, and recording one
// that was. A journal that cannot be used is never a reason to stop a settle: its error goes to
// OnError and the step goes on.

#include "unit_settlementjournal.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

class TStepJournal {
public:
    using TOnError = std::function<void(const QString &sMessage)>;

    explicit TStepJournal(TOnError OnError) : fOnError(std::move(OnError)) {}

    // When the store accepted a request like Key lately; nullopt when it did not (or the journal
    // cannot be read).
    std::optional<QDateTime> FindAccepted(const TSettlementRecord &Key) const;
    void RecordAccepted(const TSettlementRecord &Record) const;
    // How an acceptance time reads in the log.
    static QString TimeText(const QDateTime &Time);

private:
    TOnError fOnError;
};

/*
 * Looks up and appends accepted settlements through a journal object made for each call; after an
 * Exception the lookup answers as if nothing was found.
 */
#include "settle_step_journal.h"

#include "platform/core/errors.h"

std::optional<QDateTime> TStepJournal::FindAccepted(const TSettlementRecord &Key) const
{
    try {
        return TSettlementJournal().FindAccepted(Key);
    } catch (const Exception &e) {
        if (fOnError)
            fOnError(e.Message());
        return std::nullopt;
    }
}

void TStepJournal::RecordAccepted(const TSettlementRecord &Record) const
{
    try {
        TSettlementJournal().Append(Record);
    } catch (const Exception &e) {
        if (fOnError)
            fOnError(e.Message());
    }
}

QString TStepJournal::TimeText(const QDateTime &Time)
{
    // A time held in UTC is shown in the computer's own zone.
    return Time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

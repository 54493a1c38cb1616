#include "unit_settle.h"

#include "unit_library.h"

#include "common/textutil.h"
#include "platform/core/ansi.h"

namespace {

// The checks that need neither the log nor the database. False when the operation must stop.
bool StagedTransactionCanSettle()
{
    TLibraryState &state = LibraryState();
    if (TrimControl(state.ConnectionString).isEmpty()) {
        StoreLastErrorText(QStringLiteral("Set connection string first!"));
        return false;
    }
    if (!state.StagedItems || state.StagedItems->Count() == 0) {
        StoreLastErrorText(QStringLiteral("No items? Did you forget to specify them?"));
        return false;
    }
    if (!ShortString(state.StagedTransaction.ReferenceNumber).contains("Order #")) {
        state.LookupTaxAmount = -2.0;
        StoreLastErrorText(QStringLiteral("Not a WebOrder"));
        return false;
    }
    return true;
}

} // namespace

bool SettleOperation(const QString &sOperation)
{
    Q_UNUSED(sOperation);
    if (!StagedTransactionCanSettle())
        return false;
    StoreLastErrorText(QStringLiteral("Settlement is not available in this build"));
    return false;
}

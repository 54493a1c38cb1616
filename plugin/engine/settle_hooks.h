#pragma once

// What a settle step hands its results and log lines to, and the POS object a tax store receives.

#include "weborder.h"

#include "common/hashedstringlist.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

// The POS automation object the engine would ask for database queries and the POS transaction's own
// entries. The exported interface never supplies one, so every call raises.
class TPOSObject {
public:
    [[noreturn]] void OpenRecordset(const QString &sSQL, bool bReadOnly);
    [[noreturn]] void TransactionEntries();
};

// Receives error texts as a short string (ANSI, at most 255 bytes).
using TSetLastErrorFunc = std::function<void(const QByteArray &sErrorMessage)>;
using TsetTransactionTaxAsItemFunc = std::function<void(TPOSObject &POSObject, double Amount,
                                                        THashedStringList *arrRequestData,
                                                        THashedStringList *arrResponseData)>;

// Where the engine's results and log lines go. Each may be empty: nothing is logged, no last error is
// kept, a looked-up tax amount is dropped.
struct TSettleHooks {
    TLogDebugFunc Log;
    TSetLastErrorFunc SetLastError;
    TsetTransactionTaxAsItemFunc StoreTax;
    // The tax a lookup of the same staged transaction gave, if one did.
    std::function<std::optional<double>()> StagedTax;
};

#pragma once

#include "QelSettlementBase.h"

// Tax lookups and tax settlements.
class TQelTaxSettlement : public TQelSettlementBase {
    Q_OBJECT

public:
    using TQelSettlementBase::TQelSettlementBase;

    // True when the web store accepted the request. Raises "arrRequestData is empty!" for a null
    // request list, and when the body cannot be built.
    bool SendRequest(const QString &sURL, THashedStringList *arrRequestData, THashedStringList *arrResponseData);
};

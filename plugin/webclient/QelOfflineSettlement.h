#pragma once

#include "QelSettlementBase.h"

// Payment settlements (captures and refunds of card tenders).
class TQelOfflineSettlement : public TQelSettlementBase {
    Q_OBJECT

public:
    using TQelSettlementBase::TQelSettlementBase;

    // True when the web store accepted the request. Raises only when the body cannot be built.
    bool SendRequest(const QString &sURL, THashedStringList *arrRequestData, THashedStringList *arrResponseData);
};

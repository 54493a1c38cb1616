#pragma once

// The tax part of a settle step: the order's tax lookup, capture or refund at the web store, one
// request per pass (one pass, or one per card when the order splits its items between merchants).

#include "settle_context.h"

#include <QString>

class TTaxSettler {
public:
    explicit TTaxSettler(TSettleContext &Context) : fContext(Context) {}

    // "lookup", "authorizeandcapture" or "refund".
    TStepOutcome performTaxRequest(const QString &sRequestType);
    // The tax endpoint of an order domain (deployment settings SecureBaseURL, InternalDomainSuffix).
    static QString TaxSettleURL(const QString &sDomain);

private:
    TStepOutcome TaxPass(const QString &sRequestType, int iPass, const QString &sTaxURL, const TTrevaliseCardList *Cards,
                         bool bDualTender);
    void StoreLookupResult();
    void RejectTransactionItemsNotMatchingFilter(const QDomElement &TransactionDataElement);
    TSettleContext::TClaimed ClaimTax(const QString &sRequestType);
    TLedgerKey TaxLedgerKey(const QString &sRequestType) const;
    void Debug(const QString &s, int level) const { fContext.Debug(s, level); }

    TSettleContext &fContext;
};

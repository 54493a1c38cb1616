#pragma once

#include "webstore_http.h"
#include "webstore_rules.h"

#include <QString>

struct TStoreOptions {
    QString sSalt;
    double dTaxRate = 0.0;
};

// The store side of the settlement interface: checks the signed request, answers tax lookups, tax
// captures/refunds and payment captures/refunds, applies the scripted faults and journals it all.
class TWebStore {
public:
    TWebStore(const TStoreOptions &Options, TFaultRules &Rules, TJournal &Journal);

    THttpAnswer Handle(const THttpRequest &Request);

private:
    TStoreOptions fOptions;
    TFaultRules &fRules;
    TJournal &fJournal;
};

// Digest of the request values: MD5 (upper-case hex) over the Windows-1252 bytes of the values joined
// with ".", then MD5 of that + "." + salt.
QString StoreRequestDigest(const QStringList &lstValues, const QString &sSalt);

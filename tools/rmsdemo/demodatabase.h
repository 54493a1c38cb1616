#pragma once

#include "tools/rmsdemo/demoorders.h"

#include <QString>

struct TDemoDatabaseOptions {
    QString OutFile;
    TWebOrderSettings Orders;
    QString PosFlavour = QStringLiteral("RMSSO"); // RMSSO, POSV3 (adds FileStorage) or WEJRMH (adds AR_ReasonCode)
    bool Overwrite = false;
};

// Writes the demo RMS database. The file is built under a temporary name next to the target and
// renamed into place only when complete, so a failure never leaves half a database and an existing
// file is replaced only with Overwrite. Throws Exception with a one-line reason.
void WriteDemoDatabase(const TDemoDatabaseOptions &options);

// The samples that WriteDemoDatabase writes with these options (the encrypted one needs an IV).
QList<TDemoOrder> SelectedOrders(const TWebOrderSettings &settings);

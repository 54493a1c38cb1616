#pragma once

// The ledger's times as its rows write them: UTC ISO 8601 with milliseconds and a Z, fixed width.

#include <QDateTime>
#include <QString>

QString LedgerTimeText(const QDateTime &Time);
// The UTC time of a row's text; invalid for a text that is none.
QDateTime LedgerTimeFromText(const QString &sText);

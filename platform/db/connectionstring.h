#pragma once

#include "platform/core/errors.h"

#include <QList>
#include <QString>

// Raised by the database layer: malformed connection strings, failed connects, failed statements,
// missing fields. Messages never carry a password.
class EDatabaseError : public Exception {
public:
    using Exception::Exception;
};

// One Key=Value pair of an OLE DB connection string, key as written (lookups ignore case).
struct TConnectionStringEntry {
    QString Key;
    QString Value;
};

// Splits "Key=Value;Key2=Value2" into pairs. Blanks around keys and unquoted values are dropped;
// values may be enclosed in double or single quotes with the quote doubled inside. Throws
// EDatabaseError naming what is wrong (never quoting a value, so passwords stay out of logs).
QList<TConnectionStringEntry> ParseConnectionString(const QString &s);

// Writes pairs back in the same syntax; values are quoted only where the syntax needs it.
QString BuildConnectionString(const QList<TConnectionStringEntry> &entries);

// A value as it must appear after "Key=": enclosed in double quotes (inner ones doubled) when it
// holds ';', '=', a quote or leading/trailing blanks, else unchanged.
QString QuoteConnectionStringValue(const QString &sValue);

// The value of sKey (case-insensitive; the first occurrence wins), "" when absent. Throws
// EDatabaseError when the string is malformed.
QString ConnectionStringValue(const QString &s, const QString &sKey);

// The string with the values of Password and PWD replaced by "********", for log lines. Works on
// any text, including strings that do not parse.
QString MaskConnectionStringPassword(const QString &s);

#pragma once

#include "platform/db/connectionstring.h"

#include <QString>

// Whether an OLE DB provider name is one of the SQL Server providers (SQLOLEDB, SQLOLEDB.1,
// SQLNCLI*, MSOLEDBSQL*).
bool IsSqlServerProvider(const QString &sProvider);

// Path of the FreeTDS ODBC driver library: the one odbcinst registers as "FreeTDS", else the known
// Debian location.
QString FreeTdsDriverPath();

// The ODBC connection string for QODBC that reaches the server an OLE DB SQL Server connection
// string names. Throws EDatabaseError when a needed part is missing or malformed.
QString OdbcConnectionString(const QString &sOleDbConnectionString, const QString &sDriver);

// An ODBC attribute value in braces where the ODBC grammar needs it ("}" doubled inside).
QString QuoteOdbcValue(const QString &sValue);

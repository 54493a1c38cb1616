#pragma once

#include "platform/db/connectionstring.h"

#include <QString>
#include <QStringList>

// Whether an OLE DB provider name is one of the SQL Server providers (SQLOLEDB, SQLOLEDB.1,
// SQLNCLI*, MSOLEDBSQL*).
bool IsSqlServerProvider(const QString &sProvider);

// The ODBC driver for SQL Server this system has, as DRIVER={...} names it: on Windows the first
// installed of PreferredSqlServerDriver's list, elsewhere the path of the FreeTDS driver library
// (the one odbcinst registers as "FreeTDS", else the known Debian location). Throws EDatabaseError
// when there is none.
QString SqlServerOdbcDriver();

// The first of "ODBC Driver 18 for SQL Server", "ODBC Driver 17 for SQL Server", "SQL Server Native
// Client 11.0" and "SQL Server" among the installed drivers (names ignoring case); "" when none is.
QString PreferredSqlServerDriver(const QStringList &installedDrivers);

// The ODBC connection string for QODBC that reaches the server an OLE DB SQL Server connection
// string names, in the attributes of sDriver: FreeTDS's, or on Windows Microsoft's, which take the
// Data Source as written and an Encrypt or TrustServerCertificate setting only where the OLE DB
// string asks (Driver 18 encrypts and checks the server certificate by default). Throws
// EDatabaseError when a needed part is missing or malformed.
QString OdbcConnectionString(const QString &sOleDbConnectionString, const QString &sDriver);

// An ODBC attribute value in braces where the ODBC grammar needs it ("}" doubled inside).
QString QuoteOdbcValue(const QString &sValue);

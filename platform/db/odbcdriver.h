#pragma once

// What the ODBC connection string of a SQL Server needs from the driver of this system, one source
// per system: FreeTDS elsewhere (odbcdriver_freetds.cpp), Microsoft's drivers on Windows
// (odbcdriver_win.cpp). Internal to this folder; odbcconnection.cpp reads the OLE DB string once.

#include <QString>
#include <QStringList>

// A SQL Server connection as an OLE DB connection string gives it, checked.
struct TSqlServerTarget {
    QString DataSource; // as written, trimmed ("tcp:db1,1500", "SHOP\SQLEXPRESS", "(local)")
    QString Host;       // the host alone; "(local)" and "." are "localhost"
    QString Port;       // the port; empty when an instance name is given without one
    QString Database;   // empty: the login's default database
    // Encryption only where the connection string asks: "yes", "no", "strict"; empty when it says
    // nothing, which leaves the driver's own default (Driver 18 encrypts and checks the certificate).
    QString Encrypt;
    QString TrustServerCertificate; // "yes", "no" or empty
};

// The attributes after DRIVER= that name the server and the database.
QStringList OdbcServerAttributes(const TSqlServerTarget &target);
// The attributes after the login that the driver needs.
QStringList OdbcDriverOptions(const TSqlServerTarget &target, const QString &sDriver);

#pragma once

#include <QStringList>

// The SQL Server names this machine's client configuration knows: the server sections of the
// FreeTDS configuration (~/.freetds.conf, then $FREETDSCONF or /etc/freetds/freetds.conf) followed
// by the ODBC data sources (~/.odbc.ini or $ODBCINI, then $ODBCSYSINI/odbc.ini or /etc/odbc.ini).
// Unreadable files are skipped: the list is then empty or partial, never an error.
QStringList AvailableSqlServers();

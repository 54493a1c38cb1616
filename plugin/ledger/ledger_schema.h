#pragma once

// The definition of the settlement ledger's table, one statement at a time, in both dialects. The
// SQL Server statements are also the script docs/sql/trevalise_settlements.sql a database
// administrator runs where the tills' login may not create tables.

#include <QStringList>

QStringList LedgerSqliteSchema();
QStringList LedgerSqlServerSchema();
// For a table made when every row had an amount: a tax settlement may now have none.
QStringList LedgerSqlServerUpgrade();
// What the script grants the tills' database principal (a role or user name, written as it is).
QStringList LedgerSqlServerGrants(const QString &sPrincipal);

#pragma once

// The definition of the settlement ledger's table, one statement at a time, in both dialects. The
// SQL Server statements are also the script docs/sql/trevalise_settlements.sql a database
// administrator runs where the tills' login may not create tables.

#include <QStringList>

QStringList LedgerSqliteSchema();
QStringList LedgerSqlServerSchema();

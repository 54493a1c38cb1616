#pragma once

#include "platform/db/adodb.h"

// The dialect objects TADOConnection hands out; one instance per backend.
const TSqlDialect &SqlServerDialect();
const TSqlDialect &SqliteDialect();

// The T-SQL statements of the SQL Server dialect, exposed for the checks that compare them. The
// table probe runs with the table's name bound; its text form shows the name as an N'' literal.
QString SqlServerUserTableExistsText(const QString &sTable);
QString SqlServerListDatabasesText();

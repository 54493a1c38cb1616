#pragma once

#include "platform/db/adodb.h"

// Statements that only T-SQL can run, answered per backend.
class TSqlDialect {
public:
    virtual ~TSqlDialect() = default;
    // Whether a user table of that name exists in the connected database.
    virtual bool UserTableExists(TADOConnection &connection, const QString &sTable) const = 0;
    // Names of the user databases on the server (SQLite: the main file's database name).
    virtual QStringList ListDatabases(TADOConnection &connection) const = 0;
};

// The dialect of the connection's backend (SQL Server for its providers, else SQLite); one instance
// per backend.
const TSqlDialect &DialectOf(const TADOConnection &connection);
const TSqlDialect &SqlServerDialect();
const TSqlDialect &SqliteDialect();

// The T-SQL statements of the SQL Server dialect, exposed for the checks that compare them. The
// table probe runs with the table's name bound; its text form shows the name as an N'' literal.
QString SqlServerUserTableExistsText(const QString &sTable);
QString SqlServerListDatabasesText();

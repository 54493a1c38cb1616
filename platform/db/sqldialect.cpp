/*
 * Answers whether a user table exists and which databases there are, with one implementation for
 * SQL Server and one for SQLite. DialectOf picks between them by the connection; both are
 * stateless shared objects that get the connection with each call. The SQL Server side runs its
 * statements through TADODataSet, while the SQLite side runs QSqlQuery on the connection's
 * database and turns a failed query into EDatabaseError. The two text functions return the SQL
 * Server statements without running them.
 */
#include "platform/db/sqldialect.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// T-SQL for "is there a user table of this name"; the name is bound to the placeholder.
const QString kSqlServerTableExistsStatement =
    QStringLiteral("IF EXISTS (SELECT * FROM dbo.sysobjects WHERE id = object_id(?) AND OBJECTPROPERTY(id, N'IsUserTable') = 1) "
                   "SELECT 1 as TableExists ELSE SELECT 0 as TableExists");

// object_id() parses its argument as a name: bracketed, a "]" in the table name is doubled so the
// whole name stays one identifier of the dbo schema.
QString SqlServerObjectName(const QString &sTable)
{
    // A table named a]b becomes [dbo].[a]]b]. A name given with its schema, such as dbo.Orders,
    // becomes [dbo].[dbo.Orders], so callers must pass the bare table name.
    QString sIdentifier = sTable;
    sIdentifier.replace(QStringLiteral("]"), QStringLiteral("]]"));
    return QStringLiteral("[dbo].[%1]").arg(sIdentifier);
}

class TSqlServerDialect : public TSqlDialect {
public:
    bool UserTableExists(TADOConnection &connection, const QString &sTable) const override
    {
        TADODataSet dataSet;
        dataSet.SetConnection(&connection);
        dataSet.SetCommandText(kSqlServerTableExistsStatement, {SqlServerObjectName(sTable)});
        dataSet.Open();
        // The statement yields a row holding 1 or 0 in either case, so the value decides and not
        // the presence of a row.
        return dataSet.RecordCount() > 0 && dataSet.FieldByName(QStringLiteral("TableExists")).AsInteger() == 1;
    }

    QStringList ListDatabases(TADOConnection &connection) const override
    {
        TADODataSet dataSet;
        dataSet.SetConnection(&connection);
        dataSet.SetCommandText(SqlServerListDatabasesText());
        dataSet.Open();
        QStringList names;
        // Read by position: the database name has to stay the first column of the result.
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            names.append(dataSet.Fields(0).AsString());
        return names;
    }
};

class TSqliteDialect : public TSqlDialect {
public:
    bool UserTableExists(TADOConnection &connection, const QString &sTable) const override
    {
        QSqlQuery query(connection.Database());
        // NOCASE folds ASCII letters only: orders finds Orders, but accented letters must match
        // exactly.
        query.prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
        query.addBindValue(sTable);
        // COUNT(*) gives a row even when nothing matches, so a missing row means failure, not "no
        // such table".
        if (!query.exec() || !query.next())
            throw EDatabaseError(QStringLiteral("Unable to look up table \"%1\": %2").arg(sTable, query.lastError().text()));
        return query.value(0).toInt() > 0;
    }

    // An SQLite connection holds one database per attached file; the main file comes first.
    QStringList ListDatabases(TADOConnection &connection) const override
    {
        QSqlQuery query(connection.Database());
        if (!query.exec(QStringLiteral("PRAGMA database_list")))
            throw EDatabaseError(QStringLiteral("Unable to list the databases: %1").arg(query.lastError().text()));
        QStringList names;
        while (query.next()) {
            // Column 2 is the file path; in-memory and temporary databases report an empty one and
            // are left out.
            const QString sFile = query.value(2).toString();
            if (!sFile.isEmpty())
                names.append(QFileInfo(sFile).fileName());
        }
        return names;
    }
};

} // namespace

QString SqlServerUserTableExistsText(const QString &sTable)
{
    return SqlTextWithValues(kSqlServerTableExistsStatement, {SqlServerObjectName(sTable)}, QStringLiteral("N"));
}

QString SqlServerListDatabasesText()
{
    return QStringLiteral("SELECT * FROM sysdatabases WHERE (name != 'master' AND name != 'tempdb' AND name != 'model' AND name != 'msdb')");
}

const TSqlDialect &DialectOf(const TADOConnection &connection)
{
    return connection.IsSqlServer() ? SqlServerDialect() : SqliteDialect();
}

const TSqlDialect &SqlServerDialect()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const TSqlServerDialect dialect;
    return dialect;
}

const TSqlDialect &SqliteDialect()
{
    static const TSqliteDialect dialect;
    return dialect;
}

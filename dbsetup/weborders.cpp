/*
 * Takes the presence of a user table named Exchange, probed through the dialect, as proof of web
 * orders.
 */
#include "dbsetup/weborders.h"

#include "platform/db/sqldialect.h"

QString WebOrdersProblem(TADOConnection &connection, const TSqlDialect &dialect)
{
    if (dialect.UserTableExists(connection, QStringLiteral("Exchange")))
        return {};
    return QStringLiteral("this database has no web orders (table Exchange is missing)");
}

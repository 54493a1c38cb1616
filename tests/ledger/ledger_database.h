/*
 * Ties a named SQLite connection to the life of an object: the constructor opens the file or ends
 * the test run with qFatal, and the other methods find the connection again by its stored name.
 */
#pragma once

// A connection of the ledger tests to a real SQLite file.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>

// One QSqlDatabase connection on a file, removed with the object.
class TDatabase {
public:
    explicit TDatabase(const QString &sFile, const QString &sOptions = QString())
        : fName(QStringLiteral("ledger-%1").arg(++fCount))
    {
        QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fName);
        Database.setDatabaseName(sFile);
        Database.setConnectOptions(sOptions);
        if (!Database.open())
            qFatal("cannot open %s: %s", qPrintable(sFile), qPrintable(Database.lastError().text()));
    }
    ~TDatabase()
    {
        // The handle made here is a temporary and gone before the next line, as removeDatabase
        // warns about connections still in use.
        QSqlDatabase::database(fName).close();
        QSqlDatabase::removeDatabase(fName);
    }
    QSqlDatabase Get() const { return QSqlDatabase::database(fName); }
    int Count(const QString &sWhere = QStringLiteral("1 = 1")) const
    {
        QSqlQuery Query(Get());
        // sWhere is pasted in as SQL text, not bound.
        if (!Query.exec(QStringLiteral("SELECT COUNT(*) FROM trevalise_settlements WHERE ") + sWhere) || !Query.next())
            qFatal("count failed: %s", qPrintable(Query.lastError().text()));
        return Query.value(0).toInt();
    }

private:
    static inline int fCount = 0;
    QString fName;
};


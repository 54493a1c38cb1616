#pragma once

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTextStream>

// Writes a text file (hive, client configuration) for a test; false when it cannot be written.
inline bool WriteTextFile(const QString &sPath, const QString &sText)
{
    QFile file(sPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(sText.toUtf8());
    return true;
}

inline QString ReadTextFile(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Runs statements on a real SQLite file (created when missing); the first failure is returned.
inline QString RunSqlite(const QString &sFile, const QStringList &statements)
{
    const QString sName = QStringLiteral("fixture-") + sFile;
    QString sError;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sName);
        db.setDatabaseName(sFile);
        if (!db.open()) {
            sError = db.lastError().text();
        } else {
            QSqlQuery query(db);
            for (const QString &sStatement : statements) {
                if (!query.exec(sStatement)) {
                    sError = sStatement + QStringLiteral(": ") + query.lastError().text();
                    break;
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(sName);
    return sError;
}

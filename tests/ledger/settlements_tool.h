#pragma once

// What the tests of the settlements tool share: the tool run as a real process, and attempts written
// into a real SQLite ledger the way a till writes them.

#include "plugin/ledger/unit_settlementledger.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <functional>

struct TToolRun {
    int iExit = -1;
    QString sOut;
    QString sErr;
};

inline TToolRun RunSettlements(const QString &sWorkingDir, const QStringList &lstArgs)
{
    QProcess Tool;
    Tool.setWorkingDirectory(sWorkingDir);
    Tool.start(QStringLiteral(SETTLEMENTS_PROGRAM), lstArgs);
    TToolRun Result;
    if (!Tool.waitForFinished(60000)) {
        Tool.kill();
        Tool.waitForFinished();
        return Result;
    }
    Result.iExit = Tool.exitStatus() == QProcess::NormalExit ? Tool.exitCode() : -1;
    Result.sOut = QString::fromUtf8(Tool.readAllStandardOutput());
    Result.sErr = QString::fromUtf8(Tool.readAllStandardError());
    return Result;
}

inline QDateTime UtcTime(const char *pIso)
{
    return QDateTime::fromString(QString::fromLatin1(pIso), Qt::ISODate).toUTC();
}

// One attempt claimed through the ledger as the till would, at a given time; returns its row id.
inline qint64 ClaimAttempt(TSettlementLedger &Ledger, const char *pTill, const char *pUser, const QDateTime &Time,
                           const TLedgerKey &Key)
{
    Ledger.SetTill(QString::fromLatin1(pTill));
    Ledger.SetUser(QString::fromLatin1(pUser));
    Ledger.SetClock([Time] { return Time; });
    const TLedgerClaim Claim = Ledger.Claim(Key);
    if (Claim.Kind != TLedgerClaim::lcSend)
        qFatal("fixture claim not sent: %s", qPrintable(Claim.sReason));
    return Claim.Row.iId;
}

inline qint64 ClaimAttempt(TSettlementLedger &Ledger, const char *pTill, const char *pUser, const char *pTime,
                           const TLedgerKey &Key)
{
    return ClaimAttempt(Ledger, pTill, pUser, UtcTime(pTime), Key);
}

inline TLedgerKey CaptureKey(const QString &sReference, double dAmount, const QString &sLast4,
                             const QString &sOperation = QStringLiteral("capture"))
{
    return {sReference, sOperation, dAmount, sLast4, LedgerSha256Hex(sReference + sLast4),
            LedgerSha256Hex(QStringLiteral("items ") + sReference)};
}

// Runs Write with a ledger over the SQLite file, on a connection of its own that is closed after.
inline void WithLedger(const QString &sDatabase, const std::function<void(QSqlDatabase &, TSettlementLedger &)> &Write)
{
    const QString sName = QStringLiteral("fixture");
    {
        QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sName);
        Database.setDatabaseName(sDatabase);
        if (!Database.open())
            qFatal("fixture database not opened");
        TSettlementLedger Ledger(Database);
        Write(Database, Ledger);
    }
    QSqlDatabase::removeDatabase(sName);
}

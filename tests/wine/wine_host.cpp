/*
 * Helpers with which a Linux test drives Windows programs through Wine. RunUnderWine() starts one
 * program by way of the wine-run script and gathers its exit code and output, and
 * ImportIntoWineRegistry() writes a .reg file and hands it to that same function to run regedit.
 * WinePath() and RegText() put paths and texts into the form those programs expect.
 * LedgerStatesOf() starts nothing: it opens the SQLite file directly and reads what a run left in
 * the ledger.
 */
#include "tests/wine/wine_host.h"

#include "plugin/ledger/unit_settlementledger.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>

QString WinePath(const QString &sUnixPath)
{
    // The path is cleaned while it still has Unix separators: /tmp/a/../b.reg becomes /tmp/b.reg,
    // then Z:\tmp\b.reg.
    return QStringLiteral("Z:") + QDir::cleanPath(sUnixPath).replace(u'/', u'\\');
}

QString RegText(QString sText)
{
    // Backslashes are doubled first. In the other order the backslash put before each quote would
    // itself be doubled, and the quote would end the value.
    return u'"' + sText.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\"")) + u'"';
}

TWineRun RunUnderWine(const QString &sPrefix, const QString &sProgram, const QStringList &args,
                      const QString &sPromptAnswer)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TREVALISE_WINEPREFIX"), sPrefix);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (sPromptAnswer.isEmpty())
        environment.remove(QStringLiteral("TREVALISE_PROMPT_ANSWER"));
    else
        environment.insert(QStringLiteral("TREVALISE_PROMPT_ANSWER"), sPromptAnswer);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TREVALISE_WINE_RUN), QStringList{sProgram} + args);
    TWineRun run;
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
        run.sOutput = QStringLiteral("(timed out) ") + QString::fromUtf8(process.readAllStandardOutput());
        return run;
    }
    // After a crash the exit code means nothing, so -1 stands in for it.
    run.iExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.sOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.sError = QString::fromLocal8Bit(process.readAllStandardError());
    if (run.iExit != 0)
        qInfo().noquote() << sProgram << "exit" << run.iExit << run.sError.right(2000);
    return run;
}

TWineRun ImportIntoWineRegistry(const QString &sPrefix, const QString &sRegFile, const QString &sSections)
{
    QFile file(sRegFile);
    if (!file.open(QIODevice::WriteOnly)) {
        TWineRun failed;
        failed.sError = sRegFile + QStringLiteral(" cannot be written");
        return failed;
    }
    file.write((QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") + sSections).toUtf8());
    file.close();
    return RunUnderWine(sPrefix, QStringLiteral("regedit"), {QStringLiteral("/S"), WinePath(sRegFile)});
}

QStringList LedgerStatesOf(const QString &sDatabaseFile, const QString &sReference)
{
    QStringList lstRows;
    const QString sConnection = QStringLiteral("wine-ledger");
    {
        // The inner block ends the life of db and Ledger before removeDatabase(), which needs
        // every handle on the connection to be gone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sConnection);
        db.setDatabaseName(sDatabaseFile);
        if (db.open()) {
            const TSettlementLedger Ledger(db);
            if (Ledger.HasTable()) {
                const QDateTime Now = QDateTime::currentDateTimeUtc();
                for (const TLedgerRow &Row : Ledger.Rows(Now.addDays(-2), Now.addDays(2)))
                    if (Row.sReference == sReference)
                        lstRows << Row.sOperation + u' ' + LedgerStateText(Row.State);
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(sConnection);
    return lstRows;
}

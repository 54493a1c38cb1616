#include "tests/wine/wine_host.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>

QString WinePath(const QString &sUnixPath)
{
    return QStringLiteral("Z:") + QDir::cleanPath(sUnixPath).replace(u'/', u'\\');
}

QString RegText(QString sText)
{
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
    run.iExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.sOutput = QString::fromUtf8(process.readAllStandardOutput());
    run.sError = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

#include "dbsetup/serverlist.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextStream>

namespace {

QString HomeFile(const char *pszName)
{
    return QDir::home().filePath(QString::fromLatin1(pszName));
}

QString EnvOr(const char *pszVariable, const QString &sFallback)
{
    const QString sValue = qEnvironmentVariable(pszVariable);
    return sValue.isEmpty() ? sFallback : sValue;
}

QStringList FreeTdsConfigFiles()
{
    return {HomeFile(".freetds.conf"), EnvOr("FREETDSCONF", QStringLiteral("/etc/freetds/freetds.conf"))};
}

QStringList OdbcIniFiles()
{
    const QString sSystemDir = EnvOr("ODBCSYSINI", QStringLiteral("/etc"));
    return {EnvOr("ODBCINI", HomeFile(".odbc.ini")), QDir(sSystemDir).filePath(QStringLiteral("odbc.ini"))};
}

// Section names of an ini-style file, in file order; comment lines (";" or "#") are skipped.
QStringList SectionNames(const QString &sFile)
{
    QFile file(sFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression reSection(QStringLiteral("^\\s*\\[([^\\]]*)\\]"));
    QStringList names;
    QTextStream stream(&file);
    QString sLine;
    while (stream.readLineInto(&sLine)) {
        const QRegularExpressionMatch match = reSection.match(sLine);
        if (match.hasMatch())
            names << match.captured(1).trimmed();
    }
    return names;
}

// Sections that configure the client itself rather than name a server.
bool IsSettingsSection(const QString &sName)
{
    static const QStringList settings{QStringLiteral("global"), QStringLiteral("ODBC"), QStringLiteral("ODBC Data Sources"),
                                      QStringLiteral("Default")};
    return settings.contains(sName, Qt::CaseInsensitive);
}

void AddServers(QStringList &servers, const QStringList &files)
{
    for (const QString &sFile : files)
        for (const QString &sName : SectionNames(sFile))
            if (!sName.isEmpty() && !IsSettingsSection(sName) && !servers.contains(sName, Qt::CaseInsensitive))
                servers << sName;
}

} // namespace

QStringList AvailableSqlServers()
{
    QStringList servers;
    AddServers(servers, FreeTdsConfigFiles());
    AddServers(servers, OdbcIniFiles());
    return servers;
}

/*
 * Collects server names from the client configuration files of the machine, without contacting any
 * server. The FreeTDS files are read first and the ODBC files second, all into one list, so the
 * order of the files decides the order of the names and which spelling of a duplicate is kept.
 */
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
    // A variable that is set but empty counts as unset.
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

struct TSection {
    QString Name;
    QString Host; // its "host" entry (FreeTDS), empty when none
};

// Sections of an ini-style file, in file order; comment lines (";" or "#") are skipped.
QList<TSection> Sections(const QString &sFile)
{
    QFile file(sFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Both patterns are anchored at the line start, and that is what skips comments: "; [old]" and
    // "# host = a" match neither.
    static const QRegularExpression reSection(QStringLiteral("^\\s*\\[([^\\]]*)\\]"));
    static const QRegularExpression reHost(QStringLiteral("^\\s*host\\s*=\\s*(\\S+)"), QRegularExpression::CaseInsensitiveOption);
    QList<TSection> sections;
    QTextStream stream(&file);
    QString sLine;
    while (stream.readLineInto(&sLine)) {
        // A host line applies to the section above it and is ignored before the first section; a
        // second one in the same section replaces the first. "host = sql1 main" gives "sql1",
        // since the value ends at the first blank.
        if (const QRegularExpressionMatch match = reSection.match(sLine); match.hasMatch())
            sections.append(TSection{match.captured(1).trimmed(), QString()});
        else if (const QRegularExpressionMatch host = reHost.match(sLine); host.hasMatch() && !sections.isEmpty())
            sections.last().Host = host.captured(1);
    }
    return sections;
}

// Sections that configure the client itself rather than name a server.
bool IsSettingsSection(const QString &sName)
{
    static const QStringList settings{QStringLiteral("global"), QStringLiteral("ODBC"), QStringLiteral("ODBC Data Sources"),
                                      QStringLiteral("Default")};
    return settings.contains(sName, Qt::CaseInsensitive);
}

// The examples a stock configuration ships with ("egServer50" on "symachine.domain.com"): they
// name no real server, and offering them only leads to "Unknown host machine name".
bool IsSampleSection(const TSection &section)
{
    static const QRegularExpression reSampleName(QStringLiteral("^egServer\\d*$"), QRegularExpression::CaseInsensitiveOption);
    // The domain must be the whole host or follow a dot: "db.example.com" is dropped,
    // "mydomain.com" is kept. A section without a host entry can only be dropped by its name.
    static const QRegularExpression reSampleHost(QStringLiteral("(^|\\.)(domain\\.com|example\\.(com|net|org))$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    return reSampleName.match(section.Name).hasMatch() || reSampleHost.match(section.Host).hasMatch();
}

void AddServers(QStringList &servers, const QStringList &files)
{
    // The list carries over between calls, and duplicates are found ignoring case: after "SHOP"
    // from one file, "shop" from a later one is left out.
    for (const QString &sFile : files)
        for (const TSection &section : Sections(sFile))
            if (!section.Name.isEmpty() && !IsSettingsSection(section.Name) && !IsSampleSection(section) &&
                !servers.contains(section.Name, Qt::CaseInsensitive))
                servers << section.Name;
}

} // namespace

QStringList AvailableSqlServers()
{
    QStringList servers;
    AddServers(servers, FreeTdsConfigFiles());
    AddServers(servers, OdbcIniFiles());
    return servers;
}

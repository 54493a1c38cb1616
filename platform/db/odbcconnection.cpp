#include "platform/db/odbcconnection.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace {

constexpr auto KnownFreeTdsDriverPath = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";
// 7.4 is what SQL Server 2012 and later speak; older servers answer the login with their own
// version and FreeTDS follows them down.
constexpr auto TdsVersion = "7.4";
// TEXTSIZE caps every text/ntext value the server sends; the driver's default (or a freetds.conf
// "text size") can be as low as 64 KB, which would silently cut long order documents.
constexpr auto TextSize = "2147483647";

struct TServerAddress {
    QString Host;
    QString Port; // empty when an instance name is given: the server's browser service finds the port
};

// Data Source forms: "host", "host,port", "host\instance", with an optional "tcp:" prefix;
// "(local)" and "." stand for this machine as they do for the Windows client.
TServerAddress ParseDataSource(const QString &sDataSource)
{
    QString sServer = sDataSource.trimmed();
    if (sServer.startsWith(QStringLiteral("tcp:"), Qt::CaseInsensitive))
        sServer = sServer.mid(4).trimmed();
    if (sServer.isEmpty())
        throw EDatabaseError(QStringLiteral("The connection string names no server (Data Source)."));

    QString sPort = QStringLiteral("1433");
    const qsizetype iComma = sServer.indexOf(u',');
    if (iComma >= 0) {
        sPort = sServer.mid(iComma + 1).trimmed();
        sServer = sServer.left(iComma).trimmed();
        bool bOk = false;
        const int iPort = sPort.toInt(&bOk);
        if (!bOk || iPort < 1 || iPort > 65535)
            throw EDatabaseError(QStringLiteral("The server \"%1\" has an invalid port \"%2\" in its Data Source.").arg(sServer, sPort));
        sPort = QString::number(iPort);
    }

    QString sInstance;
    const qsizetype iBackslash = sServer.indexOf(u'\\');
    if (iBackslash >= 0) {
        sInstance = sServer.mid(iBackslash + 1).trimmed();
        sServer = sServer.left(iBackslash).trimmed();
    }
    if (sServer.isEmpty())
        throw EDatabaseError(QStringLiteral("The Data Source \"%1\" names no server host.").arg(sDataSource.trimmed()));
    if (sServer == u"." || sServer.compare(u"(local)", Qt::CaseInsensitive) == 0)
        sServer = QStringLiteral("localhost");

    if (!sInstance.isEmpty() && iComma < 0)
        return {sServer + u'\\' + sInstance, QString()};
    return {sServer, sPort}; // an explicit port wins over an instance name, as with the Windows client
}

bool IsTrue(const QString &sValue)
{
    const QString s = sValue.trimmed();
    return s.compare(u"SSPI", Qt::CaseInsensitive) == 0 || s.compare(u"true", Qt::CaseInsensitive) == 0 ||
           s.compare(u"yes", Qt::CaseInsensitive) == 0;
}

// First value among several synonymous keys ("User ID" and "UID" mean the same to the provider).
QString FirstValue(const QList<TConnectionStringEntry> &entries, std::initializer_list<const char16_t *> keys)
{
    for (const char16_t *sKey : keys) {
        for (const TConnectionStringEntry &entry : entries) {
            if (entry.Key.compare(QString::fromUtf16(sKey), Qt::CaseInsensitive) == 0)
                return entry.Value;
        }
    }
    return QString();
}

bool HasKey(const QList<TConnectionStringEntry> &entries, const QString &sKey)
{
    for (const TConnectionStringEntry &entry : entries) {
        if (entry.Key.compare(sKey, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString DriverFromOdbcinst()
{
    QProcess process;
    process.start(QStringLiteral("odbcinst"), {QStringLiteral("-q"), QStringLiteral("-d"), QStringLiteral("-n"), QStringLiteral("FreeTDS")});
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return QString();
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(u'\n');
    for (const QString &sLine : lines) {
        const qsizetype iEquals = sLine.indexOf(u'=');
        if (iEquals > 0 && sLine.left(iEquals).trimmed().compare(u"Driver", Qt::CaseInsensitive) == 0)
            return sLine.mid(iEquals + 1).trimmed();
    }
    return QString();
}

} // namespace

bool IsSqlServerProvider(const QString &sProvider)
{
    const QString s = sProvider.trimmed().toUpper();
    return s.startsWith(u"SQLOLEDB") || s.startsWith(u"SQLNCLI") || s.startsWith(u"MSOLEDBSQL");
}

QString FreeTdsDriverPath()
{
    if (QFileInfo::exists(QString::fromLatin1(KnownFreeTdsDriverPath)))
        return QString::fromLatin1(KnownFreeTdsDriverPath);
    QString sRegistered = DriverFromOdbcinst();
    if (!sRegistered.isEmpty())
        return sRegistered;
    throw EDatabaseError(QStringLiteral("The FreeTDS ODBC driver is not installed (neither registered with odbcinst nor found at %1).")
                             .arg(QString::fromLatin1(KnownFreeTdsDriverPath)));
}

QString QuoteOdbcValue(const QString &sValue)
{
    const bool bNeedsBraces = sValue.contains(u';') || sValue.contains(u'{') || sValue.contains(u'}') || sValue.contains(u'=') ||
                              (!sValue.isEmpty() && (sValue.front().isSpace() || sValue.back().isSpace()));
    if (!bNeedsBraces)
        return sValue;
    QString sEscaped = sValue;
    sEscaped.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + sEscaped + u'}';
}

QString OdbcConnectionString(const QString &sOleDbConnectionString, const QString &sDriver)
{
    const QList<TConnectionStringEntry> entries = ParseConnectionString(sOleDbConnectionString);
    const TServerAddress address = ParseDataSource(FirstValue(entries, {u"Data Source", u"Server", u"Address"}));

    QStringList parts;
    parts << QStringLiteral("DRIVER={") + QString(sDriver).replace(QStringLiteral("}"), QStringLiteral("}}")) + u'}';
    parts << QStringLiteral("SERVER=") + QuoteOdbcValue(address.Host);
    if (!address.Port.isEmpty())
        parts << QStringLiteral("PORT=") + address.Port;
    const QString sDatabase = FirstValue(entries, {u"Initial Catalog", u"Database"});
    if (!sDatabase.isEmpty())
        parts << QStringLiteral("DATABASE=") + QuoteOdbcValue(sDatabase);

    if (IsTrue(FirstValue(entries, {u"Integrated Security", u"Trusted_Connection"}))) {
        // Single sign-on: FreeTDS uses the Kerberos ticket of the logged-on user.
        parts << QStringLiteral("Trusted_Connection=Yes");
    } else {
        const QString sUser = FirstValue(entries, {u"User ID", u"UID", u"User"});
        if (sUser.isEmpty())
            throw EDatabaseError(QStringLiteral("The connection string gives neither a User ID nor Integrated Security=SSPI."));
        parts << QStringLiteral("UID=") + QuoteOdbcValue(sUser);
        if (HasKey(entries, QStringLiteral("Password")) || HasKey(entries, QStringLiteral("PWD")))
            parts << QStringLiteral("PWD=") + QuoteOdbcValue(FirstValue(entries, {u"Password", u"PWD"}));
    }
    parts << QStringLiteral("TDS_Version=") + QString::fromLatin1(TdsVersion);
    parts << QStringLiteral("ClientCharset=UTF-8");
    parts << QStringLiteral("TextSize=") + QString::fromLatin1(TextSize);
    return parts.join(u';');
}

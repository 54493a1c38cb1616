/*
 * Translates an OLE DB connection string for SQL Server into the ODBC one a driver understands.
 * The text is parsed once into entries; from these come a checked target (host, port, database,
 * encryption) and the login attributes. The target then goes to OdbcServerAttributes and
 * OdbcDriverOptions, which write it in the driver's own terms. No state is kept between calls, and
 * whatever is missing or malformed ends in an EDatabaseError instead of a partial string.
 */
#include "platform/db/odbcconnection.h"

#include "odbcdriver.h"

#include <QStringList>

namespace {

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
    // The port is cut off before the instance because it comes last: "db1\SHOP,1500" gives port
    // 1500 first and leaves "db1\SHOP" to be split at the backslash.
    const qsizetype iComma = sServer.indexOf(u',');
    if (iComma >= 0) {
        sPort = sServer.mid(iComma + 1).trimmed();
        sServer = sServer.left(iComma).trimmed();
        bool bOk = false;
        const int iPort = sPort.toInt(&bOk);
        if (!bOk || iPort < 1 || iPort > 65535)
            throw EDatabaseError(QStringLiteral("The server \"%1\" has an invalid port \"%2\" in its Data Source.").arg(sServer, sPort));
        // Rewritten from the parsed number, so "01500" becomes "1500". The FreeTDS attributes
        // append the port without quoting, so it has to be plain digits.
        sPort = QString::number(iPort);
    }

    QString sInstance;
    const qsizetype iBackslash = sServer.indexOf(u'\\');
    if (iBackslash >= 0) {
        sInstance = sServer.mid(iBackslash + 1).trimmed();
        sServer = sServer.left(iBackslash).trimmed();
    }
    // Checked again because the cuts can leave nothing: ",1500" and "\SHOP" both pass the first
    // test but hold no host.
    if (sServer.isEmpty())
        throw EDatabaseError(QStringLiteral("The Data Source \"%1\" names no server host.").arg(sDataSource.trimmed()));
    // Compared only once port and instance are gone, so ".\SHOP" is recognised too and becomes
    // "localhost\SHOP".
    if (sServer == u"." || sServer.compare(u"(local)", Qt::CaseInsensitive) == 0)
        sServer = QStringLiteral("localhost");

    // The test is on iComma, not sPort, since sPort already holds the default 1433 when no port
    // was written.
    if (!sInstance.isEmpty() && iComma < 0)
        return {sServer + u'\\' + sInstance, QString()};
    return {sServer, sPort}; // an explicit port wins over an instance name, as with the Windows client
}

// An absent key arrives here as an empty string and counts as false, which sends LoginAttributes
// on to the user name and password.
bool IsTrue(const QString &sValue)
{
    const QString s = sValue.trimmed();
    return s.compare(u"SSPI", Qt::CaseInsensitive) == 0 || s.compare(u"true", Qt::CaseInsensitive) == 0 ||
           s.compare(u"yes", Qt::CaseInsensitive) == 0;
}

// First value among several synonymous keys ("User ID" and "UID" mean the same to the provider).
QString FirstValue(const QList<TConnectionStringEntry> &entries, std::initializer_list<const char16_t *> keys)
{
    // The order of keys decides, not the order in the string: with "UID=a;User ID=b" and keys
    // {User ID, UID} the result is b. A key that is present with an empty value still ends the
    // search.
    for (const char16_t *sKey : keys) {
        for (const TConnectionStringEntry &entry : entries) {
            if (entry.Key.compare(QString::fromUtf16(sKey), Qt::CaseInsensitive) == 0)
                return entry.Value;
        }
    }
    return QString();
}

// Tells an absent key from one with an empty value, which FirstValue returns alike as an empty
// string.
bool HasKey(const QList<TConnectionStringEntry> &entries, const QString &sKey)
{
    for (const TConnectionStringEntry &entry : entries) {
        if (entry.Key.compare(sKey, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// "Encrypt" (MSOLEDBSQL) or "Use Encryption for Data" (SQLOLEDB, SQLNCLI) as the ODBC drivers
// write it; empty when the string says nothing.
QString EncryptChoice(const QList<TConnectionStringEntry> &entries)
{
    // Only a missing setting yields the empty result. "Encrypt=" with nothing after it goes on and
    // ends in the exception below, so a setting that was written is never silently dropped.
    if (!HasKey(entries, QStringLiteral("Encrypt")) && !HasKey(entries, QStringLiteral("Use Encryption for Data")))
        return {};
    const QString s = FirstValue(entries, {u"Encrypt", u"Use Encryption for Data"}).trimmed();
    for (const char16_t *sYes : {u"yes", u"true", u"mandatory"})
        if (s.compare(QString::fromUtf16(sYes), Qt::CaseInsensitive) == 0)
            return QStringLiteral("yes");
    for (const char16_t *sNo : {u"no", u"false", u"optional"})
        if (s.compare(QString::fromUtf16(sNo), Qt::CaseInsensitive) == 0)
            return QStringLiteral("no");
    if (s.compare(u"strict", Qt::CaseInsensitive) == 0)
        return QStringLiteral("strict");
    throw EDatabaseError(QStringLiteral("The connection string's Encrypt value \"%1\" is none of Yes, No, Mandatory, Optional or Strict.").arg(s));
}

// "TrustServerCertificate" or "Trust Server Certificate"; empty when the string says nothing.
QString TrustChoice(const QList<TConnectionStringEntry> &entries)
{
    if (!HasKey(entries, QStringLiteral("TrustServerCertificate")) && !HasKey(entries, QStringLiteral("Trust Server Certificate")))
        return {};
    const QString s = FirstValue(entries, {u"TrustServerCertificate", u"Trust Server Certificate"}).trimmed();
    if (s.compare(u"yes", Qt::CaseInsensitive) == 0 || s.compare(u"true", Qt::CaseInsensitive) == 0)
        return QStringLiteral("yes");
    if (s.compare(u"no", Qt::CaseInsensitive) == 0 || s.compare(u"false", Qt::CaseInsensitive) == 0)
        return QStringLiteral("no");
    throw EDatabaseError(QStringLiteral("The connection string's TrustServerCertificate value \"%1\" is neither Yes nor No.").arg(s));
}

TSqlServerTarget TargetOf(const QList<TConnectionStringEntry> &entries)
{
    TSqlServerTarget target;
    target.DataSource = FirstValue(entries, {u"Data Source", u"Server", u"Address"}).trimmed();
    // A missing server key leaves DataSource empty, and ParseDataSource throws for that.
    const TServerAddress address = ParseDataSource(target.DataSource);
    target.Host = address.Host;
    target.Port = address.Port;
    target.Database = FirstValue(entries, {u"Initial Catalog", u"Database"});
    target.Encrypt = EncryptChoice(entries);
    target.TrustServerCertificate = TrustChoice(entries);
    return target;
}

// The login attributes: single sign-on (the Windows account, or FreeTDS's Kerberos ticket of the
// logged-on user), else a SQL Server login.
QStringList LoginAttributes(const QList<TConnectionStringEntry> &entries)
{
    // Integrated security wins: a User ID or Password in the same string is then ignored.
    if (IsTrue(FirstValue(entries, {u"Integrated Security", u"Trusted_Connection"})))
        return {QStringLiteral("Trusted_Connection=Yes")};
    const QString sUser = FirstValue(entries, {u"User ID", u"UID", u"User"});
    if (sUser.isEmpty())
        throw EDatabaseError(QStringLiteral("The connection string gives neither a User ID nor Integrated Security=SSPI."));
    QStringList parts{QStringLiteral("UID=") + QuoteOdbcValue(sUser)};
    // An empty password that was written is sent as "PWD="; without either key the attribute is
    // left out altogether.
    if (HasKey(entries, QStringLiteral("Password")) || HasKey(entries, QStringLiteral("PWD")))
        parts << QStringLiteral("PWD=") + QuoteOdbcValue(FirstValue(entries, {u"Password", u"PWD"}));
    return parts;
}

} // namespace

// Compares prefixes, so version suffixes such as ".1" in "SQLOLEDB.1" do not matter.
bool IsSqlServerProvider(const QString &sProvider)
{
    const QString s = sProvider.trimmed().toUpper();
    return s.startsWith(u"SQLOLEDB") || s.startsWith(u"SQLNCLI") || s.startsWith(u"MSOLEDBSQL");
}

QString PreferredSqlServerDriver(const QStringList &installedDrivers)
{
    // The wanted names form the outer loop, so preference beats installation order: {"SQL Server",
    // "ODBC Driver 17 for SQL Server"} gives Driver 17. Names must match whole, and the spelling
    // returned is the one listed here.
    for (const char16_t *sWanted : {u"ODBC Driver 18 for SQL Server", u"ODBC Driver 17 for SQL Server",
                                    u"SQL Server Native Client 11.0", u"SQL Server"}) {
        for (const QString &sInstalled : installedDrivers)
            if (sInstalled.trimmed().compare(QString::fromUtf16(sWanted), Qt::CaseInsensitive) == 0)
                return QString::fromUtf16(sWanted);
    }
    return {};
}

QString QuoteOdbcValue(const QString &sValue)
{
    const bool bNeedsBraces = sValue.contains(u';') || sValue.contains(u'{') || sValue.contains(u'}') || sValue.contains(u'=') ||
                              (!sValue.isEmpty() && (sValue.front().isSpace() || sValue.back().isSpace()));
    if (!bNeedsBraces)
        return sValue;
    QString sEscaped = sValue;
    // Only the closing brace is doubled, as it alone could end the value early: "a}b;c" becomes
    // "{a}}b;c}".
    sEscaped.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + sEscaped + u'}';
}

QString OdbcConnectionString(const QString &sOleDbConnectionString, const QString &sDriver)
{
    const QList<TConnectionStringEntry> entries = ParseConnectionString(sOleDbConnectionString);
    const TSqlServerTarget target = TargetOf(entries);
    QStringList parts;
    // The driver is put in braces unconditionally, unlike the values that go through
    // QuoteOdbcValue. The copy is needed because replace() changes the string in place and sDriver
    // is const.
    parts << QStringLiteral("DRIVER={") + QString(sDriver).replace(QStringLiteral("}"), QStringLiteral("}}")) + u'}';
    parts << OdbcServerAttributes(target);
    parts << LoginAttributes(entries);
    parts << OdbcDriverOptions(target, sDriver);
    return parts.join(u';');
}

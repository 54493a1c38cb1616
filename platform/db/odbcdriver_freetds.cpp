#include "odbcdriver.h"

#include "platform/db/odbcconnection.h"

#include <QFileInfo>
#include <QProcess>

namespace {

constexpr auto KnownFreeTdsDriverPath = "/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so";
// 7.4 is what SQL Server 2012 and later speak; older servers answer the login with their own
// version and FreeTDS follows them down.
constexpr auto TdsVersion = "7.4";
// TEXTSIZE caps every text/ntext value the server sends; the driver's default (or a freetds.conf
// "text size") can be as low as 64 KB, which would silently cut long order documents.
constexpr auto TextSize = "2147483647";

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

// The FreeTDS driver library: the one odbcinst registers as "FreeTDS", else the known Debian location.
QString SqlServerOdbcDriver()
{
    if (QFileInfo::exists(QString::fromLatin1(KnownFreeTdsDriverPath)))
        return QString::fromLatin1(KnownFreeTdsDriverPath);
    QString sRegistered = DriverFromOdbcinst();
    if (!sRegistered.isEmpty())
        return sRegistered;
    throw EDatabaseError(QStringLiteral("The FreeTDS ODBC driver is not installed (neither registered with odbcinst nor found at %1).")
                             .arg(QString::fromLatin1(KnownFreeTdsDriverPath)));
}

QStringList OdbcServerAttributes(const TSqlServerTarget &target)
{
    QStringList parts{QStringLiteral("SERVER=") + QuoteOdbcValue(target.Host)};
    if (!target.Port.isEmpty())
        parts << QStringLiteral("PORT=") + target.Port;
    if (!target.Database.isEmpty())
        parts << QStringLiteral("DATABASE=") + QuoteOdbcValue(target.Database);
    return parts;
}

QStringList OdbcDriverOptions(const TSqlServerTarget & /*target*/, const QString & /*sDriver*/)
{
    return {QStringLiteral("TDS_Version=") + QString::fromLatin1(TdsVersion), QStringLiteral("ClientCharset=UTF-8"),
            QStringLiteral("TextSize=") + QString::fromLatin1(TextSize)};
}

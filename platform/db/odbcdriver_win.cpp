#include "odbcdriver.h"

#include "platform/db/odbcconnection.h"

#include <windows.h>

#include <odbcinst.h>

#include <algorithm>
#include <vector>

namespace {

// The driver names ODBC has registered, from its double-0-terminated list.
QStringList InstalledDrivers()
{
    std::vector<wchar_t> buffer(4096);
    for (;;) {
        WORD iUsed = 0;
        if (!::SQLGetInstalledDriversW(buffer.data(), WORD(buffer.size()), &iUsed))
            return {};
        // a full buffer may have cut the list: read it again, larger, while a WORD can say so
        if (std::size_t(iUsed) + 1 < buffer.size() || buffer.size() >= 0xFFFF)
            break;
        buffer.resize(std::min<std::size_t>(buffer.size() * 4, 0xFFFF));
    }
    QStringList drivers;
    for (const wchar_t *p = buffer.data(); p < buffer.data() + buffer.size() && *p;) {
        const QString sName = QString::fromWCharArray(p);
        drivers << sName;
        p += sName.size() + 1;
    }
    return drivers;
}

} // namespace

QString SqlServerOdbcDriver()
{
    const QString sDriver = PreferredSqlServerDriver(InstalledDrivers());
    if (sDriver.isEmpty())
        throw EDatabaseError(QStringLiteral("No ODBC driver for SQL Server is installed (looked for \"ODBC Driver 18 for SQL Server\", "
                                            "\"ODBC Driver 17 for SQL Server\", \"SQL Server Native Client 11.0\" and \"SQL Server\")."));
    return sDriver;
}

// Microsoft's drivers read the Data Source as the OLE DB providers do ("tcp:", "host,port",
// "host\instance", "(local)" over shared memory), so it is passed on as written.
QStringList OdbcServerAttributes(const TSqlServerTarget &target)
{
    QStringList parts{QStringLiteral("SERVER=") + QuoteOdbcValue(target.DataSource)};
    if (!target.Database.isEmpty())
        parts << QStringLiteral("DATABASE=") + QuoteOdbcValue(target.Database);
    return parts;
}

// Encryption only as the connection string asks: certificate checks are never turned off here.
QStringList OdbcDriverOptions(const TSqlServerTarget &target, const QString &sDriver)
{
    if (target.Encrypt == u"strict" && sDriver.compare(u"ODBC Driver 18 for SQL Server", Qt::CaseInsensitive) != 0)
        throw EDatabaseError(QStringLiteral("Encrypt=Strict needs the ODBC Driver 18 for SQL Server; this machine has \"%1\".").arg(sDriver));
    QStringList parts;
    if (!target.Encrypt.isEmpty())
        parts << QStringLiteral("Encrypt=") + target.Encrypt;
    if (!target.TrustServerCertificate.isEmpty())
        parts << QStringLiteral("TrustServerCertificate=") + target.TrustServerCertificate;
    return parts;
}

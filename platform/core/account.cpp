/*
 * Asks the system for the host name and the account, with environment variables as the fallback
 * for the account.
 */
#include "account.h"

#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

QString ShortHostName()
{
    return QSysInfo::machineHostName().section(u'.', 0, 0);
}

QString OperatingSystemAccount()
{
#ifdef Q_OS_UNIX
    // The effective user id counts, so a set-user-ID run reports the account whose rights it has.
    if (const passwd *pEntry = ::getpwuid(::geteuid()); pEntry && pEntry->pw_name)
        return QString::fromLocal8Bit(pEntry->pw_name);
#endif
    const QString sUser = qEnvironmentVariable("USER");
    return sUser.isEmpty() ? qEnvironmentVariable("USERNAME") : sUser;
}

#include "debugchannel.h"

#include <syslog.h>

void WriteToSystemDebugChannel(const QString &sMessage)
{
    ::syslog(LOG_USER | LOG_DEBUG, "%s", sMessage.toUtf8().constData()); // the connection is opened once and kept
}

/*
 * Passes the QString's zero-terminated UTF-16 buffer to OutputDebugStringW without conversion.
 */
#include "debugchannel.h"

#include <windows.h>

void WriteToSystemDebugChannel(const QString &sMessage)
{
    ::OutputDebugStringW(reinterpret_cast<const wchar_t *>(sMessage.utf16()));
}

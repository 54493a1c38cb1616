/*
 * Passes each request of the plain C host on to one Windows call, turning handles into void
 * pointers and OLE strings into uint16_t pointers. It keeps no state, so the caller must unload
 * what it loads and free the strings it allocates.
 */
#include "chost_system.h"

#include <windows.h>
#include <oleauto.h>

void *HostLoad(const char *path, unsigned long *error)
{
    /* The error code is read straight after the load, before another system call can replace it. */
    HMODULE library = LoadLibraryA(path);
    *error = library ? 0 : GetLastError();
    return (void *)library;
}

void *HostSymbol(void *library, const char *name)
{
    return (void *)GetProcAddress((HMODULE)library, name);
}

int HostUnload(void *library)
{
    return FreeLibrary((HMODULE)library) != 0;
}

uint16_t *HostAllocString(const uint16_t *text, uint32_t length)
{
    return (uint16_t *)SysAllocStringLen((const OLECHAR *)text, length);
}

uint32_t HostStringLength(const uint16_t *text)
{
    return SysStringLen((BSTR)text);
}

uint32_t HostStringByteLength(const uint16_t *text)
{
    return SysStringByteLen((BSTR)text);
}

void HostFreeString(uint16_t *text)
{
    SysFreeString((BSTR)text);
}

int HostSetCurrentFolder(const char *folder)
{
    return SetCurrentDirectoryA(folder) != 0;
}

int HostModuleLoaded(const char *name)
{
    return GetModuleHandleA(name) != NULL;
}

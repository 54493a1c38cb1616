/* The few system services the plain C host needs, behind names of its own: the Windows headers
 * declare a GetLastError of their own, so they never meet the library's header in one file. */
#ifndef CHOST_SYSTEM_H
#define CHOST_SYSTEM_H

#include <stddef.h>
#include <stdint.h>

void *HostLoad(const char *path, unsigned long *error);   /* LoadLibraryA by full path */
void *HostSymbol(void *library, const char *name);        /* GetProcAddress */
int HostUnload(void *library);                            /* FreeLibrary */
uint16_t *HostAllocString(const uint16_t *text, uint32_t length); /* SysAllocStringLen */
uint32_t HostStringLength(const uint16_t *text);           /* SysStringLen */
uint32_t HostStringByteLength(const uint16_t *text);       /* SysStringByteLen */
void HostFreeString(uint16_t *text);                       /* SysFreeString */
int HostSetCurrentFolder(const char *folder);              /* SetCurrentDirectoryA */
int HostModuleLoaded(const char *name);                    /* GetModuleHandleA != NULL */

#endif

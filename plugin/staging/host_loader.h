#pragma once

// Loading a shared library at run time the way a host does, with the system's own loader: dlopen on
// Linux, LoadLibraryW on Windows. Kept apart from the exports' declarations because the Windows
// headers declare a GetLastError of their own. Free of Qt.

#include <string>

// The library at sPath (UTF-8), or nullptr with the system's reason in sError.
void *HostLoadLibrary(const std::string &sPath, std::string &sError);
// The address of an export by its plain name, or nullptr.
void *HostLibrarySymbol(void *pLibrary, const char *sName);
void HostFreeLibrary(void *pLibrary);
// The folder of the running program, ending in a separator ("" when the system cannot say).
std::string HostProgramFolder();
// The library's file name on this system ("libTrevaliseCommerce.so", "TrevaliseCommerce.dll").
const char *HostLibraryFileName();

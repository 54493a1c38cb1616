/*
 * Implements the run-time loader over dlopen, dlsym and dlclose, and finds the program's folder
 * through the /proc/self/exe link.
 */
#include "plugin/staging/host_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

void *HostLoadLibrary(const std::string &sPath, std::string &sError)
{
    void *pLibrary = dlopen(sPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!pLibrary)
        sError = dlerror();
    return pLibrary;
}

void *HostLibrarySymbol(void *pLibrary, const char *sName)
{
    return dlsym(pLibrary, sName);
}

void HostFreeLibrary(void *pLibrary)
{
    if (pLibrary)
        dlclose(pLibrary);
}

std::string HostProgramFolder()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating null, so the returned length alone bounds the path.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    const std::string self(buffer, std::size_t(length));
    // "/opt/pos/till" has its last slash at index 8, so nine characters, "/opt/pos/", remain.
    return self.substr(0, self.rfind('/') + 1);
}

const char *HostLibraryFileName()
{
    return "libTrevaliseCommerce.so";
}

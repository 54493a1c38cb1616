#include "report/rvprintservice.h"

#include <dlfcn.h>

namespace {

// Statuses up to 0x00ff are successes (RFC 8011, 4.1.6); 0x0400 and up are refusals and errors.
constexpr int kLastSuccessfulStatus = 0x00ff;

} // namespace

// The print support plug-in has CUPS's client library loaded already: it is looked up, never
// loaded (a process that never printed through CUPS has nothing to report).
QString RefusedPrintJob()
{
    void *library = dlopen("libcups.so.2", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return {};
    using TLastError = int (*)();
    using TLastErrorString = const char *(*)();
    const auto lastError = reinterpret_cast<TLastError>(dlsym(library, "cupsLastError"));
    const auto lastErrorString = reinterpret_cast<TLastErrorString>(dlsym(library, "cupsLastErrorString"));
    QString sWhy;
    if (lastError && lastErrorString && lastError() > kLastSuccessfulStatus) {
        const char *pszWhy = lastErrorString();
        sWhy = pszWhy && *pszWhy ? QString::fromLocal8Bit(pszWhy) : QStringLiteral("status 0x%1").arg(lastError(), 4, 16, QLatin1Char('0'));
    }
    dlclose(library);
    return sWhy;
}

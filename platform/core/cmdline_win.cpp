#include "cmdline.h"

#include <windows.h>

#include <shellapi.h>

#include <memory>

namespace {

struct TLocalFree {
    void operator()(wchar_t **p) const { ::LocalFree(p); }
};

} // namespace

QStringList ProcessArguments()
{
    // split as the C runtime of a Windows program splits it (quotes, backslashes before quotes)
    int iCount = 0;
    const std::unique_ptr<wchar_t *, TLocalFree> args(::CommandLineToArgvW(::GetCommandLineW(), &iCount));
    QStringList list;
    if (!args)
        return list;
    for (int i = 0; i < iCount; ++i)
        list << QString::fromWCharArray(args.get()[i]);
    return list;
}

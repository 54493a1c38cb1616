#include "shellfolders.h"

#include <QDir>

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

// <shlobj.h> defines the CSIDL values as macros, the names of the header's own constants (same
// values); the header's are meant below.
#undef CSIDL_DESKTOP

#include <memory>

namespace {

struct TCoTaskMemFree {
    void operator()(wchar_t *p) const { ::CoTaskMemFree(p); }
};

// The known folder each CSIDL value of the header stands for; null for one this code does not know.
const KNOWNFOLDERID *KnownFolderOf(int iFolder)
{
    switch (iFolder) {
    case CSIDL_DESKTOP:
        return &FOLDERID_Desktop;
    default:
        return nullptr;
    }
}

} // namespace

QString GetSpecialFolderPath(int iFolder)
{
    const KNOWNFOLDERID *pFolder = KnownFolderOf(iFolder);
    if (!pFolder)
        return {};
    wchar_t *pPath = nullptr;
    // the pointer is handed back even when the call fails, and is freed either way
    const HRESULT iResult = ::SHGetKnownFolderPath(*pFolder, KF_FLAG_DEFAULT, nullptr, &pPath);
    const std::unique_ptr<wchar_t, TCoTaskMemFree> path(pPath);
    if (FAILED(iResult) || !path)
        return {};
    // callers join names with '/', as with every path Qt hands out
    return QDir::fromNativeSeparators(QString::fromWCharArray(path.get()));
}

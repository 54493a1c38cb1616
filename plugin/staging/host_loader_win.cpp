/*
 * Loads a library, looks up its exports and frees it through the Win32 loader, converting between
 * the interface's UTF-8 and the UTF-16 of the wide system calls. Paths go in through Wide; the
 * program's path and the system's error texts come back through Utf8. A failed load is reported as
 * the error number, followed by the system's message when there is one.
 */
#include "plugin/staging/host_loader.h"

#include <windows.h>

#include <vector>

namespace {

std::wstring Wide(const std::string &sUtf8)
{
    if (sUtf8.empty())
        return {};
    // The first call only measures and the second fills; with an explicit length no terminating
    // null is counted.
    const int iLength = MultiByteToWideChar(CP_UTF8, 0, sUtf8.data(), int(sUtf8.size()), nullptr, 0);
    std::wstring wide(std::size_t(iLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, sUtf8.data(), int(sUtf8.size()), wide.data(), iLength);
    return wide;
}

std::string Utf8(const wchar_t *pWide, int iLength)
{
    if (iLength <= 0)
        return {};
    const int iBytes = WideCharToMultiByte(CP_UTF8, 0, pWide, iLength, nullptr, 0, nullptr, nullptr);
    std::string text(std::size_t(iBytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, pWide, iLength, text.data(), iBytes, nullptr, nullptr);
    return text;
}

std::string SystemMessage(DWORD iError)
{
    wchar_t *pText = nullptr;
    // The system allocates this text itself, so it must be released with LocalFree, after Utf8 has
    // copied it.
    const DWORD iLength = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                             FORMAT_MESSAGE_IGNORE_INSERTS,
                                         nullptr, iError, 0, reinterpret_cast<wchar_t *>(&pText), 0, nullptr);
    std::string text = Utf8(pText, int(iLength));
    LocalFree(pText);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return "error " + std::to_string(iError) + (text.empty() ? std::string() : ": " + text);
}

} // namespace

void *HostLoadLibrary(const std::string &sPath, std::string &sError)
{
    // A host loads the plug-in by its full path and nothing else: no altered search path, so a
    // library that needs anything beside it fails here as it would in the host.
    HMODULE library = LoadLibraryW(Wide(sPath).c_str());
    if (!library)
        sError = SystemMessage(::GetLastError());
    return reinterpret_cast<void *>(library);
}

void *HostLibrarySymbol(void *pLibrary, const char *sName)
{
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(pLibrary), sName));
}

void HostFreeLibrary(void *pLibrary)
{
    if (pLibrary)
        FreeLibrary(static_cast<HMODULE>(pLibrary));
}

std::string HostProgramFolder()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD iLength = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (iLength == 0)
            return {};
        // A length equal to the buffer size means the path was cut off, so the buffer doubles,
        // from 260 to 520 and on, until it fits.
        if (iLength < buffer.size()) {
            std::string self = Utf8(buffer.data(), int(iLength));
            return self.substr(0, self.find_last_of("\\/") + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

const char *HostLibraryFileName()
{
    return "TrevaliseCommerce.dll";
}

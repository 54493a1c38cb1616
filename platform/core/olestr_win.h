#pragma once

// OLE strings from oleaut32, the allocator a Windows host frees with. Included through olestr.h.
//
// The three functions are declared here, as the Windows API documents them, instead of through
// <windows.h>: this header reaches the export boundary, whose GetLastError export would clash with
// the system function of that name, and hosts that want no Windows macros. The declarations agree
// with the system headers, so a file may include both.

#include <cstdint>

extern "C" {
__declspec(dllimport) wchar_t *__stdcall SysAllocStringLen(const wchar_t *pText, unsigned int iLength);
__declspec(dllimport) unsigned int __stdcall SysStringLen(wchar_t *p);
__declspec(dllimport) void __stdcall SysFreeString(wchar_t *p);
}

// A fresh string of iLength characters copied from pText (left uninitialised when pText is null),
// or null when memory runs out.
inline OleStr OleStrAlloc(const char16_t *pText, uint32_t iLength)
{
    return reinterpret_cast<OleStr>(::SysAllocStringLen(reinterpret_cast<const wchar_t *>(pText), iLength));
}

// The length in characters (SysStringByteLen would give bytes).
inline uint32_t OleStrLen(const char16_t *p)
{
    return p ? ::SysStringLen(reinterpret_cast<wchar_t *>(const_cast<char16_t *>(p))) : 0;
}

inline void OleStrFree(char16_t *p)
{
    if (p)
        ::SysFreeString(reinterpret_cast<wchar_t *>(p));
}

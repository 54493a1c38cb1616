#pragma once

// OLE strings: UTF-16 with their length stored before the first character and a terminating 0,
// allocated by one allocator that host and library share, so either side frees what the other
// made. A null pointer is the empty string. Header-only and free of Qt, so the export boundary
// and hosts can use it.
//
// The allocator is the system's: oleaut32 on Windows (olestr_win.h), a malloc block laid out the
// same way elsewhere (olestr_posix.h). Both offer OleStrAlloc, OleStrLen (in characters) and
// OleStrFree. A header cannot be chosen by the build as source files are, hence this one switch.

#include <cstdint>

typedef char16_t *OleStr;

#if defined(_WIN32)
#include "olestr_win.h"
#else
#include "olestr_posix.h"
#endif

// Replaces *pTarget by a fresh copy of the text, releasing what it held (reallocation semantics of
// a caller-owned string variable).
inline void OleStrAssign(OleStr *pTarget, const char16_t *pText, uint32_t iLength)
{
    OleStr fresh = iLength ? OleStrAlloc(pText, iLength) : nullptr;
    OleStrFree(*pTarget);
    *pTarget = fresh;
}

/*
 * Opens the library, fills the inherited function pointers from it and wraps the calls that pass
 * strings in QString terms. A failed load leaves a null handle and a reason in fLoadError.
 */
#include "tests/plugin/loadedlibrary.h"

#include <dlfcn.h>

TLoadedLibrary::TLoadedLibrary()
{
    fHandle = dlopen(TREVALISE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!fHandle) {
        fLoadError = QString::fromLocal8Bit(dlerror());
        return;
    }
    // One missing export fails the whole load. The handle is nulled after closing so that the
    // destructor does not close it again.
    if (const char *sMissing = ResolveHostExports(fHandle, *this)) {
        fLoadError = QStringLiteral("the library has no export ") + QString::fromLatin1(sMissing);
        dlclose(fHandle);
        fHandle = nullptr;
    }
}

TLoadedLibrary::~TLoadedLibrary()
{
    if (fHandle)
        dlclose(fHandle);
}

QString TLoadedLibrary::LastError()
{
    OleStr message = nullptr;
    GetLastError(&message);
    const QString text = FromOleStr(message);
    // fromUtf16() has already copied the characters, so the string can go.
    OleStrFree(message);
    return text;
}

void TLoadedLibrary::SetConnection(const QString &sConnection)
{
    THostOleStr connection(sConnection);
    SetConnectionString(connection.get());
}

double TLoadedLibrary::LookupTax()
{
    const unsigned char reserved[1] = {0};
    return Lookup(reserved);
}

// A null QString becomes a null pointer, while an empty one that is not null still gets an
// allocated string.
THostOleStr::THostOleStr(const QString &sText)
    : fText(sText.isNull() ? nullptr
                           : OleStrAlloc(reinterpret_cast<const char16_t *>(sText.utf16()), uint32_t(sText.size())))
{
}

QString FromOleStr(const char16_t *p)
{
    return p ? QString::fromUtf16(p, OleStrLen(p)) : QString();
}

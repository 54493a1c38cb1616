/*
 * Loads the library at run time, binds its exports to the TLoadedLibrary object and converts
 * between QString and the OleStr strings those exports take and return.
 */
#include "tests/plugin/loadedlibrary.h"

TLoadedLibrary::TLoadedLibrary()
{
    std::string sError;
    fHandle = HostLoadLibrary(TREVALISE_LIBRARY_PATH, sError);
    if (!fHandle) {
        fLoadError = QString::fromStdString(sError);
        return;
    }
    if (const char *sMissing = ResolveHostExports(fHandle, *this)) {
        fLoadError = QStringLiteral("the library has no export ") + QString::fromLatin1(sMissing);
        HostFreeLibrary(fHandle);
        // With the handle cleared, the destructor can't free the same library a second time.
        fHandle = nullptr;
    }
}

TLoadedLibrary::~TLoadedLibrary()
{
    HostFreeLibrary(fHandle);
}

QString TLoadedLibrary::LastError()
{
    OleStr message = nullptr;
    GetLastError(&message);
    // Copies the text, so it has to come before the free below.
    const QString text = FromOleStr(message);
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

// A null QString stays a null pointer, while an empty one still gets an allocated string of length
// 0.
THostOleStr::THostOleStr(const QString &sText)
    : fText(sText.isNull() ? nullptr
                           : OleStrAlloc(reinterpret_cast<const char16_t *>(sText.utf16()), uint32_t(sText.size())))
{
}

QString FromOleStr(const char16_t *p)
{
    return p ? QString::fromUtf16(p, OleStrLen(p)) : QString();
}

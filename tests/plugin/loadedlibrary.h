#pragma once

// The built TrevaliseCommerce loaded with dlopen, its ten exports resolved by name: tests drive the
// library through the same boundary a point-of-sale host uses. Each instance loads the library anew
// (and unloads it when it goes), so every test starts from the state of a freshly loaded library.

#include "plugin/staging/host_exports.h"
#include "platform/core/olestr.h"

#include <QString>

class TLoadedLibrary : public THostExports {
public:
    TLoadedLibrary();
    ~TLoadedLibrary();
    TLoadedLibrary(const TLoadedLibrary &) = delete;
    TLoadedLibrary &operator=(const TLoadedLibrary &) = delete;

    bool IsLoaded() const { return fHandle != nullptr; }
    QString LoadError() const { return fLoadError; }

    // Conveniences in host terms.
    QString LastError();
    void SetConnection(const QString &sConnection);
    double LookupTax();

private:
    void *fHandle = nullptr;
    QString fLoadError;
};

// An OLE string the test owns, as a host would allocate it.
class THostOleStr {
public:
    explicit THostOleStr(const QString &sText);
    ~THostOleStr() { OleStrFree(fText); }
    THostOleStr(const THostOleStr &) = delete;
    THostOleStr &operator=(const THostOleStr &) = delete;
    OleStr get() const { return fText; }
    void Release()
    {
        OleStrFree(fText);
        fText = nullptr;
    }

private:
    OleStr fText;
};

QString FromOleStr(const char16_t *p);

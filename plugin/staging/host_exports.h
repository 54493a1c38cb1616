#pragma once

// For programs that load TrevaliseCommerce at run time as a point-of-sale host does (load the library,
// then each export by name): the ten exports as function pointers. Free of Qt.

#include "plugin/staging/TrevaliseCommerce.h"
#include "plugin/staging/host_loader.h"

struct THostExports {
    decltype(&::SetConnectionString) SetConnectionString = nullptr;
    decltype(&::ConfigureTransaction) ConfigureTransaction = nullptr;
    decltype(&::ConfigureTransactionExV1) ConfigureTransactionExV1 = nullptr;
    decltype(&::AddItem) AddItem = nullptr;
    decltype(&::AddItemExV1) AddItemExV1 = nullptr;
    decltype(&::Settle) Settle = nullptr;
    decltype(&::SettleV2) SettleV2 = nullptr;
    decltype(&::Lookup) Lookup = nullptr;
    decltype(&::GetTransactionRecord) GetTransactionRecord = nullptr;
    decltype(&::GetLastError) GetLastError = nullptr;
};

namespace HostExportsDetail {

template <typename TFunction>
bool Resolve(void *pLibrary, const char *sName, TFunction &target, const char *&sMissing)
{
    target = reinterpret_cast<TFunction>(HostLibrarySymbol(pLibrary, sName));
    if (!target && !sMissing)
        sMissing = sName;
    return target != nullptr;
}

} // namespace HostExportsDetail

// Resolves every export of a library handle from HostLoadLibrary. Returns the name of the first export that is
// missing, or nullptr when all ten were found.
inline const char *ResolveHostExports(void *pLibrary, THostExports &e)
{
    using HostExportsDetail::Resolve;
    const char *sMissing = nullptr;
    Resolve(pLibrary, "SetConnectionString", e.SetConnectionString, sMissing);
    Resolve(pLibrary, "ConfigureTransaction", e.ConfigureTransaction, sMissing);
    Resolve(pLibrary, "ConfigureTransactionExV1", e.ConfigureTransactionExV1, sMissing);
    Resolve(pLibrary, "AddItem", e.AddItem, sMissing);
    Resolve(pLibrary, "AddItemExV1", e.AddItemExV1, sMissing);
    Resolve(pLibrary, "Settle", e.Settle, sMissing);
    Resolve(pLibrary, "SettleV2", e.SettleV2, sMissing);
    Resolve(pLibrary, "Lookup", e.Lookup, sMissing);
    Resolve(pLibrary, "GetTransactionRecord", e.GetTransactionRecord, sMissing);
    Resolve(pLibrary, "GetLastError", e.GetLastError, sMissing);
    return sMissing;
}

// <windows.h> comes before the project header on purpose: it defines HKEY_LOCAL_MACHINE and
// HKEY_CURRENT_USER as macros, the names of the project's TRegistryRoot values. The handles are
// taken while the macros exist and the macros dropped before registry.h is read.
#include <windows.h>

namespace {

HKEY MachineRootHandle()
{
    return HKEY_LOCAL_MACHINE;
}

HKEY UserRootHandle()
{
    return HKEY_CURRENT_USER;
}

} // namespace

#undef HKEY_LOCAL_MACHINE
#undef HKEY_CURRENT_USER

#include "registry.h"

#include "platform/core/errors.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A 32-bit host on 64-bit Windows reads its settings from the WOW6432Node view; so does this
// library and everything built beside it, whatever the bitness of the process.
constexpr REGSAM kView = KEY_WOW64_32KEY;
// Longest key name part Windows allows, with its terminating 0.
constexpr DWORD kMaxKeyNameChars = 256;

HKEY RootHandle(TRegistryRoot root)
{
    return root == HKEY_LOCAL_MACHINE ? MachineRootHandle() : UserRootHandle();
}

const wchar_t *Wide(const QString &sText)
{
    return reinterpret_cast<const wchar_t *>(sText.utf16());
}

QString SystemErrorText(LSTATUS iCode)
{
    wchar_t *pText = nullptr;
    const DWORD iLength = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                           nullptr, DWORD(iCode), 0, reinterpret_cast<wchar_t *>(&pText), 0, nullptr);
    QString sText = iLength ? QString::fromWCharArray(pText, int(iLength)).trimmed() : QString();
    ::LocalFree(pText);
    return sText.isEmpty() ? QStringLiteral("error %1").arg(iCode) : QStringLiteral("%1 (error %2)").arg(sText).arg(iCode);
}

// An open key, closed with its owner.
class TKeyHandle {
public:
    TKeyHandle() = default;
    ~TKeyHandle() { Close(); }
    TKeyHandle(const TKeyHandle &) = delete;
    TKeyHandle &operator=(const TKeyHandle &) = delete;

    HKEY Get() const { return fKey; }
    HKEY *Receive()
    {
        Close();
        return &fKey;
    }
    void Close()
    {
        if (fKey)
            ::RegCloseKey(fKey);
        fKey = nullptr;
    }

private:
    HKEY fKey = nullptr;
};

LSTATUS OpenKeyHandle(TRegistryRoot root, const QString &sPath, REGSAM access, TKeyHandle &key)
{
    return ::RegOpenKeyExW(RootHandle(root), Wide(sPath), 0, access | kView, key.Receive());
}

// Creates the key (and its parents) when it is missing.
LSTATUS CreateKeyHandle(TRegistryRoot root, const QString &sPath, REGSAM access, TKeyHandle &key)
{
    return ::RegCreateKeyExW(RootHandle(root), Wide(sPath), 0, nullptr, REG_OPTION_NON_VOLATILE, access | kView, nullptr,
                             key.Receive(), nullptr);
}

bool KeyPresent(TRegistryRoot root, const QString &sPath)
{
    TKeyHandle key;
    const LSTATUS iStatus = OpenKeyHandle(root, sPath, KEY_QUERY_VALUE, key);
    // a key this account may not read still exists
    return iStatus == ERROR_SUCCESS || iStatus == ERROR_ACCESS_DENIED;
}

// Type and bytes of a value; false when the key or the value is not there. Read again while the
// value grows between asking its size and reading it.
bool QueryValue(TRegistryRoot root, const QString &sPath, const QString &sName, DWORD &iType, std::vector<BYTE> &data)
{
    TKeyHandle key;
    if (OpenKeyHandle(root, sPath, KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return false;
    DWORD iSize = 0;
    LSTATUS iStatus = ::RegQueryValueExW(key.Get(), Wide(sName), nullptr, &iType, nullptr, &iSize);
    while (iStatus == ERROR_SUCCESS || iStatus == ERROR_MORE_DATA) {
        data.resize(iSize);
        iStatus = ::RegQueryValueExW(key.Get(), Wide(sName), nullptr, &iType, data.data(), &iSize);
        if (iStatus == ERROR_SUCCESS) {
            data.resize(iSize);
            return true;
        }
    }
    return false;
}

// A REG_SZ is a C string: what follows its first 0 (a terminator or not) is not part of it.
QString StringOfData(const std::vector<BYTE> &data)
{
    std::u16string sChars(data.size() / sizeof(char16_t), u'\0');
    if (!sChars.empty())
        std::memcpy(sChars.data(), data.data(), sChars.size() * sizeof(char16_t));
    const std::size_t iEnd = sChars.find(u'\0');
    return QString::fromStdU16String(iEnd == std::u16string::npos ? sChars : sChars.substr(0, iEnd));
}

// Names of the values (bValues) or subkeys of a key, in the registry's order.
QStringList EnumerateNames(TRegistryRoot root, const QString &sPath, bool bValues)
{
    QStringList names;
    TKeyHandle key;
    if (OpenKeyHandle(root, sPath, bValues ? KEY_QUERY_VALUE : KEY_ENUMERATE_SUB_KEYS, key) != ERROR_SUCCESS)
        return names;
    DWORD iMaxSubKey = 0;
    DWORD iMaxValueName = 0;
    if (::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, nullptr, &iMaxSubKey, nullptr, nullptr, &iMaxValueName,
                           nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return names;
    std::vector<wchar_t> buffer(std::max<DWORD>(bValues ? iMaxValueName : iMaxSubKey, kMaxKeyNameChars) + 1);
    for (DWORD i = 0;; ++i) {
        DWORD iLength = DWORD(buffer.size());
        const LSTATUS iStatus = bValues ? ::RegEnumValueW(key.Get(), i, buffer.data(), &iLength, nullptr, nullptr, nullptr, nullptr)
                                        : ::RegEnumKeyExW(key.Get(), i, buffer.data(), &iLength, nullptr, nullptr, nullptr, nullptr);
        if (iStatus == ERROR_MORE_DATA) { // a longer name was added meanwhile
            buffer.resize(buffer.size() * 2);
            --i;
            continue;
        }
        if (iStatus != ERROR_SUCCESS)
            break;
        names << QString::fromWCharArray(buffer.data(), int(iLength));
    }
    return names;
}

// Removes a key with everything below it, in the same view. RegDeleteTreeW would open the subkeys
// in the default view of the process.
LSTATUS DeleteKeyTree(HKEY parent, const std::wstring &sName)
{
    TKeyHandle key;
    LSTATUS iStatus = ::RegOpenKeyExW(parent, sName.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | kView, key.Receive());
    if (iStatus != ERROR_SUCCESS)
        return iStatus;
    for (;;) {
        wchar_t sChild[kMaxKeyNameChars];
        DWORD iLength = kMaxKeyNameChars;
        iStatus = ::RegEnumKeyExW(key.Get(), 0, sChild, &iLength, nullptr, nullptr, nullptr, nullptr);
        if (iStatus == ERROR_NO_MORE_ITEMS)
            break;
        if (iStatus != ERROR_SUCCESS)
            return iStatus;
        iStatus = DeleteKeyTree(key.Get(), std::wstring(sChild, iLength));
        if (iStatus != ERROR_SUCCESS)
            return iStatus;
    }
    key.Close();
    return ::RegDeleteKeyExW(parent, sName.c_str(), kView, 0);
}

} // namespace

QString RegistryHivePath(TRegistryRoot root)
{
    // HKEY_CURRENT_USER\Software is one view for both bitnesses since Windows 7.
    if (root == HKEY_CURRENT_USER)
        return RegistryRootName(root);
    return QStringLiteral("the 32-bit registry view; on 64-bit Windows regedit shows it under "
                          "HKEY_LOCAL_MACHINE\\Software\\WOW6432Node");
}

TRegistry::TRegistry(TRegistryRoot root) : fRoot(root) {}

TRegistry::~TRegistry() = default;

bool TRegistry::OpenKey(const QString &sKey, bool bCanCreate)
{
    CloseKey();
    const QString path = NormaliseKeyPath(sKey);
    if (!KeyPresent(fRoot, path)) {
        if (!bCanCreate || fRoot == HKEY_LOCAL_MACHINE)
            return false;
        TKeyHandle key;
        if (CreateKeyHandle(fRoot, path, KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
            return false;
    }
    fCurrentPath = path;
    fKeyOpen = true;
    fReadOnly = fRoot == HKEY_LOCAL_MACHINE;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString &sKey)
{
    CloseKey();
    const QString path = NormaliseKeyPath(sKey);
    if (!KeyPresent(fRoot, path))
        return false;
    fCurrentPath = path;
    fKeyOpen = true;
    fReadOnly = true;
    return true;
}

void TRegistry::CloseKey()
{
    fCurrentPath.clear();
    fKeyOpen = false;
    fReadOnly = true;
}

bool TRegistry::KeyExists(const QString &sKey) const
{
    return KeyPresent(fRoot, NormaliseKeyPath(sKey));
}

bool TRegistry::DeleteKey(const QString &sKey)
{
    if (fRoot == HKEY_LOCAL_MACHINE)
        return false;
    const QString path = NormaliseKeyPath(sKey);
    if (path.isEmpty())
        return false;
    const LSTATUS iStatus = DeleteKeyTree(RootHandle(fRoot), path.toStdWString());
    if (iStatus == ERROR_FILE_NOT_FOUND)
        return false;
    if (iStatus != ERROR_SUCCESS)
        throw Exception(QStringLiteral("Cannot remove the registry key %1\\%2: %3").arg(RegistryRootName(fRoot), path, SystemErrorText(iStatus)));
    return true;
}

bool TRegistry::ValueExists(const QString &sName) const
{
    if (!fKeyOpen)
        return false;
    TKeyHandle key;
    if (OpenKeyHandle(fRoot, fCurrentPath, KEY_QUERY_VALUE, key) != ERROR_SUCCESS)
        return false;
    return ::RegQueryValueExW(key.Get(), Wide(sName), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

QString TRegistry::ReadString(const QString &sName) const
{
    DWORD iType = REG_NONE;
    std::vector<BYTE> data;
    if (!fKeyOpen || !QueryValue(fRoot, fCurrentPath, sName, iType, data))
        return {};
    // an expandable string is read as stored, its %VARIABLES% unexpanded
    return iType == REG_SZ || iType == REG_EXPAND_SZ ? StringOfData(data) : QString();
}

std::optional<qint32> TRegistry::ReadDword(const QString &sName) const
{
    DWORD iType = REG_NONE;
    std::vector<BYTE> data;
    if (!fKeyOpen || !QueryValue(fRoot, fCurrentPath, sName, iType, data) || iType != REG_DWORD || data.size() != sizeof(qint32))
        return std::nullopt;
    qint32 iValue = 0;
    std::memcpy(&iValue, data.data(), sizeof iValue);
    return iValue;
}

QStringList TRegistry::GetValueNames() const
{
    return fKeyOpen ? EnumerateNames(fRoot, fCurrentPath, true) : QStringList();
}

QStringList TRegistry::GetKeyNames() const
{
    return fKeyOpen ? EnumerateNames(fRoot, fCurrentPath, false) : QStringList();
}

void TRegistry::RequireWritableKey() const
{
    if (!fKeyOpen)
        throw Exception(QStringLiteral("No registry key is open for writing"));
    if (fReadOnly)
        throw Exception(QStringLiteral("The registry key %1\\%2 is open read-only").arg(RegistryRootName(fRoot), fCurrentPath));
}

namespace {

// Writes into the key, creating it again when someone deleted it after it was opened (as a
// hive file does).
void SetValue(TRegistryRoot root, const QString &sPath, const QString &sName, DWORD iType, const void *pData, DWORD iSize)
{
    TKeyHandle key;
    LSTATUS iStatus = CreateKeyHandle(root, sPath, KEY_SET_VALUE, key);
    if (iStatus == ERROR_SUCCESS)
        iStatus = ::RegSetValueExW(key.Get(), Wide(sName), 0, iType, static_cast<const BYTE *>(pData), iSize);
    if (iStatus != ERROR_SUCCESS)
        throw Exception(QStringLiteral("Cannot write the value \"%1\" in the registry key %2\\%3: %4")
                            .arg(sName, RegistryRootName(root), sPath, SystemErrorText(iStatus)));
}

} // namespace

void TRegistry::WriteString(const QString &sName, const QString &sValue)
{
    RequireWritableKey();
    // the stored size counts the terminating 0
    SetValue(fRoot, fCurrentPath, sName, REG_SZ, sValue.utf16(), DWORD((sValue.size() + 1) * sizeof(char16_t)));
}

void TRegistry::WriteDword(const QString &sName, qint32 iValue)
{
    RequireWritableKey();
    SetValue(fRoot, fCurrentPath, sName, REG_DWORD, &iValue, sizeof iValue);
}

bool TRegistry::DeleteValue(const QString &sName)
{
    RequireWritableKey();
    TKeyHandle key;
    LSTATUS iStatus = OpenKeyHandle(fRoot, fCurrentPath, KEY_SET_VALUE, key);
    if (iStatus == ERROR_SUCCESS)
        iStatus = ::RegDeleteValueW(key.Get(), Wide(sName));
    if (iStatus == ERROR_FILE_NOT_FOUND)
        return false;
    if (iStatus != ERROR_SUCCESS)
        throw Exception(QStringLiteral("Cannot remove the value \"%1\" in the registry key %2\\%3: %4")
                            .arg(sName, RegistryRootName(fRoot), fCurrentPath, SystemErrorText(iStatus)));
    return true;
}

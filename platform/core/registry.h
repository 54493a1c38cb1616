#pragma once

#include "platform/core/registrypath.h"

#include <QString>
#include <QStringList>
#include <optional>

// The registry of the settings. On Windows the real one, in its 32-bit view (what a 32-bit host
// sees under WOW6432Node on 64-bit Windows). Elsewhere text hive files in the .reg syntax regedit
// exports: HKEY_LOCAL_MACHINE is machine.reg, HKEY_CURRENT_USER is user.reg (replaced atomically so
// a crash never leaves half a file). HKEY_LOCAL_MACHINE is read-only on both. Key paths are
// case-insensitive and leading or trailing backslashes are ignored.

// Where the values of a root are kept, for messages that tell an administrator where to set one.
// Hive files: $TREVALISE_REGISTRY_DIR/{machine,user}.reg, else /etc/trevalise/machine.reg and
// $XDG_CONFIG_HOME/trevalise/user.reg. Windows: the root's name and the view the values are in.
QString RegistryHivePath(TRegistryRoot root);

class TRegistry {
public:
    explicit TRegistry(TRegistryRoot root = HKEY_CURRENT_USER);
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    TRegistryRoot RootKey() const { return fRoot; }
    QString CurrentPath() const { return fCurrentPath; }

    // Opens (and with bCanCreate creates) a key for reading and writing. Creating is refused on the
    // machine hive and for a path a hive file cannot hold (a line break).
    bool OpenKey(const QString &sKey, bool bCanCreate);
    bool OpenKeyReadOnly(const QString &sKey);
    void CloseKey();
    bool KeyExists(const QString &sKey) const;
    bool DeleteKey(const QString &sKey);

    bool ValueExists(const QString &sName) const;
    QString ReadString(const QString &sName) const; // "" when absent or not a string
    std::optional<qint32> ReadDword(const QString &sName) const;
    QStringList GetValueNames() const;
    QStringList GetKeyNames() const;

    // Writes go straight to the store (a hive file: one process at a time, a lock file beside it).
    // They throw Exception when no key is open for writing, the value name cannot be stored (a
    // line break in a hive file) or the store refuses the write.
    void WriteString(const QString &sName, const QString &sValue);
    void WriteDword(const QString &sName, qint32 iValue);
    bool DeleteValue(const QString &sName);

private:
    void RequireWritableKey() const;

    TRegistryRoot fRoot;
    QString fCurrentPath; // normalised, empty when no key is open
    bool fKeyOpen = false;
    bool fReadOnly = true;
};

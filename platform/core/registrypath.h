#pragma once

#include <QString>

// The two registry roots the stand-in knows, and how key paths are written: what the registry and
// its hive files share.
enum TRegistryRoot { HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER };

// "HKEY_LOCAL_MACHINE" or "HKEY_CURRENT_USER".
QString RegistryRootName(TRegistryRoot root);

// The key path without empty parts and without blanks around a part: \A\ B \ becomes A\B.
QString NormaliseKeyPath(const QString &sKey);

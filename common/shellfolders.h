#pragma once

#include <QString>

constexpr int CSIDL_DESKTOP = 0;

// File-system path of a shell special folder of the current user; empty when it cannot be resolved.
QString GetSpecialFolderPath(int iFolder);

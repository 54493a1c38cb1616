#pragma once

// For fuzz targets that decrypt order segments: a machine hive of their own holding the segment IV,
// in a folder that lives as long as the process. Call from LLVMFuzzerInitialize.

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

inline void UseSegmentIvHive()
{
    static QTemporaryDir registryDir;
    if (!registryDir.isValid())
        std::abort();
    QFile hive(registryDir.filePath(QStringLiteral("machine.reg")));
    if (!hive.open(QIODevice::WriteOnly))
        std::abort();
    hive.write("Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]\r\n"
               "\"SegmentIV\"=\"0123456789abcdef\"\r\n");
    hive.close();
    qputenv("TREVALISE_REGISTRY_DIR", QFile::encodeName(registryDir.path()));
}

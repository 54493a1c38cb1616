// Encrypted order segments: the first line of the input is the reference number, the rest the
// segment after its "ENCRYPTED:" marker. Decryption either gives text or raises Exception.
#include "platform/core/errors.h"
#include "plugin/webclient/unit_segmentdecrypt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A machine hive of our own with the segment IV; the folder lives as long as the process.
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
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sInput = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype iNewline = sInput.indexOf(u'\n');
    const QString sReference = iNewline < 0 ? QString() : sInput.left(iNewline);
    QString sSegment = QStringLiteral("ENCRYPTED:") + sInput.mid(iNewline + 1);
    QByteArray ansi;
    try {
        doDecryptSegment(sReference, sSegment, &ansi);
    } catch (const Exception &) {
        return 0;
    }
    return 0;
}

// Encrypted order segments: the first line of the input is the reference number, the rest the
// segment after its "ENCRYPTED:" marker. Decryption either gives text or raises Exception.
#include "fuzz/segment_hive.h"
#include "platform/core/errors.h"
#include "plugin/webclient/unit_segmentdecrypt.h"

#include <QDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    UseSegmentIvHive(); // encrypted texts are decrypted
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

#include "unit_segmentdecrypt.h"

#include "common/commerce_settings.h"
#include "platform/core/ansi.h"
#include "platform/crypto/aesencryption.h"

namespace {

const QString kEncryptedMarker = QStringLiteral("ENCRYPTED:");
constexpr qsizetype kKeyTextUnit = 24;

QString ReferencePrefix(const QString &sReferenceNumber)
{
    const qsizetype iDash = sReferenceNumber.indexOf(u'-');
    return iDash < 0 ? sReferenceNumber : sReferenceNumber.left(iDash);
}

// The key size follows the prefix length, not the padded key text, so only 17..24 characters give a
// key the component accepts; other lengths fail with its key-length error.
TKeyLength KeyLengthForPrefix(qsizetype iPrefixLength)
{
    if (iPrefixLength <= 16)
        return kl128;
    if (iPrefixLength <= 24)
        return kl192;
    return kl256;
}

QByteArray KeyText(const QByteArray &Prefix)
{
    const qsizetype iUnits = Prefix.isEmpty() ? 1 : (Prefix.size() + kKeyTextUnit - 1) / kKeyTextUnit;
    QByteArray key(iUnits * kKeyTextUnit, '\0');
    std::copy(Prefix.constBegin(), Prefix.constEnd(), key.begin());
    return key;
}

void Wipe(QByteArray &Bytes)
{
    if (!Bytes.isEmpty())
        WipeBytes(Bytes.data(), size_t(Bytes.size()));
}

} // namespace

void doDecryptSegment(const QString &sReferenceNumber, QString &sSegment, QByteArray *pAnsiCopy)
{
    QByteArray prefix = AnsiFromString(ReferencePrefix(sReferenceNumber));
    if (!sSegment.startsWith(kEncryptedMarker)) {
        Wipe(prefix);
        return;
    }
    const QByteArray cipherPart = AnsiFromString(sSegment.mid(kEncryptedMarker.size()));

    TAESEncryption aes;
    QByteArray keyText = KeyText(prefix);
    QString sPlain;
    try {
        aes.IVMode = userdefined;
        // A missing setting reads as "" and is refused like any IV of the wrong length.
        aes.SetIV(OptionalCommerceSetting(QStringLiteral("SegmentIV")));
        aes.AType = atCBC;
        aes.Unicode = yesUni;
        aes.paddingMode = nopadding;
        aes.outputFormat = base64;
        aes.keyLength = KeyLengthForPrefix(prefix.size());
        aes.SetKey(keyText);
        sPlain = aes.Decrypt(cipherPart);
    } catch (...) {
        Wipe(keyText);
        Wipe(prefix);
        throw;
    }
    Wipe(keyText);
    Wipe(prefix);

    sSegment = sPlain;
    if (pAnsiCopy)
        *pAnsiCopy = AnsiFromString(sPlain);
}

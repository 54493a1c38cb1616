#include "tools/rmsdemo/segmentcrypt.h"

#include "platform/core/errors.h"
#include "platform/crypto/aesencryption.h"

namespace {

constexpr int KeyLength = 24;
constexpr int BlockLength = 16;

// The plain text with zero characters (one zero byte each in UTF-8) up to a whole block.
QString ZeroFilledToBlocks(const QString &sPlainText)
{
    const qsizetype iBytes = sPlainText.toUtf8().size();
    const qsizetype iRest = iBytes % BlockLength;
    if (iRest == 0 && iBytes > 0)
        return sPlainText;
    return sPlainText + QString(BlockLength - iRest, QChar(u'\0'));
}

} // namespace

QByteArray SegmentKey(const QString &sReferenceNumber)
{
    // A reference without "-" is used whole.
    const QString sPrefix = sReferenceNumber.section(u'-', 0, 0);
    if (sPrefix.size() < 17 || sPrefix.size() > KeyLength)
        throw Exception(QStringLiteral("The reference prefix \"%1\" has %2 characters; encrypted segments need 17 to 24.").arg(sPrefix).arg(sPrefix.size()));
    QByteArray key = sPrefix.toLatin1();
    key.append(QByteArray(KeyLength - key.size(), '\0'));
    return key;
}

QString EncryptSegment(const QString &sReferenceNumber, const QString &sPlainText, const QString &sIV)
{
    if (sIV.size() != BlockLength)
        throw Exception(QStringLiteral("The segment IV must be exactly 16 characters long (it has %1).").arg(sIV.size()));
    QByteArray key = SegmentKey(sReferenceNumber);
    // The system's AES (OpenSSL or Windows CNG), set as the web store sets it: AES-192-CBC, UTF-8,
    // no padding, Base64.
    TAESEncryption aes;
    aes.AType = atCBC;
    aes.Unicode = yesUni;
    aes.paddingMode = nopadding;
    aes.outputFormat = base64;
    aes.keyLength = kl192;
    aes.SetIV(sIV);
    aes.SetKey(key);
    WipeBytes(key.data(), std::size_t(key.size()));
    return QStringLiteral("ENCRYPTED:") + QString::fromLatin1(aes.Encrypt(ZeroFilledToBlocks(sPlainText)));
}

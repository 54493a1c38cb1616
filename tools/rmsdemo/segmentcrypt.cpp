/*
 * Turns one text segment of an order into the encrypted form stored in the order document.
 * EncryptSegment checks the IV, has SegmentKey derive the key from the reference number, fills the
 * text to whole blocks and runs OpenSSL over it. No state is kept between calls, so the same
 * reference, text and IV always give the same result.
 */
#include "tools/rmsdemo/segmentcrypt.h"

#include "platform/core/errors.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int KeyLength = 24;
constexpr int BlockLength = 16;

QByteArray ZeroFilledToBlocks(QByteArray plain)
{
    const qsizetype iRest = plain.size() % BlockLength;
    // 20 bytes leave a rest of 4 and gain 12 zeros, making 32; 16 bytes stay as they are. Empty
    // text becomes one block of zeros, so there is always something to encrypt.
    if (iRest != 0 || plain.isEmpty())
        plain.append(QByteArray(BlockLength - iRest, '\0'));
    return plain;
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
    const QByteArray iv = sIV.toLatin1();
    const QByteArray plain = ZeroFilledToBlocks(sPlainText.toUtf8());

    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray cipher(plain.size() + BlockLength, '\0');
    int iWritten = 0;
    int iFinal = 0;
    // The chain stops at the first failing call. Padding is switched off because the text already
    // fills whole blocks; otherwise OpenSSL would add another block.
    const bool bOk = context && EVP_EncryptInit_ex(context.get(), EVP_aes_192_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                                                   reinterpret_cast<const unsigned char *>(iv.constData())) == 1 &&
                     EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
                     EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char *>(cipher.data()), &iWritten,
                                       reinterpret_cast<const unsigned char *>(plain.constData()), static_cast<int>(plain.size())) == 1 &&
                     EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char *>(cipher.data()) + iWritten, &iFinal) == 1;
    // The key is wiped before the result is tested, so the failure path clears it too.
    OPENSSL_cleanse(key.data(), static_cast<size_t>(key.size()));
    if (!bOk)
        throw Exception(QStringLiteral("AES encryption of an order segment failed."));
    cipher.truncate(iWritten + iFinal);
    return QStringLiteral("ENCRYPTED:") + QString::fromLatin1(cipher.toBase64());
}

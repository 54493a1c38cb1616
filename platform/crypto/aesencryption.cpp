/*
 * Turns text into AES cipher text in Base64 or hex and back, using OpenSSL's EVP interface.
 * Encrypt and Decrypt handle the text encoding and the output format, and both hand raw bytes to
 * Crypt, which does the cipher work in either direction. The settings are public fields read at
 * call time, so both sides must use the same ones, and keyLength must be set before SetKey, which
 * checks the key against it. Failures are raised as Exception, and the buffers holding key or
 * plain bytes are overwritten before they are released.
 */
#include "aesencryption.h"

#include "platform/core/errors.h"
#include "platform/core/ansi.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>
#include <memory>

namespace {

constexpr int kBlockSize = 16;

struct TCipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxDeleter>;

const EVP_CIPHER *CipherFor(TKeyLength keyLength, TAESType aType)
{
    const bool bCbc = aType == atCBC;
    switch (keyLength) {
    case kl128:
        return bCbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case kl192:
        return bCbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case kl256:
        break;
    }
    return bCbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
}

QByteArray DecodeCipherText(const QByteArray &CipherText, TOutputFormat format)
{
    if (format == hexa) {
        // fromHex skips characters that are not hex digits, so "4G1" would quietly decode as "41";
        // checking first turns that into an error. The cast is needed because isxdigit is
        // undefined for negative char values.
        for (char c : CipherText)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                throw Exception(QStringLiteral("Cipher text is not valid hexadecimal"));
        if (CipherText.size() % 2 != 0)
            throw Exception(QStringLiteral("Cipher text is not valid hexadecimal (odd number of digits)"));
        return QByteArray::fromHex(CipherText);
    }
    // Without the abort flag, Qt would skip illegal characters and return altered bytes instead of
    // an error.
    const QByteArray::FromBase64Result result =
        QByteArray::fromBase64Encoding(CipherText, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw Exception(QStringLiteral("Cipher text is not valid Base64"));
    return result.decoded;
}

} // namespace

int KeyLengthBytes(TKeyLength keyLength)
{
    switch (keyLength) {
    case kl128:
        return 16;
    case kl192:
        return 24;
    case kl256:
        break;
    }
    return 32;
}

TAESEncryption::~TAESEncryption() { WipeKey(); }

void TAESEncryption::WipeKey()
{
    // OPENSSL_cleanse is used because a plain memset before clear() could be optimised away. It
    // must come first, as clear() sets the size to zero but leaves the bytes in memory.
    if (!fKey.empty())
        OPENSSL_cleanse(fKey.data(), fKey.size());
    fKey.clear();
}

void TAESEncryption::SetIV(const QString &sIV)
{
    if (sIV.size() != kBlockSize)
        throw Exception(QStringLiteral("IV length incorrect, must be %1").arg(kBlockSize));
    fIV = sIV;
}

void TAESEncryption::SetKey(const QByteArray &Key)
{
    const int iExpected = KeyLengthBytes(keyLength);
    if (Key.size() != iExpected)
        throw Exception(QStringLiteral("Keylength incorrect, must be %1").arg(iExpected));
    // Reached only once the new key has passed the length check, so a rejected key leaves the old
    // one in place.
    WipeKey();
    fKey.assign(Key.constBegin(), Key.constEnd());
}

void TAESEncryption::CheckReady() const
{
    // keyLength may have changed since SetKey: a 16-byte key set under kl128 is refused here once
    // keyLength is kl256, before OpenSSL could read 32 bytes from it.
    if (fKey.empty() || int(fKey.size()) != KeyLengthBytes(keyLength))
        throw Exception(QStringLiteral("Keylength incorrect, must be %1").arg(KeyLengthBytes(keyLength)));
    if (AType == atCBC && (IVMode != userdefined || fIV.size() != kBlockSize))
        throw Exception(QStringLiteral("IV length incorrect, must be %1").arg(kBlockSize));
}

QByteArray TAESEncryption::Crypt(const QByteArray &Input, bool bEncrypt) const
{
    CheckReady();
    QByteArray iv = AnsiFromString(fIV);
    TCipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw Exception(QStringLiteral("AES: out of memory"));
    // ECB has no IV, so any stored one is ignored.
    const unsigned char *pIV = AType == atCBC ? reinterpret_cast<const unsigned char *>(iv.constData()) : nullptr;
    if (EVP_CipherInit_ex(ctx.get(), CipherFor(keyLength, AType), nullptr, fKey.data(), pIV, bEncrypt ? 1 : 0) != 1)
        throw Exception(QStringLiteral("AES: the cipher could not be initialised"));
    EVP_CIPHER_CTX_set_padding(ctx.get(), paddingMode == PKCS7 ? 1 : 0);

    // PKCS7 adds 1 to 16 bytes, so one spare block is enough: 20 bytes of input encrypt to 32,
    // with 16 written by the update and 16 by the final call right behind them.
    QByteArray output(Input.size() + kBlockSize, '\0');
    int iLen = 0;
    int iFinal = 0;
    const bool bOk =
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(output.data()), &iLen,
                         reinterpret_cast<const unsigned char *>(Input.constData()), int(Input.size())) == 1 &&
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(output.data()) + iLen, &iFinal) == 1;
    OPENSSL_cleanse(iv.data(), size_t(iv.size()));
    if (!bOk) {
        // A failed decryption may already have written plain text here.
        OPENSSL_cleanse(output.data(), size_t(output.size()));
        throw Exception(bEncrypt ? QStringLiteral("AES: encryption failed")
                                 : QStringLiteral("AES: decryption failed (wrong key or damaged padding)"));
    }
    output.truncate(iLen + iFinal);
    return output;
}

QString TAESEncryption::Decrypt(const QByteArray &CipherText) const
{
    const QByteArray cipher = DecodeCipherText(CipherText, outputFormat);
    // Empty cipher text passes this test; it decrypts to empty text without padding but fails
    // under PKCS7, which needs at least one block.
    if (cipher.size() % kBlockSize != 0)
        throw Exception(QStringLiteral("Cipher text of %1 bytes is not a whole number of %2-byte AES blocks")
                            .arg(cipher.size())
                            .arg(kBlockSize));
    QByteArray plain = Crypt(cipher, false);
    QString sPlain = Unicode == yesUni ? QString::fromUtf8(plain) : StringFromAnsi(plain);
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    return sPlain;
}

QByteArray TAESEncryption::Encrypt(const QString &sPlainText) const
{
    QByteArray plain = Unicode == yesUni ? sPlainText.toUtf8() : AnsiFromString(sPlainText);
    if (paddingMode == nopadding && plain.size() % kBlockSize != 0) {
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        throw Exception(QStringLiteral("Plain text of %1 bytes is not a whole number of %2-byte AES blocks and no padding is set")
                            .arg(plain.size())
                            .arg(kBlockSize));
    }
    QByteArray cipher;
    try {
        cipher = Crypt(plain, true);
    } catch (...) {
        OPENSSL_cleanse(plain.data(), size_t(plain.size()));
        throw;
    }
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    return outputFormat == hexa ? cipher.toHex().toUpper() : cipher.toBase64();
}

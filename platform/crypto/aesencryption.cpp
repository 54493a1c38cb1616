/*
 * Turns text into AES cipher text and back, following the settings in TAESEncryption's public
 * fields. Encrypt encodes the text to bytes, Decrypt first decodes Base64 or hex, and both go
 * through Crypt, which has CheckReady test key and IV before it calls AesCipher. So keyLength must
 * be set before SetKey, and the other settings before either direction runs. The byte copies of
 * plain text and IV are wiped once used.
 */
#include "aesencryption.h"

#include "aescipher.h"

#include "platform/core/ansi.h"
#include "platform/core/errors.h"

#include <cctype>

namespace {

constexpr int kBlockSize = 16;

QByteArray DecodeCipherText(const QByteArray &CipherText, TOutputFormat format)
{
    if (format == hexa) {
        // QByteArray::fromHex skips characters that are not hex digits, so without this check a
        // damaged text would decode to fewer bytes instead of failing.
        for (char c : CipherText)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                throw Exception(QStringLiteral("Cipher text is not valid hexadecimal"));
        if (CipherText.size() % 2 != 0)
            throw Exception(QStringLiteral("Cipher text is not valid hexadecimal (odd number of digits)"));
        return QByteArray::fromHex(CipherText);
    }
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
    if (!fKey.empty())
        WipeBytes(fKey.data(), fKey.size());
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
    // Wiped before the assign, which may free the old buffer with the key still in it.
    WipeKey();
    fKey.assign(Key.constBegin(), Key.constEnd());
}

// The fields are public and can change after the setters ran: a 16-byte key set under kl128 is
// refused here once keyLength is kl256, which needs 32.
void TAESEncryption::CheckReady() const
{
    if (fKey.empty() || int(fKey.size()) != KeyLengthBytes(keyLength))
        throw Exception(QStringLiteral("Keylength incorrect, must be %1").arg(KeyLengthBytes(keyLength)));
    // ECB uses no IV, so an unset one matters only for CBC.
    if (AType == atCBC && (IVMode != userdefined || fIV.size() != kBlockSize))
        throw Exception(QStringLiteral("IV length incorrect, must be %1").arg(kBlockSize));
}

QByteArray TAESEncryption::Crypt(const QByteArray &Input, bool bEncrypt) const
{
    CheckReady();
    QByteArray iv = AnsiFromString(fIV);
    QByteArray output;
    try {
        output = AesCipher(fKey, AType == atCBC, paddingMode == PKCS7, iv, Input, bEncrypt);
    } catch (...) {
        WipeBytes(iv.data(), size_t(iv.size()));
        throw;
    }
    WipeBytes(iv.data(), size_t(iv.size()));
    return output;
}

QString TAESEncryption::Decrypt(const QByteArray &CipherText) const
{
    const QByteArray cipher = DecodeCipherText(CipherText, outputFormat);
    // For example, 48 hex digits decode to 24 bytes, one and a half blocks, and are refused before
    // Crypt runs.
    if (cipher.size() % kBlockSize != 0)
        throw Exception(QStringLiteral("Cipher text of %1 bytes is not a whole number of %2-byte AES blocks")
                            .arg(cipher.size())
                            .arg(kBlockSize));
    QByteArray plain = Crypt(cipher, false);
    QString sPlain = Unicode == yesUni ? QString::fromUtf8(plain) : StringFromAnsi(plain);
    WipeBytes(plain.data(), size_t(plain.size()));
    return sPlain;
}

QByteArray TAESEncryption::Encrypt(const QString &sPlainText) const
{
    QByteArray plain = Unicode == yesUni ? sPlainText.toUtf8() : AnsiFromString(sPlainText);
    // Counted in encoded bytes, not characters: 15 ASCII letters and one é are 16 characters but
    // 17 bytes in UTF-8.
    if (paddingMode == nopadding && plain.size() % kBlockSize != 0) {
        WipeBytes(plain.data(), size_t(plain.size()));
        throw Exception(QStringLiteral("Plain text of %1 bytes is not a whole number of %2-byte AES blocks and no padding is set")
                            .arg(plain.size())
                            .arg(kBlockSize));
    }
    QByteArray cipher;
    try {
        cipher = Crypt(plain, true);
    } catch (...) {
        WipeBytes(plain.data(), size_t(plain.size()));
        throw;
    }
    WipeBytes(plain.data(), size_t(plain.size()));
    return outputFormat == hexa ? cipher.toHex().toUpper() : cipher.toBase64();
}

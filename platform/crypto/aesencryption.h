#pragma once

// AES component with the settings the library's callers set, on OpenSSL EVP (Windows CNG on
// Windows). Block mode, text encoding, padding and cipher-text format are properties set before
// Encrypt/Decrypt, as on the component the callers were written against.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

// Only a user-defined IV is supported; a random IV would have to travel with the cipher text.
enum TIVMode { userdefined };
enum TAESType { atECB, atCBC };
enum TUnicode { yesUni, noUni };
enum TPaddingMode { nopadding, PKCS7 };
enum TOutputFormat { base64, hexa };
enum TKeyLength { kl128, kl192, kl256 };

class TAESEncryption {
public:
    TAESEncryption() = default;
    ~TAESEncryption();
    TAESEncryption(const TAESEncryption &) = delete;
    TAESEncryption &operator=(const TAESEncryption &) = delete;

    TIVMode IVMode = userdefined;
    TAESType AType = atCBC;
    // yesUni: plain bytes are UTF-8; noUni: the ANSI code page.
    TUnicode Unicode = yesUni;
    TPaddingMode paddingMode = nopadding;
    TOutputFormat outputFormat = base64;
    TKeyLength keyLength = kl128;

    // Raises Exception "IV length incorrect, must be 16" unless the text has 16 characters. One byte
    // per character in the ANSI code page.
    void SetIV(const QString &sIV);
    QString IV() const { return fIV; }

    // Raises Exception "Keylength incorrect, must be <n>" unless the key has exactly as many bytes as
    // keyLength asks for. The key is copied; the copy is wiped when replaced and on destruction.
    void SetKey(const QByteArray &Key);

    // Cipher text in outputFormat -> plain text. Raises Exception for a cipher text that is not valid
    // Base64/hex, that is not a whole number of 16-byte blocks, for a key or IV that does not fit, and
    // for bad padding when paddingMode is PKCS7.
    QString Decrypt(const QByteArray &CipherText) const;
    // Plain text -> cipher text in outputFormat. Without padding the encoded plain text must be a
    // whole number of 16-byte blocks.
    QByteArray Encrypt(const QString &sPlainText) const;

private:
    QByteArray Crypt(const QByteArray &Input, bool bEncrypt) const;
    void CheckReady() const;
    void WipeKey();

    QString fIV;
    std::vector<unsigned char> fKey;
};

// Bytes the key size stands for: 16, 24 or 32.
int KeyLengthBytes(TKeyLength keyLength);

// Zeroes memory that held a secret, in a way the compiler does not drop as a dead store (the
// system's own wipe: OPENSSL_cleanse, SecureZeroMemory on Windows).
void WipeBytes(void *p, std::size_t iSize);

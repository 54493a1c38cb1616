/*
 * Runs AES over whole blocks through Windows CNG. AesCipher gets provider and key from OpenCipher,
 * pads the text first when encrypting, makes one RunCipher pass, and when decrypting checks and
 * strips the padding afterwards. TAlgorithm and TKey own the CNG handles, so a throw releases
 * them. The padded text, the IV copy and a failed output are wiped.
 */
#include "aescipher.h"

#include "aesencryption.h"
#include "platform/core/errors.h"

#include <windows.h>

#include <bcrypt.h>

#include <cwchar>

namespace {

constexpr int kBlockSize = 16;

bool Succeeded(NTSTATUS iStatus)
{
    return iStatus >= 0;
}

QString DecryptionFailedText()
{
    return QStringLiteral("AES: decryption failed (wrong key or damaged padding)");
}

// Owns the provider handle; it cannot be copied, because two owners would close the same handle
// twice.
class TAlgorithm {
public:
    TAlgorithm() = default;
    ~TAlgorithm()
    {
        if (fHandle)
            ::BCryptCloseAlgorithmProvider(fHandle, 0);
    }
    TAlgorithm(const TAlgorithm &) = delete;
    TAlgorithm &operator=(const TAlgorithm &) = delete;
    BCRYPT_ALG_HANDLE fHandle = nullptr;
};

// The key object CNG makes from the key bytes; destroying it wipes it.
class TKey {
public:
    TKey() = default;
    ~TKey()
    {
        if (fHandle)
            ::BCryptDestroyKey(fHandle);
    }
    TKey(const TKey &) = delete;
    TKey &operator=(const TKey &) = delete;
    BCRYPT_KEY_HANDLE fHandle = nullptr;
};

// Fills both handles in order: the chaining mode is set on the provider before the key is
// generated, because the key takes its mode from there. If a later call fails, the caller's
// objects still release what was opened.
void OpenCipher(TAlgorithm &algorithm, TKey &key, const std::vector<unsigned char> &keyBytes, bool bCbc)
{
    const wchar_t *pMode = bCbc ? BCRYPT_CHAIN_MODE_CBC : BCRYPT_CHAIN_MODE_ECB;
    auto *pModeBytes = reinterpret_cast<PUCHAR>(const_cast<wchar_t *>(pMode));
    // The property size is in bytes and includes the terminating null: ChainingModeCBC has 15
    // characters, so (15 + 1) * 2 = 32.
    const ULONG iModeBytes = ULONG((std::wcslen(pMode) + 1) * sizeof(wchar_t));
    auto *pKeyBytes = const_cast<PUCHAR>(keyBytes.data());
    if (!Succeeded(::BCryptOpenAlgorithmProvider(&algorithm.fHandle, BCRYPT_AES_ALGORITHM, nullptr, 0)) ||
        !Succeeded(::BCryptSetProperty(algorithm.fHandle, BCRYPT_CHAINING_MODE, pModeBytes, iModeBytes, 0)) ||
        !Succeeded(::BCryptGenerateSymmetricKey(algorithm.fHandle, &key.fHandle, nullptr, 0, pKeyBytes, ULONG(keyBytes.size()), 0)))
        throw Exception(QStringLiteral("AES: the cipher could not be initialised"));
}

// PKCS#7 is added and checked here rather than by CNG, so that what counts as damaged padding is
// the same on every system: 1 to 16 bytes, all of the value of their count.
QByteArray Padded(const QByteArray &plain)
{
    // Whole blocks get a full extra block: 20 bytes give 16 - 4 = 12 and 32 in total, while 32
    // bytes give 16 and 48 in total.
    const int iPad = kBlockSize - int(plain.size() % kBlockSize);
    QByteArray padded;
    padded.reserve(plain.size() + iPad);
    padded.append(plain).append(QByteArray(iPad, char(iPad)));
    return padded;
}

// Leaves the bytes untouched when it returns false, so the caller can still wipe the full buffer.
// An ending of 02 03 03 fails, because the last byte asks for three bytes of value 3.
bool RemovePadding(QByteArray &plain)
{
    if (plain.isEmpty())
        return false;
    const int iPad = static_cast<unsigned char>(plain.back());
    if (iPad < 1 || iPad > kBlockSize || iPad > plain.size())
        return false;
    for (qsizetype i = plain.size() - iPad; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain.at(i)) != iPad)
            return false;
    plain.truncate(plain.size() - iPad);
    return true;
}

// One call over whole blocks; CNG writes the chained IV back, so it gets a copy.
bool RunCipher(const TKey &key, bool bCbc, const QByteArray &iv, const QByteArray &input, QByteArray &output, bool bEncrypt)
{
    QByteArray ivCopy(iv.constData(), iv.size());
    PUCHAR pIV = bCbc ? reinterpret_cast<PUCHAR>(ivCopy.data()) : nullptr;
    const ULONG iIVBytes = bCbc ? ULONG(ivCopy.size()) : 0;
    auto *pInput = reinterpret_cast<PUCHAR>(const_cast<char *>(input.constData()));
    auto *pOutput = reinterpret_cast<PUCHAR>(output.data());
    ULONG iDone = 0;
    const NTSTATUS iStatus =
        bEncrypt ? ::BCryptEncrypt(key.fHandle, pInput, ULONG(input.size()), nullptr, pIV, iIVBytes, pOutput, ULONG(output.size()), &iDone, 0)
                 : ::BCryptDecrypt(key.fHandle, pInput, ULONG(input.size()), nullptr, pIV, iIVBytes, pOutput, ULONG(output.size()), &iDone, 0);
    WipeBytes(ivCopy.data(), size_t(ivCopy.size()));
    // The flags are 0, so CNG pads nothing and a complete run yields as many bytes as went in.
    return Succeeded(iStatus) && iDone == ULONG(input.size());
}

} // namespace

void WipeBytes(void *p, std::size_t iSize)
{
    ::SecureZeroMemory(p, iSize);
}

QByteArray AesCipher(const std::vector<unsigned char> &key, bool bCbc, bool bPkcs7, const QByteArray &iv, const QByteArray &Input,
                     bool bEncrypt)
{
    // Declared before the key, so that the key is destroyed first and its provider closed after
    // it.
    TAlgorithm algorithm;
    TKey cipherKey;
    OpenCipher(algorithm, cipherKey, key, bCbc);

    QByteArray padded = bEncrypt && bPkcs7 ? Padded(Input) : QByteArray();
    const QByteArray &input = bEncrypt && bPkcs7 ? padded : Input;
    // Padding makes even an empty text 16 bytes long, so an encryption gets in here only without
    // padding.
    if (input.isEmpty()) {
        if (!bEncrypt && bPkcs7) // no block to hold the padding
            throw Exception(DecryptionFailedText());
        return {};
    }
    QByteArray output(input.size(), '\0');
    const bool bOk = RunCipher(cipherKey, bCbc, iv, input, output, bEncrypt);
    if (!padded.isEmpty())
        WipeBytes(padded.data(), size_t(padded.size()));
    if (!bOk || (!bEncrypt && bPkcs7 && !RemovePadding(output))) {
        WipeBytes(output.data(), size_t(output.size()));
        throw Exception(bEncrypt ? QStringLiteral("AES: encryption failed") : DecryptionFailedText());
    }
    return output;
}

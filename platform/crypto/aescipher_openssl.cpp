/*
 * Runs AES through OpenSSL's EVP interface in one pass: CipherFor picks the cipher from key size
 * and mode, then AesCipher initialises a context, feeds it the input and finishes it. A smart
 * pointer owns the context, so the throws release it too.
 */
#include "aescipher.h"

#include "aesencryption.h"
#include "platform/core/errors.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <memory>

namespace {

constexpr int kBlockSize = 16;

struct TCipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, TCipherCtxDeleter>;

// Sizes other than 16 and 24 end up at AES-256, which reads 32 key bytes, so the caller must have
// checked the key length.
const EVP_CIPHER *CipherFor(std::size_t iKeyBytes, bool bCbc)
{
    switch (iKeyBytes) {
    case 16:
        return bCbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24:
        return bCbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    default:
        break;
    }
    return bCbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
}

} // namespace

void WipeBytes(void *p, std::size_t iSize)
{
    OPENSSL_cleanse(p, iSize);
}

QByteArray AesCipher(const std::vector<unsigned char> &key, bool bCbc, bool bPkcs7, const QByteArray &iv, const QByteArray &Input,
                     bool bEncrypt)
{
    TCipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        throw Exception(QStringLiteral("AES: out of memory"));
    const unsigned char *pIV = bCbc ? reinterpret_cast<const unsigned char *>(iv.constData()) : nullptr;
    if (EVP_CipherInit_ex(ctx.get(), CipherFor(key.size(), bCbc), nullptr, key.data(), pIV, bEncrypt ? 1 : 0) != 1)
        throw Exception(QStringLiteral("AES: the cipher could not be initialised"));
    // With padding off, EVP_CipherFinal_ex fails when the input is not whole blocks.
    EVP_CIPHER_CTX_set_padding(ctx.get(), bPkcs7 ? 1 : 0);

    // Padding can add a full block: 16 bytes encrypt to 32.
    QByteArray output(Input.size() + kBlockSize, '\0');
    int iLen = 0;
    int iFinal = 0;
    const bool bOk =
        EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(output.data()), &iLen,
                         reinterpret_cast<const unsigned char *>(Input.constData()), int(Input.size())) == 1 &&
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(output.data()) + iLen, &iFinal) == 1;
    if (!bOk) {
        OPENSSL_cleanse(output.data(), size_t(output.size()));
        throw Exception(bEncrypt ? QStringLiteral("AES: encryption failed")
                                 : QStringLiteral("AES: decryption failed (wrong key or damaged padding)"));
    }
    // For 32 padded bytes that hold 20 of text, the update yields 16 and the final step 4.
    output.truncate(iLen + iFinal);
    return output;
}

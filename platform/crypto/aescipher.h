#pragma once

// The block cipher under TAESEncryption, one source per system: OpenSSL EVP elsewhere
// (aescipher_openssl.cpp), Windows CNG on Windows (aescipher_win.cpp). Internal to this folder.

#include <QByteArray>

#include <vector>

// AES over whole blocks of Input with the key (16, 24 or 32 bytes), in CBC mode with the 16-byte
// IV or else ECB; with bPkcs7 the padding is added (encrypting) or checked and removed
// (decrypting). Throws Exception "AES: decryption failed (wrong key or damaged padding)" for bad
// padding, and the other "AES: ..." texts when the system cipher fails. Scratch copies of secrets
// are wiped.
QByteArray AesCipher(const std::vector<unsigned char> &key, bool bCbc, bool bPkcs7, const QByteArray &iv, const QByteArray &Input,
                     bool bEncrypt);

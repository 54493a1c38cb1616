#pragma once

#include <QByteArray>

#include <cstddef>

// Zeroes memory that held a secret (a key, a card text) through volatile stores, which the compiler
// may not drop as dead: the same on every system, with no cryptography library needed.
inline void SecureWipe(void *p, std::size_t iSize)
{
    volatile unsigned char *pByte = static_cast<volatile unsigned char *>(p);
    while (iSize--)
        *pByte++ = 0;
}

inline void SecureWipe(QByteArray &Bytes)
{
    if (!Bytes.isEmpty())
        SecureWipe(Bytes.data(), std::size_t(Bytes.size()));
}

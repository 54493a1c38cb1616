#pragma once

// OLE strings where the system has no OLE allocator: laid out as on Windows, one malloc block
// holding a 4-byte length in bytes, the UTF-16 characters and a terminating 0. The string pointer
// points at the first character (4 bytes into the block) and is freed with free(p - 4 bytes). Host
// and library share this allocator. Included through olestr.h.

#include <cstdint>
#include <cstdlib>
#include <cstring>

inline OleStr OleStrAlloc(const char16_t *pText, uint32_t iLength)
{
    const std::size_t bytes = std::size_t(iLength) * sizeof(char16_t);
    auto *block = static_cast<unsigned char *>(std::malloc(sizeof(uint32_t) + bytes + sizeof(char16_t)));
    if (!block)
        return nullptr;
    const uint32_t stored = uint32_t(bytes);
    std::memcpy(block, &stored, sizeof stored);
    auto *chars = reinterpret_cast<char16_t *>(block + sizeof(uint32_t));
    if (pText && iLength)
        std::memcpy(chars, pText, bytes);
    chars[iLength] = 0;
    return chars;
}

inline uint32_t OleStrLen(const char16_t *p)
{
    if (!p)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char *>(p) - sizeof(uint32_t), sizeof bytes);
    return bytes / sizeof(char16_t);
}

inline void OleStrFree(char16_t *p)
{
    if (p)
        std::free(reinterpret_cast<unsigned char *>(p) - sizeof(uint32_t));
}

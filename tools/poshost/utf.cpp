/*
 * Converts text between UTF-8 and UTF-16 and makes it fit for one output line. The two directions
 * treat bad input differently: decoding UTF-8 is strict and gives nothing at the first malformed
 * sequence, while encoding from UTF-16 carries on with a replacement character. No state is kept
 * between calls.
 */
#include "utf.h"

#include <cstdio>

namespace {

bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Splits the code point into six-bit groups behind a lead byte that tells the length: U+20AC
// becomes E2 82 AC. The caller must keep surrogates and values above 0x10FFFF out, as nothing is
// checked here.
void AppendUtf8(std::string &out, char32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

} // namespace

std::optional<std::u16string> Utf16FromUtf8(const std::string &sText)
{
    std::u16string out;
    std::size_t i = 0;
    while (i < sText.size()) {
        const unsigned char lead = static_cast<unsigned char>(sText[i]);
        int iMore = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            // C0 and C1 could only start overlong forms of ASCII, so two-byte leads begin at C2.
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
            cp = lead & 0x1F;
            iMore = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            iMore = 2;
        } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
            cp = lead & 0x07;
            iMore = 3;
        } else {
            return std::nullopt;
        }
        // Checks that the whole sequence is there before the loop reads it. A lone C3 at the end
        // of the text fails here: 0 + 1 >= 1.
        if (i + std::size_t(iMore) >= sText.size() && iMore > 0)
            return std::nullopt;
        for (int k = 1; k <= iMore; ++k) {
            const unsigned char c = static_cast<unsigned char>(sText[i + k]);
            if (!IsContinuation(c))
                return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Overlong forms show only after decoding: E0 9F BF yields 0x7FF, which belongs in two
        // bytes. Encoded surrogates such as ED A0 80 are refused too.
        const bool bOverlong = (iMore == 2 && cp < 0x800) || (iMore == 3 && cp < 0x10000);
        if (bOverlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        if (cp >= 0x10000) {
            // For U+1F600 the remainder is 0xF600; its top ten bits give D83D and its low ten bits
            // DE00.
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        i += std::size_t(iMore) + 1;
    }
    return out;
}

std::string Utf8FromUtf16(const char16_t *pText, std::size_t iLength)
{
    std::string out;
    for (std::size_t i = 0; i < iLength; ++i) {
        char32_t cp = pText[i];
        const bool bHigh = cp >= 0xD800 && cp <= 0xDBFF;
        if (bHigh && i + 1 < iLength && pText[i + 1] >= 0xDC00 && pText[i + 1] <= 0xDFFF) {
            // Joins the pair and skips its second half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (pText[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD; // a lone surrogate cannot be written as UTF-8
        }
        AppendUtf8(out, cp);
    }
    return out;
}

std::string EscapeForLine(const std::string &sUtf8)
{
    std::string out;
    for (const char ch : sUtf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        // Doubling the backslash keeps a typed \n distinct from a real line feed.
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Bytes from 0x80 up pass unchanged, so multi-byte characters stay whole. This relies
            // on the unsigned copy, since a signed char would be negative there and count as below
            // 0x20.
            if (c < 0x20 || c == 0x7F) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

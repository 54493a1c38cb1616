/*
 * Converts between QString and Windows-1252 bytes, one byte per character, with a single table
 * serving both directions. Outside 0x80 to 0x9F a byte and its Unicode code point are the same
 * number, so only that range is looked up.
 */
#include "ansi.h"

#include <array>

namespace {

// 0x80..0x9F of Windows-1252; 0 marks the five unassigned positions.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

char AnsiByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    // The position in the table gives the byte: 0x20AC is found at 0 and becomes 0x80, 0x0178 at
    // 31 and becomes 0x9F.
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] == c && c != 0)
            return char(0x80 + i);
    return '?';
}

} // namespace

QByteArray AnsiFromString(const QString &sText)
{
    QByteArray out;
    out.reserve(sText.size());
    for (qsizetype i = 0; i < sText.size(); ++i) {
        const char16_t c = sText.at(i).unicode();
        // a surrogate pair is one character, and one '?'
        if (QChar::isHighSurrogate(c) && i + 1 < sText.size() && QChar::isLowSurrogate(sText.at(i + 1).unicode()))
            ++i;
        out += AnsiByte(c);
    }
    return out;
}

QString StringFromAnsi(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char b : bytes) {
        const unsigned char u = static_cast<unsigned char>(b);
        if (u >= 0x80 && u < 0xA0) {
            // An unassigned byte keeps its own number, so 0x81 reads as U+0081 and is not lost.
            const char16_t mapped = kHighControls[u - 0x80];
            out += QChar(mapped ? mapped : char16_t(u));
        } else {
            out += QChar(char16_t(u));
        }
    }
    return out;
}

QByteArray ShortString(const QString &sText)
{
    // The cut comes after the conversion because the limit counts bytes, not UTF-16 units.
    return AnsiFromString(sText).left(255);
}

QString ShortStringText(const QString &sText)
{
    return StringFromAnsi(ShortString(sText));
}

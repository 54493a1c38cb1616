#include "ansi.h"

#include <windows.h>

namespace {

constexpr qsizetype kShortStringBytes = 255;

// UTF-8 (an option of Windows 10 for the ANSI code page) takes neither a replacement character
// nor the best-fit flag; every character fits it anyway.
bool IsUtf8(UINT iCodePage)
{
    return iCodePage == CP_UTF8;
}

// Where a cut of bytes at no more than iLimit ends without splitting a character: a double-byte
// code page's lead byte keeps its trail byte, UTF-8 keeps its continuation bytes.
qsizetype CharacterBoundary(UINT iCodePage, const QByteArray &bytes, qsizetype iLimit)
{
    if (bytes.size() <= iLimit)
        return bytes.size();
    if (IsUtf8(iCodePage)) {
        qsizetype iCut = iLimit;
        while (iCut > 0 && (static_cast<unsigned char>(bytes.at(iCut)) & 0xC0) == 0x80)
            --iCut;
        return iCut;
    }
    qsizetype i = 0;
    while (i < iLimit) {
        const qsizetype iStep = ::IsDBCSLeadByteEx(iCodePage, static_cast<BYTE>(bytes.at(i))) ? 2 : 1;
        if (i + iStep > iLimit)
            break;
        i += iStep;
    }
    return i;
}

// No ANSI code page but UTF-8 holds a character beyond the 16-bit range; a surrogate pair is one
// character and becomes one '?' (Windows versions differ in writing one or two).
QString WithoutSurrogates(const QString &sText)
{
    QString sOut;
    sOut.reserve(sText.size());
    for (qsizetype i = 0; i < sText.size(); ++i) {
        const QChar c = sText.at(i);
        if (!c.isSurrogate()) {
            sOut += c;
            continue;
        }
        if (c.isHighSurrogate() && i + 1 < sText.size() && sText.at(i + 1).isLowSurrogate())
            ++i;
        sOut += u'?';
    }
    return sOut;
}

} // namespace

QByteArray AnsiFromString(const QString &sText)
{
    if (sText.isEmpty())
        return {};
    const UINT iCodePage = ::GetACP();
    // without WC_NO_BEST_FIT_CHARS Windows writes a look-alike ("a" for "ā"); here it becomes '?'
    const DWORD iFlags = IsUtf8(iCodePage) ? 0 : WC_NO_BEST_FIT_CHARS;
    const char *pDefault = IsUtf8(iCodePage) ? nullptr : "?";
    const QString sWide = IsUtf8(iCodePage) ? sText : WithoutSurrogates(sText);
    const auto *pWide = reinterpret_cast<const wchar_t *>(sWide.utf16());
    const int iSize = ::WideCharToMultiByte(iCodePage, iFlags, pWide, int(sWide.size()), nullptr, 0, pDefault, nullptr);
    if (iSize <= 0)
        return {};
    QByteArray out(iSize, '\0');
    ::WideCharToMultiByte(iCodePage, iFlags, pWide, int(sWide.size()), out.data(), iSize, pDefault, nullptr);
    return out;
}

QString StringFromAnsi(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    const UINT iCodePage = ::GetACP();
    const int iSize = ::MultiByteToWideChar(iCodePage, 0, bytes.constData(), int(bytes.size()), nullptr, 0);
    if (iSize <= 0)
        return {};
    QString out(iSize, Qt::Uninitialized);
    ::MultiByteToWideChar(iCodePage, 0, bytes.constData(), int(bytes.size()), reinterpret_cast<wchar_t *>(out.data()), iSize);
    return out;
}

QByteArray ShortString(const QString &sText)
{
    const QByteArray ansi = AnsiFromString(sText);
    return ansi.left(CharacterBoundary(::GetACP(), ansi, kShortStringBytes));
}

QString ShortStringText(const QString &sText)
{
    return StringFromAnsi(ShortString(sText));
}

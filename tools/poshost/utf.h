#pragma once

#include <optional>
#include <string>

// UTF-8 <-> UTF-16 for the host's command line and output; nullopt for text that is not UTF-8.
std::optional<std::u16string> Utf16FromUtf8(const std::string &sText);
std::string Utf8FromUtf16(const char16_t *pText, std::size_t iLength);
// One output line: backslash, CR, LF, tab and other control characters written as escapes.
std::string EscapeForLine(const std::string &sUtf8);

#pragma once

#include <string>

// The order XML poshost prints must not show card data: it goes through the library's own log
// masker (UTF-8 in and out).
std::string MaskCardDataForOutput(const std::string &sXml);

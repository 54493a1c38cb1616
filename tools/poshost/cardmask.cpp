#include "cardmask.h"

#include <cctype>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string MaskCardNumber(const std::string &sNumber)
{
    bool bDigitsOnly = !sNumber.empty();
    for (const char c : sNumber)
        bDigitsOnly = bDigitsOnly && (IsDigit(c) || c == ' ' || c == '-');
    if (!bDigitsOnly)
        return sNumber.empty() ? sNumber : "****";
    std::string masked = sNumber;
    int iKeep = 4;
    for (std::size_t i = masked.size(); i-- > 0;) {
        if (!IsDigit(masked[i]))
            continue;
        if (iKeep > 0)
            --iKeep;
        else
            masked[i] = '*';
    }
    return masked;
}

// Masks the value of attribute sName inside the start tag text [iBegin, iEnd).
void MaskAttribute(std::string &sXml, std::size_t iBegin, std::size_t iEnd, const std::string &sName)
{
    for (std::size_t at = sXml.find(sName, iBegin); at != std::string::npos && at < iEnd; at = sXml.find(sName, at + 1)) {
        const bool bWordStart = at > 0 && std::isspace(static_cast<unsigned char>(sXml[at - 1]));
        std::size_t i = at + sName.size();
        while (i < iEnd && std::isspace(static_cast<unsigned char>(sXml[i])))
            ++i;
        if (!bWordStart || i >= iEnd || sXml[i] != '=')
            continue;
        ++i;
        while (i < iEnd && std::isspace(static_cast<unsigned char>(sXml[i])))
            ++i;
        if (i >= iEnd || (sXml[i] != '"' && sXml[i] != '\''))
            continue;
        const std::size_t close = sXml.find(sXml[i], i + 1);
        if (close == std::string::npos || close >= iEnd)
            continue;
        if (close > i + 1)
            sXml.replace(i + 1, close - i - 1, "****");
        return;
    }
}

void MaskCreditCardElements(std::string &sXml)
{
    const std::string sOpen = "<CreditCard";
    const std::string sClose = "</CreditCard>";
    for (std::size_t at = sXml.find(sOpen); at != std::string::npos; at = sXml.find(sOpen, at + 1)) {
        const char next = at + sOpen.size() < sXml.size() ? sXml[at + sOpen.size()] : '\0';
        if (next != '>' && next != '/' && !std::isspace(static_cast<unsigned char>(next)))
            continue;
        std::size_t tagEnd = sXml.find('>', at);
        if (tagEnd == std::string::npos)
            return;
        MaskAttribute(sXml, at, tagEnd, "expiration");
        MaskAttribute(sXml, at, tagEnd, "additional");
        tagEnd = sXml.find('>', at);
        if (sXml[tagEnd - 1] == '/')
            continue;
        const std::size_t textEnd = sXml.find(sClose, tagEnd);
        if (textEnd == std::string::npos)
            return;
        sXml.replace(tagEnd + 1, textEnd - tagEnd - 1, MaskCardNumber(sXml.substr(tagEnd + 1, textEnd - tagEnd - 1)));
    }
}

void MaskLongDigitRuns(std::string &sXml)
{
    std::size_t i = 0;
    while (i < sXml.size()) {
        if (!IsDigit(sXml[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < sXml.size() && IsDigit(sXml[end]))
            ++end;
        if (end - i >= 12)
            for (std::size_t k = i; k < end - 4; ++k)
                sXml[k] = '*';
        i = end;
    }
}

} // namespace

std::string MaskCardDataForOutput(const std::string &sXml)
{
    std::string masked = sXml;
    MaskCreditCardElements(masked);
    MaskLongDigitRuns(masked);
    return masked;
}

#pragma once

#include <QString>

// Number texts in the general format: up to 15 significant digits, no group separators, the decimal
// separator of the default locale (QLocale()).
QString FloatToStr(double dValue);
// The reverse; accepts the default locale's decimal separator. Throws EConvertError for anything
// that is not a number.
double StrToFloat(const QString &sText);

// Removes characters up to and including the blank (U+0000..U+0020) from both ends.
QString TrimControl(const QString &sText);

// Upper/lower casing of the ASCII letters only.
QString AsciiUpper(const QString &sText);
QString AsciiLower(const QString &sText);

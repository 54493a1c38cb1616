/*
 * Converts floating point numbers to text and back with the default locale's decimal separator,
 * and trims and cases text by fixed character codes. Both number functions work with "."
 * internally and swap the separator at the edge. Trimming and casing ignore the locale, so their
 * results are the same on every machine.
 */
#include "textutil.h"

#include "platform/core/errors.h"

#include <QLocale>
#include <cmath>

QString FloatToStr(double dValue)
{
    if (std::isnan(dValue))
        return QStringLiteral("NAN");
    if (std::isinf(dValue))
        return dValue > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives 0.3. The price is that a double
    // may not come back exactly the same from its text.
    QString text = QString::number(dValue, 'g', 15);
    if (text.contains(u'e')) {
        // 1e+20 -> 1E20, 1.5e-07 -> 1.5E-7
        const qsizetype e = text.indexOf(u'e');
        QString mantissa = text.left(e);
        QString exponent = text.mid(e + 1);
        const bool negative = exponent.startsWith(u'-');
        exponent.remove(u'+').remove(u'-');
        while (exponent.size() > 1 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        text = mantissa + u'E' + (negative ? QStringLiteral("-") : QString()) + exponent;
    }
    // Negative zero would otherwise show a sign.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    // Done last, because QString::number writes "." whatever the locale.
    text.replace(u'.', QLocale().decimalPoint());
    return text;
}

double StrToFloat(const QString &sText)
{
    const QString trimmed = sText.trimmed();
    QString normal = trimmed;
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String(".")) {
        if (normal.contains(u'.'))
            throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(sText));
        normal.replace(point, QStringLiteral("."));
    }
    bool ok = false;
    const double value = normal.toDouble(&ok);
    if (!ok || trimmed.isEmpty())
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(sText));
    return value;
}

QString TrimControl(const QString &sText)
{
    qsizetype begin = 0;
    qsizetype end = sText.size();
    // Both loops stop where the ends meet, so a text of blanks only gives "".
    while (begin < end && sText.at(begin).unicode() <= 0x20)
        ++begin;
    while (end > begin && sText.at(end - 1).unicode() <= 0x20)
        --end;
    return sText.mid(begin, end - begin);
}

QString AsciiUpper(const QString &sText)
{
    QString out = sText;
    // Upper and lower case ASCII letters lie 32 apart, as in "a" 97 and "A" 65. Letters such as
    // "é" stay as they are.
    for (QChar &c : out)
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 32);
    return out;
}

QString AsciiLower(const QString &sText)
{
    QString out = sText;
    for (QChar &c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

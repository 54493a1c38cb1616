#pragma once

#include <QByteArray>
#include <QString>

// The system ANSI code page: on Windows the system's (GetACP), elsewhere Windows-1252, fixed.
// Characters it cannot hold become '?'.
QByteArray AnsiFromString(const QString &sText);
QString StringFromAnsi(const QByteArray &bytes);

// An 8-bit short string: the text in the ANSI code page, cut silently to 255 bytes (never inside
// a double-byte character).
QByteArray ShortString(const QString &sText);
// The text a short string holds, widened back (what survives the trip through a short string).
QString ShortStringText(const QString &sText);

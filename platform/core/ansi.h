#pragma once

#include <QByteArray>
#include <QString>

// The system ANSI code page. Windows-1252 here, fixed; characters it cannot hold become '?'.
QByteArray AnsiFromString(const QString &sText);
QString StringFromAnsi(const QByteArray &bytes);

// An 8-bit short string: the text in the ANSI code page, cut silently to 255 bytes.
QByteArray ShortString(const QString &sText);
// The text a short string holds, widened back (what survives the trip through a short string).
QString ShortStringText(const QString &sText);

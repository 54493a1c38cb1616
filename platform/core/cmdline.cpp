/*
 * Splits the NUL-separated argument list in /proc/self/cmdline; the result is empty when that
 * cannot be opened.
 */
#include "cmdline.h"

#include <QFile>

QStringList ProcessArguments()
{
    QFile file(QStringLiteral("/proc/self/cmdline"));
    QStringList args;
    if (!file.open(QIODevice::ReadOnly))
        return args;
    const QByteArray raw = file.readAll();
    for (const QByteArray &arg : raw.split('\0'))
        args << QString::fromLocal8Bit(arg);
    // Each argument ends in a NUL, so "a\0b\0" splits into "a", "b" and an empty piece that is no
    // argument.
    if (!args.isEmpty() && raw.endsWith('\0'))
        args.removeLast();
    return args;
}

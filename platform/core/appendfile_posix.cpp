/*
 * Appends bytes to a log through a plain POSIX descriptor and reads the kernel's version from
 * uname. Open must succeed before Append has any effect; fHandle is the shared state, and -1 makes
 * Append and Close do nothing.
 */
#include "platform/core/appendfile.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

bool TAppendFile::Open(const QString &sPath, bool bTruncate, QString &sError)
{
    // Reopening an object releases its earlier descriptor, which would leak otherwise.
    Close();
    // O_APPEND puts every write at the end, also when another process appends to the same file.
    const int iFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (bTruncate ? O_TRUNC : 0);
    fHandle = ::open(QFile::encodeName(sPath).constData(), iFlags, 0600);
    if (fHandle < 0) {
        fHandle = -1;
        sError = QString::fromLocal8Bit(::strerror(errno));
        return false;
    }
    return true;
}

bool TAppendFile::IsOpen() const
{
    return fHandle >= 0;
}

void TAppendFile::Append(const QByteArray &data)
{
    const char *pData = data.constData();
    qsizetype iLeft = data.size();
    while (iLeft > 0 && fHandle >= 0) {
        const ssize_t iWritten = ::write(int(fHandle), pData, size_t(iLeft));
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (iWritten < 0 && errno == EINTR)
            continue;
        if (iWritten <= 0)
            break;
        // A write may take only part of the data; the loop goes on with the remainder.
        pData += iWritten;
        iLeft -= iWritten;
    }
}

void TAppendFile::Close()
{
    if (fHandle >= 0)
        ::close(int(fHandle));
    fHandle = -1;
}

TSystemVersion SystemVersion()
{
    TSystemVersion version{QStringLiteral("Linux")};
    struct utsname name {};
    if (::uname(&name) != 0)
        return version;
    const QStringList parts = QString::fromLatin1(name.release).split(u'.');
    bool okMajor = false;
    bool okMinor = false;
    const int iMajor = parts.value(0).toInt(&okMajor);
    QString minorText = parts.value(1);
    // Drops a suffix after the minor number: "4.19+" gives "19". Text that still is no number, as
    // "8-rc1" from "6.8-rc1", leaves 99.0.
    while (!minorText.isEmpty() && !minorText.back().isDigit())
        minorText.chop(1);
    const int iMinor = minorText.toInt(&okMinor);
    if (okMajor && okMinor) {
        version.iMajor = iMajor;
        version.iMinor = iMinor;
    }
    return version;
}

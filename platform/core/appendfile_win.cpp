#include "platform/core/appendfile.h"

#include <windows.h>

#include <QDir>

namespace {

QString SystemMessage(DWORD iError)
{
    wchar_t *pText = nullptr;
    const DWORD iLength = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                             FORMAT_MESSAGE_IGNORE_INSERTS,
                                         nullptr, iError, 0, reinterpret_cast<wchar_t *>(&pText), 0, nullptr);
    QString sText = QString::fromWCharArray(pText, int(iLength)).trimmed();
    LocalFree(pText);
    return sText.isEmpty() ? QStringLiteral("error %1").arg(iError) : sText;
}

} // namespace

bool TAppendFile::Open(const QString &sPath, bool bTruncate, QString &sError)
{
    Close();
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the current end of the file.
    // Shared for reading only, so other programs can read the log but not write it meanwhile. A new
    // file inherits the folder's access rights: the user's own profile folders are the user's.
    const std::wstring path = QDir::toNativeSeparators(sPath).toStdWString();
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ, nullptr,
                              bTruncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        sError = SystemMessage(GetLastError());
        return false;
    }
    fHandle = reinterpret_cast<std::intptr_t>(file);
    return true;
}

bool TAppendFile::IsOpen() const
{
    return fHandle != -1;
}

void TAppendFile::Append(const QByteArray &data)
{
    const char *pData = data.constData();
    qsizetype iLeft = data.size();
    while (iLeft > 0 && fHandle != -1) {
        DWORD iWritten = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(fHandle), pData, DWORD(iLeft), &iWritten, nullptr) || iWritten == 0)
            break;
        pData += iWritten;
        iLeft -= qsizetype(iWritten);
    }
}

void TAppendFile::Close()
{
    if (fHandle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(fHandle));
    fHandle = -1;
}

TSystemVersion SystemVersion()
{
    // GetVersionEx answers what the program's manifest claims to support; RtlGetVersion tells the truth.
    TSystemVersion version{QStringLiteral("Windows")};
    using TRtlGetVersion = LONG(WINAPI *)(OSVERSIONINFOW *);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto getVersion = ntdll ? reinterpret_cast<TRtlGetVersion>(
                                  reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlGetVersion")))
                            : nullptr;
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (getVersion && getVersion(&info) == 0) {
        version.iMajor = int(info.dwMajorVersion);
        version.iMinor = int(info.dwMinorVersion);
    }
    return version;
}

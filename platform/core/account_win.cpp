#include "account.h"

#include <windows.h>

#include <vector>

namespace {

// The DNS host name of this machine as the system knows it (not the NetBIOS name, which is cut to
// 15 characters and upper-cased).
QString PhysicalDnsHostName()
{
    DWORD iSize = 0;
    ::GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &iSize);
    if (iSize == 0)
        return {};
    std::vector<wchar_t> buffer(iSize);
    if (!::GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &iSize))
        return {};
    return QString::fromWCharArray(buffer.data(), int(iSize));
}

QString LoggedOnAccount()
{
    // UNLEN + 1: the longest user name Windows allows
    wchar_t sName[257];
    DWORD iSize = DWORD(std::size(sName));
    if (!::GetUserNameW(sName, &iSize) || iSize == 0)
        return {};
    return QString::fromWCharArray(sName, int(iSize - 1)); // the count includes the terminating 0
}

} // namespace

QString ShortHostName()
{
    return PhysicalDnsHostName().section(u'.', 0, 0);
}

QString OperatingSystemAccount()
{
    const QString sAccount = LoggedOnAccount();
    return sAccount.isEmpty() ? qEnvironmentVariable("USERNAME") : sAccount;
}

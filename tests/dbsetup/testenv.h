#pragma once

#include "fixtures.h"
#include "tests/support/hive.h"
#include "tests/support/userfolders.h"

#include <QDir>
#include <QTemporaryDir>

// A private home, registry folder and client configuration for the tests of one class: nothing is
// read from or written to the real user's files.
class TTestEnvironment {
public:
    TTestEnvironment()
    {
        RedirectUserFolders(fDir.path());
        qputenv("FREETDSCONF", Path("freetds.conf").toUtf8());
        qputenv("ODBCINI", Path("odbc.ini").toUtf8());
        qputenv("ODBCSYSINI", Path("odbcsys").toUtf8());
    }

    bool IsValid() const { return fDir.isValid(); }

    // A path under the temporary folder; its parent folders are created.
    QString Path(const char *pszRelative) const
    {
        const QString sPath = fDir.filePath(QString::fromUtf8(pszRelative));
        QDir().mkpath(QFileInfo(sPath).absolutePath());
        return sPath;
    }

    QString UserHive() const { return Path("registry/user.reg"); }
    void ClearUserHive() const { QFile::remove(UserHive()); }

    // Writes the user hive from key blocks such as "[HKEY_CURRENT_USER\\Software\\...]\n\"Database\"=\"...\"".
    bool WriteUserHive(const QString &sBody) const { return WriteHiveFile(UserHive(), sBody); }

private:
    QTemporaryDir fDir;
};

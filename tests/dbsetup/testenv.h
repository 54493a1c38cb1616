#pragma once

#include "fixtures.h"

#include <QDir>
#include <QTemporaryDir>

// A private home, registry folder and client configuration for the tests of one class: nothing is
// read from or written to the real user's files.
class TTestEnvironment {
public:
    TTestEnvironment()
    {
        qputenv("HOME", Path("home").toUtf8());
        qputenv("XDG_CONFIG_HOME", Path("home/.config").toUtf8());
        qputenv("TREVALISE_REGISTRY_DIR", Path("registry").toUtf8());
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
    bool WriteUserHive(const QString &sBody) const
    {
        return WriteTextFile(UserHive(), QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n") + sBody);
    }

private:
    QTemporaryDir fDir;
};

// A value as the .reg syntax writes it inside double quotes.
inline QString RegQuoted(QString sValue)
{
    sValue.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
    sValue.replace(QStringLiteral("\""), QStringLiteral("\\\""));
    return QStringLiteral("\"") + sValue + QStringLiteral("\"");
}

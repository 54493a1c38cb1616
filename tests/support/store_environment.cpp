/*
 * Brings up what a settling test needs, in a fixed order: private folders, a running store, then
 * the machine hive. Start() gives up at the first step that fails and passes the reason on in
 * sError. The hive has to come last, because DefaultSettings() puts the store's port and the path
 * of its CA file into it, and both are known only once the store runs.
 */
#include "tests/support/store_environment.h"

#include "tests/support/hive.h"
#include "tests/support/userfolders.h"

#include <QDir>

void TStoreEnvironment::RedirectUserFolders() const
{
    ::RedirectUserFolders(fDir.path());
}

bool TStoreEnvironment::Start(const QString &sRulesJson, QString &sError)
{
    if (!Ready()) {
        sError = QStringLiteral("no temporary folder: %1").arg(fDir.errorString());
        return false;
    }
    RedirectUserFolders();
    TWebStoreProcess::TOptions Options;
    Options.sSalt = QString::fromLatin1(Salt);
    Options.sRulesJson = sRulesJson;
    if (!fStore.StartWithTestCa(Options, sError))
        return false;
    WriteDefaultSettings();
    return true;
}

QString TStoreEnvironment::StoreDomain()
{
    return QStringLiteral("example.test");
}

TStoreEnvironment::TSettings TStoreEnvironment::DefaultSettings() const
{
    return {
        {QStringLiteral("StoreDomain"), StoreDomain()},
        {QStringLiteral("DigestSalt"), QString::fromLatin1(Salt)},
        {QStringLiteral("SecureBaseURL"), fStore.BaseUrl() + u'/'},
        {QStringLiteral("ExtraCACertificates"), CaFile()},
        {QStringLiteral("InternalDomainSuffix"), QStringLiteral(".internal.test")},
        {QStringLiteral("SegmentIV"), QStringLiteral("0123456789abcdef")},
        {QStringLiteral("WebAddress"), QStringLiteral("www.trevalise.test")},
    };
}

void TStoreEnvironment::WriteSettings(const TSettings &Commerce, const QString &sExtraSections) const
{
    QList<QPair<QString, QString>> lstCommerce;
    // A QMap is walked in key order, so the hive lists the settings by name, not in the order the
    // caller gave them.
    for (auto it = Commerce.cbegin(); it != Commerce.cend(); ++it)
        lstCommerce.append({it.key(), it.value()});
    QDir().mkpath(Path(QStringLiteral("registry")));
    const QString sHive = Path(QStringLiteral("registry/machine.reg"));
    if (!WriteMachineHive(sHive, lstCommerce, sExtraSections))
        qFatal("cannot write %s", qPrintable(sHive));
}

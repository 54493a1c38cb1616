/*
 * Starts the store with a throw-away CA and points the registry of this process at a temporary
 * folder whose hive leads the clients to that store. Start() writes the hive only after the store
 * is up, because the hive holds the store's port and CA path.
 */
#include "settlement_store.h"

#include "tests/support/hive.h"

#include <QFile>

QString TWebStoreFixture::Start(const QString &sRulesJson)
{
    if (!fDir.isValid())
        return QStringLiteral("no temp dir");
    TWebStoreProcess::TOptions Options;
    Options.sSalt = QString::fromLatin1(Salt);
    Options.sRulesJson = sRulesJson;
    QString sError;
    if (!fStore.StartWithTestCa(Options, sError))
        return sError;

    // The hive lies directly in this folder, without a registry sub-folder.
    qputenv("TREVALISE_REGISTRY_DIR", QFile::encodeName(fDir.path()));
    WriteDefaultSettings();
    return {};
}

QString TWebStoreFixture::StoreDomain() const { return QStringLiteral("localtest"); }

void TWebStoreFixture::WriteSettings(const QList<QPair<QString, QString>> &Values) const
{
    const QString sHive = fDir.filePath(QStringLiteral("machine.reg"));
    // A hive that cannot be written ends the whole test program, since later tests would read old
    // settings.
    if (!WriteMachineHive(sHive, Values))
        qFatal("cannot write %s", qPrintable(sHive));
}

void TWebStoreFixture::WriteDefaultSettings() const
{
    WriteSettings({{QStringLiteral("StoreDomain"), StoreDomain()},
                   {QStringLiteral("DigestSalt"), QString::fromLatin1(Salt)},
                   {QStringLiteral("SecureBaseURL"), fStore.BaseUrl() + u'/'},
                   {QStringLiteral("ExtraCACertificates"), CaFile()}});
}

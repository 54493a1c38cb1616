#pragma once

#include "tests/support/webstore_fixture.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

// The shared test web store with a machine hive in a temp TREVALISE_REGISTRY_DIR holding the deployment
// settings that point the clients at it.
class TWebStoreFixture {
public:
    static constexpr const char *Salt = "Kx7!pQ2#vR9$m";  // 13 characters

    // Makes certificates, starts the store with these rules (a JSON array text) and writes the hive.
    // Returns an empty text on success, otherwise what went wrong.
    QString Start(const QString &sRulesJson);
    void Stop() { fStore.Stop(); }

    quint16 Port() const { return fStore.Port(); }
    QString Dir() const { return fDir.path(); }
    QString CaFile() const { return fStore.CaFile(); }
    // "localtest". The local store is also the SecureBaseURL, so a URL such as
    // https://127.0.0.1:PORT/shop.localtest/store/go/pay/ names the secure host and is posted unchanged.
    QString StoreDomain() const;
    QString Url(const QString &sPath) const { return fStore.BaseUrl() + sPath; }

    // Writes machine.reg with these Commerce values (name -> value; an empty value is left out).
    void WriteSettings(const QList<QPair<QString, QString>> &Values) const;
    // StoreDomain, DigestSalt, SecureBaseURL and ExtraCACertificates as the store needs them.
    void WriteDefaultSettings() const;

    QList<QJsonObject> Journal() const { return fStore.Journal(); }

private:
    QTemporaryDir fDir;
    TWebStoreProcess fStore;
};

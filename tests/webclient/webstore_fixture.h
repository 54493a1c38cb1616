#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real webstore process on 127.0.0.1 with a test CA made by the fixture script, its journal, and a
// machine hive in a temp TREVALISE_REGISTRY_DIR holding the deployment settings that point the clients at it.
class TWebStoreFixture {
public:
    static constexpr const char *Salt = "Kx7!pQ2#vR9$m";  // 13 characters

    ~TWebStoreFixture();

    // Makes certificates, starts the store with these rules (a JSON array text) and writes the hive.
    // Returns an empty text on success, otherwise what went wrong.
    QString Start(const QString &sRulesJson);
    void Stop();

    quint16 Port() const { return fPort; }
    QString Dir() const { return fDir.path(); }
    QString CaFile() const { return fDir.filePath(QStringLiteral("ca/ca.pem")); }
    // "localtest": a URL such as https://127.0.0.1:PORT/shop.localtest/store/go/pay/ contains
    // "." + domain + "/store/" and is therefore posted unchanged, straight to the local store.
    QString StoreDomain() const;
    QString Url(const QString &sPath) const;  // https://127.0.0.1:PORT + sPath

    // Writes machine.reg with these Commerce values (name -> value; an empty value is left out).
    void WriteSettings(const QList<QPair<QString, QString>> &Values) const;
    // StoreDomain, DigestSalt and ExtraCACertificates as the store needs them.
    void WriteDefaultSettings() const;

    QList<QJsonObject> Journal() const;

private:
    QTemporaryDir fDir;
    QProcess fProcess;
    quint16 fPort = 0;
};

#pragma once

// The one test environment of everything that settles against the local web store (web client,
// engine and end-to-end settle tests): a private folder holding the registry, home, XDG and runtime
// folders of this process; the real `webstore` serving the certificate of a throw-away CA; and the
// machine hive with the deployment settings the settle code reads. The store checks digests with the
// same salt the DigestSalt setting holds.

#include "tests/support/webstore_process.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

class TStoreEnvironment {
public:
    using TSettings = QMap<QString, QString>; // Commerce setting name -> value

    // The store's digest salt and the DigestSalt setting (13 characters, as deployed).
    static constexpr const char *Salt = kTestDigestSalt;

    TStoreEnvironment() = default;
    TStoreEnvironment(const TStoreEnvironment &) = delete;
    TStoreEnvironment &operator=(const TStoreEnvironment &) = delete;

    bool Ready() const { return fDir.isValid(); }
    // Points the registry, HOME, the XDG folders and the runtime folder of this process at sub-folders
    // of the environment's folder. Start() does it too; a program whose settings are read before the
    // store runs calls it first.
    void RedirectUserFolders() const;
    // Redirects the folders, makes the CA, starts the store with these scripted faults (a JSON array
    // text; none when empty) and writes DefaultSettings(). False with sError when a part cannot be made.
    bool Start(const QString &sRulesJson, QString &sError);
    void Stop() { fStore.Stop(); }

    // A file or folder in the environment's folder ("registry/machine.reg", "home/Desktop", ...).
    QString Path(const QString &sName) const { return fDir.filePath(sName); }
    quint16 Port() const { return fStore.Port(); }
    // The store's address followed by sPath ("/shop.example.test/store/go/pay/").
    QString Url(const QString &sPath) const { return fStore.BaseUrl() + sPath; }
    // What clients must trust; empty before Start().
    QString CaFile() const { return fStore.CaFile(); }
    // "example.test": a store URL such as https://127.0.0.1:PORT/shop.example.test/store/go/pay/ names
    // the secure host (the store itself) and is posted unchanged.
    static QString StoreDomain();
    // Every request the store has journaled so far.
    QList<QJsonObject> Journal() const { return fStore.Journal(); }

    // The deployment settings pointing the settle code at the store: StoreDomain, DigestSalt,
    // SecureBaseURL, ExtraCACertificates, InternalDomainSuffix, SegmentIV and WebAddress.
    TSettings DefaultSettings() const;
    // Rewrites machine.reg: these Commerce settings (an empty value is left out), then sExtraSections
    // as given (further keys, e.g. with dword values).
    void WriteSettings(const TSettings &Commerce, const QString &sExtraSections = QString()) const;
    void WriteDefaultSettings() const { WriteSettings(DefaultSettings()); }

private:
    QTemporaryDir fDir;
    TWebStoreProcess fStore;
};

#pragma once

// Test fixture: a throw-away CA made with tests/fixtures/make-test-ca.sh and the real `webstore`
// program started as a child process on a free loopback port.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class TTestCertificates {
public:
    // Runs the CA script into a temporary folder; false with sError when it fails.
    bool Make(QString &sError);
    // Path of a generated file: "ca.pem", "server.pem", "server.key", "wronghost.pem", "untrusted.pem", ...
    QString File(const QString &sName) const;

private:
    QTemporaryDir fDir;
};

// The digest salt of the tests: what the store signs with unless told otherwise, and the DigestSalt
// setting of the tests that settle against it (tests/support/store_environment.h).
inline constexpr const char *kTestDigestSalt = "TestSalt12345";

class TWebStoreProcess {
public:
    struct TOptions {
        QString sCertFile;
        QString sKeyFile;
        QString sSalt = QString::fromLatin1(kTestDigestSalt);
        QString sTaxRate = QStringLiteral("0.1");
        QString sRulesJson;  // written to a file and passed as --rules when not empty
    };

    TWebStoreProcess();
    ~TWebStoreProcess();  // stops the store when it still runs

    // Starts the store and waits for its "listening on" line; false with sError when it fails.
    bool Start(const TOptions &Options, QString &sError);
    // Makes a throw-away CA first and serves its server certificate (sCertFile and sKeyFile are
    // ignored); CaFile() is then what clients must trust.
    bool StartWithTestCa(TOptions Options, QString &sError);
    // SIGTERM, then waits; returns the exit code (-1 when it had to be killed).
    int Stop();

    quint16 Port() const { return fPort; }
    QString BaseUrl(const QString &sHost = QStringLiteral("127.0.0.1")) const;
    QString JournalPath() const;
    // The CA made by StartWithTestCa(); empty before.
    QString CaFile() const;
    // Every journal line written so far, parsed.
    QList<QJsonObject> Journal() const;
    QByteArray StandardError();

    static QString Program();

private:
    QTemporaryDir fDir;
    QProcess fProcess;
    quint16 fPort = 0;
    std::unique_ptr<TTestCertificates> fCertificates;
};

// Builds a signed request body the way the point of sale does: <request version="1" md5hash="...">
// with one child per parameter; the digest uses sSalt (tests pass a wrong one on purpose).
QByteArray SignedRequestBody(const QList<QPair<QString, QString>> &lstParameters, const QString &sSalt);

// Digest of the values: upper-case hex MD5 of (upper-case hex MD5 of the Windows-1252 bytes of the values
// joined with ".") + "." + salt. Written independently of the store's own code.
QString TestRequestDigest(const QStringList &lstValues, const QString &sSalt);

// A loopback port with nothing listening on it.
quint16 UnusedLoopbackPort();

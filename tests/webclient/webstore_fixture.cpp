/*
 * Runs a real store process for client tests, with everything it needs in one temporary directory.
 * Start makes the certificates, writes the rules, launches the store, takes the port from its
 * output and then writes the settings file that clients read. Url is usable only after a
 * successful Start, because the port is 0 until then. Journal reads back what the store recorded
 * there.
 */
#include "webstore_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTextStream>

// The store must end before the temporary directory holding its certificates and journal is
// removed with the members.
TWebStoreFixture::~TWebStoreFixture() { Stop(); }

QString TWebStoreFixture::Start(const QString &sRulesJson)
{
    if (!fDir.isValid())
        return QStringLiteral("no temp dir");
    const QString sWebStore = QStringLiteral(WEBSTORE_EXE);
    if (sWebStore.isEmpty() || !QFile::exists(sWebStore))
        return QStringLiteral("the webstore program was not built");

    QProcess ca;
    // Running the script through sh needs no execute permission on it. Its output directory
    // supplies the server's certificate and key as well as the CA file for clients.
    ca.start(QStringLiteral("sh"), {QStringLiteral(MAKE_TEST_CA_SCRIPT), fDir.filePath(QStringLiteral("ca"))});
    if (!ca.waitForFinished(60000) || ca.exitCode() != 0)
        return QStringLiteral("make-test-ca.sh failed: ") + QString::fromLocal8Bit(ca.readAllStandardError());

    QFile rules(fDir.filePath(QStringLiteral("rules.json")));
    if (!rules.open(QIODevice::WriteOnly))
        return rules.errorString();
    rules.write(sRulesJson.toUtf8());
    // Closing flushes the rules before the store opens them.
    rules.close();

    fProcess.setProgram(sWebStore);
    fProcess.setArguments({QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"),
                           fDir.filePath(QStringLiteral("ca/server.pem")), QStringLiteral("--key"),
                           fDir.filePath(QStringLiteral("ca/server.key")), QStringLiteral("--salt"), QString::fromLatin1(Salt),
                           QStringLiteral("--journal"), fDir.filePath(QStringLiteral("journal.jsonl")), QStringLiteral("--rules"),
                           rules.fileName()});
    fProcess.setProcessChannelMode(QProcess::SeparateChannels);
    fProcess.start();
    if (!fProcess.waitForStarted(10000))
        return QStringLiteral("webstore did not start: ") + fProcess.errorString();
    static const QRegularExpression listening(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    QByteArray output;
    while (fProcess.state() == QProcess::Running && !output.contains('\n'))
        if (!fProcess.waitForReadyRead(10000))
            break;
    output += fProcess.readAllStandardOutput();
    const QRegularExpressionMatch match = listening.match(QString::fromLocal8Bit(output));
    if (!match.hasMatch())
        return QStringLiteral("webstore did not report its port: ") + QString::fromLocal8Bit(output + fProcess.readAllStandardError());
    fPort = quint16(match.captured(1).toUInt());

    // The variable applies to the whole test process. It is set only once the port is known, so a
    // failed Start leaves it alone.
    qputenv("TREVALISE_REGISTRY_DIR", QFile::encodeName(fDir.path()));
    WriteDefaultSettings();
    return {};
}

// Does nothing when no process runs, so a test may call it itself before the destructor does.
void TWebStoreFixture::Stop()
{
    if (fProcess.state() == QProcess::NotRunning)
        return;
    // Termination is a request the store may act on in its own time; after 5 seconds it is killed
    // instead.
    fProcess.terminate();
    if (!fProcess.waitForFinished(5000)) {
        fProcess.kill();
        fProcess.waitForFinished(5000);
    }
}

QString TWebStoreFixture::StoreDomain() const { return QStringLiteral("localtest"); }

// The path is inserted last, so a percent sequence in it, such as %20, is not taken for a place
// marker.
QString TWebStoreFixture::Url(const QString &sPath) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(fPort).arg(sPath); }

// Replaces the whole file: values from an earlier call are gone unless they are passed again.
void TWebStoreFixture::WriteSettings(const QList<QPair<QString, QString>> &Values) const
{
    QFile hive(fDir.filePath(QStringLiteral("machine.reg")));
    if (!hive.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(hive.fileName()));
    QTextStream out(&hive);
    out << "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]\r\n";
    for (const auto &value : Values) {
        if (value.second.isEmpty())
            continue;
        QString sEscaped = value.second;
        // Backslashes go first, or those added before quotes would be doubled: a"b\c becomes
        // a\"b\\c.
        sEscaped.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("\""), QStringLiteral("\\\""));
        out << '"' << value.first << "\"=\"" << sEscaped << "\"\r\n";
    }
}

// The salt is the one Start passes to the store, so both sides work with the same value.
void TWebStoreFixture::WriteDefaultSettings() const
{
    WriteSettings({{QStringLiteral("StoreDomain"), StoreDomain()},
                   {QStringLiteral("DigestSalt"), QString::fromLatin1(Salt)},
                   {QStringLiteral("ExtraCACertificates"), CaFile()}});
}

QList<QJsonObject> TWebStoreFixture::Journal() const
{
    QList<QJsonObject> entries;
    QFile journal(fDir.filePath(QStringLiteral("journal.jsonl")));
    if (!journal.open(QIODevice::ReadOnly))
        return entries;
    // The piece after the final line break is empty and skipped. A line that is not a JSON object
    // still adds an entry, an empty one.
    for (const QByteArray &line : journal.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            entries.append(QJsonDocument::fromJson(line).object());
    return entries;
}

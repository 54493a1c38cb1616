/*
 * Runs the store program as a child process and computes request digests for tests without the
 * store's code. StartWithTestCa() makes the certificates, fills in their paths and hands over to
 * Start(), which launches the program and learns its port from the first line of output.
 * Everything that needs the port, such as BaseUrl(), is of use only after that. The journal is a
 * file the child writes and Journal() reads afresh on each call.
 */
#include "tests/support/webstore_process.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QXmlStreamWriter>

#include <csignal>

namespace {

constexpr int ciStartTimeoutMs = 15000;

// Windows-1252 for the characters the tests use: ASCII, Latin-1 letters, the euro sign and the
// right single quote; anything else becomes "?".
QByteArray TestAnsi(const QString &sText)
{
    QByteArray Bytes;
    // The loop goes over UTF-16 units, so a character outside the basic plane, stored as two
    // surrogates, becomes two question marks.
    for (const QChar Char : sText) {
        const char16_t cCode = Char.unicode();
        // The codes 0x80 to 0x9F are left out on purpose: Windows-1252 has other characters there
        // than Latin-1, such as the euro sign at 0x80.
        if (cCode < 0x80 || (cCode >= 0xA0 && cCode <= 0xFF))
            Bytes += char(cCode);
        else if (cCode == 0x20AC)
            Bytes += char(0x80);
        else if (cCode == 0x2019)
            Bytes += char(0x92);
        else
            Bytes += '?';
    }
    return Bytes;
}

QByteArray Md5Hex(const QByteArray &Bytes)
{
    // Upper case matters beyond looks, since the hex text of one hash is part of the input of the
    // next in TestRequestDigest().
    return QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex().toUpper();
}

} // namespace

bool TTestCertificates::Make(QString &sError)
{
    if (!fDir.isValid()) {
        sError = QStringLiteral("no temporary folder: %1").arg(fDir.errorString());
        return false;
    }
    QProcess Script;
    Script.start(QStringLiteral(TREVALISE_MAKE_TEST_CA), {fDir.path()});
    // A script that cannot be started or runs longer than 60 seconds makes waitForFinished()
    // return false; a crash and a non-zero exit code are caught separately.
    if (!Script.waitForFinished(60000) || Script.exitStatus() != QProcess::NormalExit || Script.exitCode() != 0) {
        sError = QStringLiteral("make-test-ca.sh failed: %1 %2")
                     .arg(Script.errorString(), QString::fromLocal8Bit(Script.readAllStandardError()));
        return false;
    }
    return true;
}

QString TTestCertificates::File(const QString &sName) const { return fDir.filePath(sName); }

TWebStoreProcess::TWebStoreProcess() = default;

TWebStoreProcess::~TWebStoreProcess()
{
    if (fProcess.state() != QProcess::NotRunning)
        Stop();
}

QString TWebStoreProcess::Program() { return QStringLiteral(TREVALISE_WEBSTORE_PROGRAM); }

bool TWebStoreProcess::Start(const TOptions &Options, QString &sError)
{
    // Port 0 lets the system choose a free port, so stores of parallel test runs do not collide.
    QStringList lstArguments{"--port", "0", "--cert", Options.sCertFile, "--key", Options.sKeyFile, "--salt",
                             Options.sSalt, "--tax-rate", Options.sTaxRate, "--journal", JournalPath()};
    if (!Options.sRulesJson.isEmpty()) {
        // The file object lives only in this block: its destructor flushes and closes the file
        // before the program that reads it is started.
        QFile fRules(fDir.filePath(QStringLiteral("rules.json")));
        if (!fRules.open(QIODevice::WriteOnly) || fRules.write(Options.sRulesJson.toUtf8()) < 0) {
            sError = QStringLiteral("cannot write the rules file");
            return false;
        }
        lstArguments << "--rules" << fRules.fileName();
    }
    fProcess.start(Program(), lstArguments);
    const QDeadlineTimer Deadline(ciStartTimeoutMs);
    QByteArray Output;
    // The line may arrive in pieces, so output is gathered up to the first line end. The one
    // deadline covers all rounds; a child that exits early ends the wait at once.
    while (!Output.contains('\n') && !Deadline.hasExpired()) {
        if (!fProcess.waitForReadyRead(int(Deadline.remainingTime())))
            break;
        Output += fProcess.readAllStandardOutput();
    }
    const QByteArray Prefix = "listening on 127.0.0.1:";
    if (!Output.startsWith(Prefix)) {
        sError = QStringLiteral("webstore did not start: %1 %2")
                     .arg(QString::fromLocal8Bit(Output), QString::fromLocal8Bit(fProcess.readAllStandardError()));
        fProcess.kill();
        fProcess.waitForFinished();
        return false;
    }
    fPort = quint16(Output.mid(Prefix.size()).trimmed().toUInt());
    return fPort != 0;
}

bool TWebStoreProcess::StartWithTestCa(TOptions Options, QString &sError)
{
    fCertificates = std::make_unique<TTestCertificates>();
    if (!fCertificates->Make(sError))
        return false;
    Options.sCertFile = fCertificates->File(QStringLiteral("server.pem"));
    Options.sKeyFile = fCertificates->File(QStringLiteral("server.key"));
    return Start(Options, sError);
}

QString TWebStoreProcess::CaFile() const
{
    return fCertificates ? fCertificates->File(QStringLiteral("ca.pem")) : QString();
}

int TWebStoreProcess::Stop()
{
    // This check must come before the signal: a process that is not running has the id 0, and
    // kill() with 0 would signal the whole process group of the test.
    if (fProcess.state() == QProcess::NotRunning)
        return fProcess.exitCode();
    ::kill(pid_t(fProcess.processId()), SIGTERM);
    if (!fProcess.waitForFinished(10000)) {
        fProcess.kill();
        fProcess.waitForFinished();
        return -1;
    }
    // An end by the signal itself counts as a crash and also gives -1; a real exit code means that
    // the store handled SIGTERM and left by itself.
    return fProcess.exitStatus() == QProcess::NormalExit ? fProcess.exitCode() : -1;
}

QString TWebStoreProcess::BaseUrl(const QString &sHost) const
{
    return QStringLiteral("https://%1:%2").arg(sHost).arg(fPort);
}

QString TWebStoreProcess::JournalPath() const { return fDir.filePath(QStringLiteral("journal.jsonl")); }

QList<QJsonObject> TWebStoreProcess::Journal() const
{
    QList<QJsonObject> lstEntries;
    QFile fJournal(JournalPath());
    if (!fJournal.open(QIODevice::ReadOnly))
        return lstEntries;
    // The text after the last line end is empty and is skipped. A line that is no JSON object
    // still adds an entry, an empty one.
    for (const QByteArray &Line : fJournal.readAll().split('\n'))
        if (!Line.trimmed().isEmpty())
            lstEntries.append(QJsonDocument::fromJson(Line).object());
    return lstEntries;
}

QByteArray TWebStoreProcess::StandardError() { return fProcess.readAllStandardError(); }

QString TestRequestDigest(const QStringList &lstValues, const QString &sSalt)
{
    const QByteArray Inner = Md5Hex(TestAnsi(lstValues.join(QLatin1Char('.'))));
    return QString::fromLatin1(Md5Hex(Inner + "." + TestAnsi(sSalt)));
}

QByteArray SignedRequestBody(const QList<QPair<QString, QString>> &lstParameters, const QString &sSalt)
{
    // Only the values enter the digest, in the order of the parameters; the names do not.
    QStringList lstValues;
    for (const auto &Parameter : lstParameters)
        lstValues.append(Parameter.second);
    QByteArray Body;
    QXmlStreamWriter Writer(&Body);
    Writer.writeStartElement(QStringLiteral("request"));
    Writer.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    // Attributes have to be written before the first child, because the writer closes the start
    // tag there.
    Writer.writeAttribute(QStringLiteral("md5hash"), TestRequestDigest(lstValues, sSalt));
    for (const auto &Parameter : lstParameters)
        Writer.writeTextElement(Parameter.first, Parameter.second);
    Writer.writeEndElement();
    return Body;
}

quint16 UnusedLoopbackPort()
{
    QTcpServer Probe;
    // The system picks a free port for the probe. Closing the probe again is what leaves the port
    // without a listener, so that a connection to it is refused.
    Probe.listen(QHostAddress::LocalHost, 0);
    const quint16 iPort = Probe.serverPort();
    Probe.close();
    return iPort;
}

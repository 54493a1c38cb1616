// webstore: local HTTPS test web store that speaks the settlement protocol of the point of sale.
#include "webstore_http.h"
#include "webstore_rules.h"
#include "webstore_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

// What the command line asked for, checked by ParseArguments. An empty sJournalFile or sRulesFile
// means that the option was not given, and RunStore then opens no such file.
struct TArguments {
    quint16 iPort = 0;
    QString sCertFile;
    QString sKeyFile;
    TStoreOptions Store;
    QString sJournalFile;
    QString sRulesFile;
};

// Raised for bad arguments or unusable files; main prints it as one line and exits with 2.
struct TStartError {
    QString sMessage;
};

// As it never returns, callers can go on after a failed check without an else. The exception
// unwinds RunStore, so what was built so far is destroyed before main prints the message.
[[noreturn]] void Fail(const QString &sMessage) { throw TStartError{sMessage}; }

// Thrown once the help is printed, to leave by the same way as an error but with exit status 0.
struct THelpShown {};

// The options read through this have no default, so one that is missing and one given with an
// empty value fail alike.
QString RequiredValue(const QCommandLineParser &Parser, const QString &sName)
{
    QString sValue = Parser.value(sName);
    if (sValue.isEmpty())
        Fail(QStringLiteral("--%1 is required (see --help)").arg(sName));
    return sValue;
}

// Stops at the first thing wrong. The help is handled before the required options are read, so
// --help works alone, but after the syntax check, so an unknown option next to it still fails.
TArguments ParseArguments(const QCoreApplication &App)
{
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Local HTTPS test web store. Checks the md5hash of each signed request, answers tax lookups\n"
                       "(path .../store/go/tax-settle/) and payment captures/refunds (any other path), and\n"
                       "journals every request as one JSON line. Listens on 127.0.0.1 only."));
    const QCommandLineOption HelpOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help."));
    Parser.addOption(HelpOption);
    Parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("TCP port; 0 picks a free one (default 0)."), QStringLiteral("PORT"), QStringLiteral("0")},
        {QStringLiteral("cert"), QStringLiteral("PEM server certificate (chain may follow). Required."), QStringLiteral("FILE")},
        {QStringLiteral("key"), QStringLiteral("PEM private key of the certificate. Required."), QStringLiteral("FILE")},
        {QStringLiteral("salt"), QStringLiteral("Digest salt shared with the point of sale. Required."), QStringLiteral("TEXT")},
        {QStringLiteral("tax-rate"), QStringLiteral("Tax rate as a fraction, e.g. 0.0825 (default 0.1)."), QStringLiteral("RATE"), QStringLiteral("0.1")},
        {QStringLiteral("journal"), QStringLiteral("Append one JSON line per request to FILE (card numbers, expiry\n"
                                                    "and additional card data masked, last four digits kept)."), QStringLiteral("FILE")},
        {QStringLiteral("rules"), QStringLiteral("JSON file of faults scripted per reference number:\n"
                                                 "[{\"referencenumber\": \"R1\" or \"*\", \"path_contains\", \"requesttype\",\n"
                                                 "  \"transactionid\" (one card of an order), \"nth\": N,\n"
                                                 "  \"status\": 500, \"reason\": \"...\", \"delay_ms\": 100,\n"
                                                 "  \"silence\": true (the request is taken, no reply ever comes),\n"
                                                 "  \"drop\": true (the connection is closed without a reply),\n"
                                                 "  \"cut_after_status\": true (the status line, then the connection closes),\n"
                                                 "  \"cut_body_after\": N (the head and N bytes of the body, then the connection closes),\n"
                                                 "  \"body\": \"raw reply\", \"refuse\": {\"code\": 7, \"message\": \"...\"},\n"
                                                 "  \"alerts\": [{\"title\": \"...\", \"text\": \"...\"}]}]"),
         QStringLiteral("FILE")},
    });
    // parse() only reports a failure, where process() would print it and end the program itself.
    // This way every ending passes through main, which closes the signal descriptor.
    if (!Parser.parse(App.arguments()))
        Fail(Parser.errorText());
    if (Parser.isSet(HelpOption)) {
        std::fputs(qPrintable(Parser.helpText()), stdout);
        throw THelpShown{};
    }
    if (!Parser.positionalArguments().isEmpty())
        Fail(QStringLiteral("unexpected argument \"%1\"").arg(Parser.positionalArguments().first()));

    TArguments Arguments;
    bool bOk = false;
    const uint iPort = Parser.value(QStringLiteral("port")).toUInt(&bOk);
    // The range must be checked before the cast to 16 bits: 65536 would become 0 and silently pick
    // a free port.
    if (!bOk || iPort > 65535)
        Fail(QStringLiteral("--port must be a number from 0 to 65535"));
    Arguments.iPort = quint16(iPort);
    Arguments.sCertFile = RequiredValue(Parser, QStringLiteral("cert"));
    Arguments.sKeyFile = RequiredValue(Parser, QStringLiteral("key"));
    Arguments.Store.sSalt = RequiredValue(Parser, QStringLiteral("salt"));
    Arguments.Store.dTaxRate = Parser.value(QStringLiteral("tax-rate")).toDouble(&bOk);
    if (!bOk || Arguments.Store.dTaxRate < 0)
        Fail(QStringLiteral("--tax-rate must be a number of 0 or more, written with \".\""));
    Arguments.sJournalFile = Parser.value(QStringLiteral("journal"));
    Arguments.sRulesFile = Parser.value(QStringLiteral("rules"));
    return Arguments;
}

// sWhat only names the kind of file in the message. An empty file is no error here; the callers
// notice that it holds no certificate or key.
QByteArray ReadFileOrFail(const QString &sPath, const char *sWhat)
{
    QFile fInput(sPath);
    if (!fInput.open(QIODevice::ReadOnly))
        Fail(QStringLiteral("cannot read %1 %2: %3").arg(QLatin1String(sWhat), sPath, fInput.errorString()));
    return fInput.readAll();
}

QSslConfiguration ServerConfiguration(const TArguments &Arguments)
{
    // The first certificate in the file is presented as the server's own and the rest as its
    // chain, so their order in the file matters.
    const QList<QSslCertificate> lstChain =
        QSslCertificate::fromData(ReadFileOrFail(Arguments.sCertFile, "certificate"), QSsl::Pem);
    if (lstChain.isEmpty() || lstChain.first().isNull())
        Fail(QStringLiteral("%1 holds no PEM certificate").arg(Arguments.sCertFile));
    const QByteArray KeyPem = ReadFileOrFail(Arguments.sKeyFile, "key");
    // A QSslKey is null when the PEM data does not hold a key of the named algorithm, or needs a
    // passphrase, as none is passed. RSA is tried first, then EC, and only a failure of both ends
    // the start.
    QSslKey Key(KeyPem, QSsl::Rsa, QSsl::Pem);
    if (Key.isNull())
        Key = QSslKey(KeyPem, QSsl::Ec, QSsl::Pem);
    if (Key.isNull())
        Fail(QStringLiteral("%1 holds no unencrypted PEM RSA or EC private key").arg(Arguments.sKeyFile));

    QSslConfiguration Configuration = QSslConfiguration::defaultConfiguration();
    Configuration.setLocalCertificateChain(lstChain);
    Configuration.setPrivateKey(Key);
    Configuration.setProtocol(QSsl::TlsV1_2OrLater);
    // Clients are not asked for a certificate of their own.
    Configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return Configuration;
}

// SIGTERM and SIGINT arrive through a signalfd, so the shutdown runs as an ordinary event.
int BlockStopSignals()
{
    sigset_t Signals;
    sigemptyset(&Signals);
    sigaddset(&Signals, SIGTERM);
    sigaddset(&Signals, SIGINT);
    // The signals have to be blocked, or they would take their default action and end the process
    // instead of reaching the descriptor. A failure gives -1, as it does from signalfd, so the
    // caller has one value to check.
    if (sigprocmask(SIG_BLOCK, &Signals, nullptr) != 0)
        return -1;
    // Non-blocking, so that the loop in RunStore that empties the descriptor ends when nothing is
    // left to read.
    return signalfd(-1, &Signals, SFD_CLOEXEC | SFD_NONBLOCK);
}

// Builds the store, serves until a stop signal and returns the event loop's result. The arguments
// come before the check of iSignalFd, so --help also works when the signals could not be set up.
int RunStore(QCoreApplication &App, int iSignalFd)
{
    const TArguments Arguments = ParseArguments(App);
    if (iSignalFd < 0)
        Fail(QStringLiteral("cannot set up the signal handling"));

    TFaultRules Rules;
    QString sError;
    if (!Arguments.sRulesFile.isEmpty() && !Rules.Load(Arguments.sRulesFile, sError))
        Fail(sError);
    TJournal Journal;
    if (!Arguments.sJournalFile.isEmpty() && !Journal.Open(Arguments.sJournalFile, sError))
        Fail(sError);

    // The server's handler refers to this object, so it must be declared before Server: locals are
    // destroyed in reverse order, and the handler goes first.
    TWebStore Store(Arguments.Store, Rules, Journal);
    TWebStoreHttpServer Server(ServerConfiguration(Arguments),
                               [&Store](const THttpRequest &Request) { return Store.Handle(Request); });
    if (!Server.Listen(QHostAddress::LocalHost, Arguments.iPort))
        Fail(QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(Arguments.iPort).arg(Server.ErrorString()));

    // Watches the descriptor from the event loop, so the lambda below runs as normal code and may
    // call Qt, which a signal handler may not.
    QSocketNotifier SignalNotifier(iSignalFd, QSocketNotifier::Read);
    QObject::connect(&SignalNotifier, &QSocketNotifier::activated, &App, [iSignalFd, &App] {
        signalfd_siginfo Info;
        // Reads every queued signal, since the notifier would fire again for one left behind. The
        // loop ends when the read finds nothing and returns -1.
        while (read(iSignalFd, &Info, sizeof Info) == sizeof Info) {
        }
        App.quit();
    });

    // Prints the port really in use, which is how a caller of --port 0 learns it. Without the
    // flush the line would stay in the buffer when stdout is a pipe.
    std::printf("listening on 127.0.0.1:%u\n", unsigned(Server.Port()));
    std::fflush(stdout);
    const int iResult = App.exec();
    // The event loop has ended by now, so no request is being handled while the journal closes.
    Server.Close();
    Journal.Close();
    std::fprintf(stderr, "webstore: stopped\n");
    return iResult;
}

} // namespace

int main(int argc, char *argv[])
{
    // Done before the application object exists, because threads inherit the signal mask of the
    // thread that starts them; one started earlier could still take the signal.
    const int iSignalFd = BlockStopSignals();
    QCoreApplication App(argc, argv);
    int iResult = 0;
    try {
        iResult = RunStore(App, iSignalFd);
    } catch (const THelpShown &) {
        iResult = 0;
    } catch (const TStartError &Error) {
        std::fprintf(stderr, "webstore: %s\n", qPrintable(Error.sMessage));
        iResult = 2;
    }
    // The notifier that watches this descriptor lives inside RunStore, so it is gone by now on
    // each path, whether RunStore returned or threw.
    if (iSignalFd >= 0)
        close(iSignalFd);
    return iResult;
}

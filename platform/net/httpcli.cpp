/*
 * Sends one HTTP/1.1 POST over a QSslSocket and blocks the caller in a local event loop until the
 * reply is complete or the exchange has failed. Post() checks the URL and builds the request
 * bytes, then RunExchange() opens or reuses a connection and waits. Socket signals drive the rest:
 * SendRequest() writes, ReadAvailable() hands raw bytes to TReplyReader, and ProcessReply() passes
 * body parts through TBodyDecoder into the receive buffer. Finish() or Fail() settles the outcome,
 * and fFinished makes later signals harmless. Only after the loop has ended does
 * CompleteExchange() or FailExchange() publish the results, call DoRequestDone() and raise if
 * needed.
 */
#include "httpcli.h"

#include "httpreply.h"

#include "platform/core/errors.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <optional>
#include <utility>

namespace {

// A genuine 404 from the server gives the same status, so only the error code tells the two apart:
// httperrNone for a real reply, another value for a failed transfer.
constexpr int ciFailedTransferStatus = 404;
// The socket keeps at most this much unread: a fast peer waits for us instead of filling memory.
constexpr qint64 ciReadChunkBytes = qint64(64) * 1024;
// A kept-alive connection idle for longer is not reused: servers close idle connections after a few
// seconds, and a request written into a connection the server is closing would be lost unanswered.
constexpr qint64 ciReuseIdleMs = 2000;

// Why an exchange ended without a usable reply. The code goes to LastErrorCode and DoRequestDone,
// the text becomes both ReasonPhrase and the exception's message.
struct TTransferFailure {
    int iErrCode;
    QString sText;
};

// Whole seconds are shown as seconds, the rest as milliseconds: 30000 gives "30 seconds", 1000
// gives "1 second", 1500 gives "1500 ms".
QString DurationText(int iMs)
{
    if (iMs >= 1000 && iMs % 1000 == 0) {
        const int iSeconds = iMs / 1000;
        return iSeconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(iSeconds);
    }
    return QStringLiteral("%1 ms").arg(iMs);
}

bool IsHostNameError(const QSslError &Error)
{
    return Error.error() == QSslError::HostNameMismatch;
}

// Raises instead of returning an empty list or a null certificate, so the caller can compare the
// result without further checks.
QList<QSslCertificate> ReadPemCertificates(const QString &sPath)
{
    QFile fCertificates(sPath);
    if (!fCertificates.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("The file of extra trusted certificates \"%1\" cannot be read: %2")
                            .arg(sPath, fCertificates.errorString()));
    QList<QSslCertificate> lstCertificates = QSslCertificate::fromData(fCertificates.readAll(), QSsl::Pem);
    if (lstCertificates.isEmpty())
        throw Exception(
            QStringLiteral("The file of extra trusted certificates \"%1\" holds no PEM certificate").arg(sPath));
    for (const QSslCertificate &Certificate : lstCertificates)
        if (Certificate.isNull())
            throw Exception(
                QStringLiteral("The file of extra trusted certificates \"%1\" holds a damaged certificate").arg(sPath));
    return lstCertificates;
}

// QBuffer accepts new data only while closed, hence the close and reopen. The object itself stays
// the same, so a pointer obtained from RcvdStream() remains valid.
void ResetBuffer(QBuffer &Buffer)
{
    Buffer.close();
    Buffer.setData(QByteArray());
    Buffer.open(QIODevice::ReadWrite);
}

// Builds the TLS settings: peer verification always, TLS 1.2 at least, system roots plus the
// optional extra roots. Only trust is ever added here; nothing switches checks off.
QSslConfiguration BuildSslConfiguration(const QString &sExtraCAFile)
{
    // Works on a copy of the default configuration; the application-wide default is not changed.
    QSslConfiguration Configuration = QSslConfiguration::defaultConfiguration();
    Configuration.setProtocol(QSsl::TlsV1_2OrLater);
    Configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!sExtraCAFile.isEmpty()) {
        // Read first for the clear errors; then added by path, the one way of adding roots that keeps
        // the system roots looked up on demand by the TLS library instead of parsed whole up front
        // (adding a list, or listing the system roots, would parse every one of them).
        // The configuration may already hold roots (the system's, where the TLS library lists them
        // instead of loading them on demand): what was added is what follows those.
        const QList<QSslCertificate> lstExtra = ReadPemCertificates(sExtraCAFile);
        // The file is read twice, once for the checks and once by addCaCertificates, so both
        // readings are compared. With 100 roots held before and 2 in the file, mid(100) has to
        // yield those same 2.
        const qsizetype iHeld = Configuration.caCertificates().size();
        if (!Configuration.addCaCertificates(sExtraCAFile, QSsl::Pem) || Configuration.caCertificates().mid(iHeld) != lstExtra)
            throw Exception(QStringLiteral("The file of extra trusted certificates \"%1\" changed while it was read")
                                .arg(sExtraCAFile));
    }
    return Configuration;
}

int DefaultPort(const QUrl &Url)
{
    return Url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

// Fills in the scheme's default port, so a URL that spells out 443 for https gives the same text
// as one without a port. OpenConnection() relies on this when it compares connection keys.
QString HostAndPort(const QUrl &Url)
{
    return QStringLiteral("%1:%2").arg(Url.host()).arg(Url.port(DefaultPort(Url)));
}

// Trust problems outrank a host-name mismatch: if both were reported, the result is
// httperrCertificate. With no recorded error at all the socket's own text is used under
// httperrTls.
TTransferFailure DescribeSslFailure(const QUrl &Url, const QList<QSslError> &lstErrors, const QString &sFallback)
{
    QStringList lstTrust;
    QStringList lstHostName;
    for (const QSslError &Error : lstErrors)
        (IsHostNameError(Error) ? lstHostName : lstTrust).append(Error.errorString());
    // Several certificates of one chain can report the same text; the cashier should read it once.
    lstTrust.removeDuplicates();
    if (!lstTrust.isEmpty())
        return {httperrCertificate,
                QStringLiteral("The web store's certificate is not trusted: %1").arg(lstTrust.join(QStringLiteral("; ")))};
    if (!lstHostName.isEmpty())
        return {httperrHostNameMismatch,
                QStringLiteral("The web store's certificate was issued for another host name than %1").arg(Url.host())};
    return {httperrTls, QStringLiteral("The secure connection to %1 failed: %2").arg(HostAndPort(Url), sFallback)};
}

TTransferFailure ClosedBeforeAnswer()
{
    return {httperrConnectionClosed, QStringLiteral("the connection closed before the web store answered")};
}

// The recorded TLS errors are consulted in the default case too, because they explain the failure
// better than a general socket error does.
TTransferFailure DescribeSocketError(const QUrl &Url, const QSslSocket &Socket, const QList<QSslError> &lstSslErrors)
{
    switch (Socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return {httperrConnectionRefused, QStringLiteral("Connection refused by %1").arg(HostAndPort(Url))};
    case QAbstractSocket::HostNotFoundError:
        return {httperrHostNotFound, QStringLiteral("The web store's host name %1 could not be found").arg(Url.host())};
    case QAbstractSocket::SslHandshakeFailedError:
        return DescribeSslFailure(Url, lstSslErrors, Socket.errorString());
    case QAbstractSocket::RemoteHostClosedError:
        return ClosedBeforeAnswer();
    default:
        if (!lstSslErrors.isEmpty())
            return DescribeSslFailure(Url, lstSslErrors, Socket.errorString());
        return {httperrOther, QStringLiteral("The request to %1 failed: %2").arg(HostAndPort(Url), Socket.errorString())};
    }
}

TTransferFailure TooLarge()
{
    return {httperrReplyTooLarge, QStringLiteral("The web store's answer is larger than %1 MiB and was refused")
                                      .arg(THttpCli::MaxReplyBytes / (qint64(1024) * 1024))};
}

// A header value the caller set, without the line breaks that would start another header.
QByteArray HeaderValue(const QString &sValue)
{
    QByteArray Value = sValue.toLatin1();
    Value.replace('\r', ' ').replace('\n', ' ');
    return Value;
}

// Returns header and body as one block, so that SendRequest() needs a single write. Only path and
// query enter the request line; a fragment or user name in the URL is left out.
QByteArray BuildRequest(const QUrl &Url, const QString &sContentType, const QString &sAgent, const QByteArray &Body)
{
    QByteArray Target = Url.path(QUrl::FullyEncoded).toLatin1();
    if (Target.isEmpty())
        Target = "/";
    if (Url.hasQuery())
        Target += '?' + Url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray Host = Url.host(QUrl::FullyEncoded).toLatin1();
    // QUrl returns an IPv6 host without brackets, but the Host header needs them to keep the
    // address's colons apart from the port's.
    if (Host.contains(':'))
        Host = '[' + Host + ']';
    // Port -1 means that the URL names none; the header then leaves it out and the scheme's
    // default applies.
    if (Url.port() != -1)
        Host += ':' + QByteArray::number(Url.port());
    // The client asks for gzip and deflate itself so that the body is decoded and checked by TBodyDecoder.
    return "POST " + Target + " HTTP/1.1\r\nHost: " + Host + "\r\nContent-Type: " + HeaderValue(sContentType)
           + "\r\nContent-Length: " + QByteArray::number(Body.size()) + "\r\nUser-Agent: " + HeaderValue(sAgent)
           + "\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\n\r\n" + Body;
}

// 401 and 407 are returned to the caller as ordinary replies: 399 and 401 do not raise, 400, 404
// and 500 do.
bool StatusRaises(int iStatus)
{
    return iStatus >= 400 && iStatus != 401 && iStatus != 407;
}

} // namespace

// One exchange is one request written once on one connection. The client never writes a request a
// second time, whatever happens to the connection: a capture must not reach the store twice.
struct THttpCli::TPrivate {
    QBuffer fSendStream;
    QBuffer fRcvdStream;
    QString fURL;
    int fStatusCode = 0;
    QString fReasonPhrase;
    int fLastErrorCode = httperrNone;
    // Moves forward only within an exchange: Post() resets it, SendRequest() sets hrMaybeReceived
    // and Finish() sets hrAnswered. Fail() leaves it alone, so after a failure it still tells
    // whether the request was written.
    THttpRequestReach fReach = hrNotSent;
    QString fContentTypePost = QStringLiteral("text/xml");
    QString fAgent = QStringLiteral("Trevalise VYNLib " TREVALISE_PROJECT_VERSION);
    int fTransferTimeoutMs = 30000;
    int fRequestTimeoutMs = 60000;
    QString fExtraCACertificatesFile;

    // The TLS settings are rebuilt only when the CA file changes.
    bool fSslConfigurationReady = false;
    // The path that fSslConfiguration was built from. Paths are compared, not file contents.
    QString fSslConfigurationFile;
    QSslConfiguration fSslConfiguration;

    // A connection kept alive after a complete reply, for the next request to the same place.
    std::unique_ptr<QSslSocket> fSocket;
    // Scheme, host with port, and CA file of fSocket. The CA file belongs to it because a
    // connection accepted with one set of roots must not serve a request made under another.
    QString fSocketKey;
    QElapsedTimer fSocketIdle;

    // State of the running exchange.
    bool fRunning = false;
    // Set once per exchange, by Finish() or Fail(). The handlers test it first, so signals that
    // arrive after the outcome change nothing.
    bool fFinished = false;
    // Empty after the loop means success; RunExchange() chooses its ending by this alone.
    std::optional<TTransferFailure> fFailure;
    QUrl fUrl;
    QByteArray fRequest;
    // Raw bytes as they came from the socket, still compressed and with headers and framing. The
    // decoded size is limited separately through fRcvdStream.size().
    qint64 fReceivedBytes = 0;
    TReplyReader fReader;
    TBodyDecoder fDecoder;
    QList<QSslError> fSslErrors;
    // This and fIdleTimer point to local variables of RunExchange() and are null outside the wait,
    // so users test them before use.
    QEventLoop *fLoop = nullptr;
    QTimer *fIdleTimer = nullptr;
    // Receiver of the running exchange's connections: they end with it, also when the client is
    // destroyed while Post() waits.
    std::unique_ptr<QObject> fContext;
    // Shared with a running Post(): tells it the object was destroyed while it waited.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);

    const QSslConfiguration &SslConfiguration();
    void RunExchange(THttpCli &Client);
    QSslSocket &OpenConnection(QObject &Context);
    void RestartIdleTimer();
    void SendRequest();
    void ReadAvailable();
    void ProcessReply();
    bool TakeBody(const QByteArray &Body);
    bool CheckReplyHeaders();
    void ConnectionClosed();
    void Fail(const TTransferFailure &Failure);
    void Finish();
    [[noreturn]] void FailExchange(THttpCli &Client, const TTransferFailure &Failure);
    void CompleteExchange(THttpCli &Client);
};

THttpCli::THttpCli(QObject *AOwner) : QObject(AOwner), d(std::make_unique<TPrivate>())
{
    // Open from the start, so the caller can write the body before the first Post().
    d->fSendStream.open(QIODevice::ReadWrite);
    d->fRcvdStream.open(QIODevice::ReadWrite);
}

THttpCli::~THttpCli()
{
    *d->fAlive = false;
    // Order matters: the context goes first, which cuts the exchange's handlers, so that aborting
    // the socket cannot call back into the object being destroyed. Quitting the loop comes last
    // and lets a waiting Post() wake up, see the cleared flag and raise.
    d->fContext.reset();
    if (d->fSocket) {
        d->fSocket->disconnect();
        d->fSocket->abort();
    }
    if (d->fLoop)
        d->fLoop->quit();
}

QString THttpCli::URL() const { return d->fURL; }
void THttpCli::SetURL(const QString &sURL) { d->fURL = sURL; }
QBuffer *THttpCli::SendStream() const { return &d->fSendStream; }
QBuffer *THttpCli::RcvdStream() const { return &d->fRcvdStream; }
int THttpCli::StatusCode() const { return d->fStatusCode; }
QString THttpCli::ReasonPhrase() const { return d->fReasonPhrase; }
int THttpCli::LastErrorCode() const { return d->fLastErrorCode; }
THttpRequestReach THttpCli::RequestReach() const
{
    return d->fReach;
}
QString THttpCli::ContentTypePost() const { return d->fContentTypePost; }
void THttpCli::SetContentTypePost(const QString &sContentType) { d->fContentTypePost = sContentType; }
QString THttpCli::Agent() const { return d->fAgent; }
void THttpCli::SetAgent(const QString &sAgent) { d->fAgent = sAgent; }
int THttpCli::TransferTimeoutMs() const { return d->fTransferTimeoutMs; }
void THttpCli::SetTransferTimeoutMs(int iTimeoutMs) { d->fTransferTimeoutMs = iTimeoutMs; }
int THttpCli::RequestTimeoutMs() const { return d->fRequestTimeoutMs; }
void THttpCli::SetRequestTimeoutMs(int iTimeoutMs) { d->fRequestTimeoutMs = iTimeoutMs; }
QString THttpCli::ExtraCACertificatesFile() const { return d->fExtraCACertificatesFile; }
void THttpCli::SetExtraCACertificatesFile(const QString &sPath) { d->fExtraCACertificatesFile = sPath; }
bool THttpCli::Busy() const
{
    return d->fRunning;
}

void THttpCli::DoRequestDone(int iErrCode)
{
    if (OnRequestDone)
        OnRequestDone(iErrCode);
}

// Can be called from a timer or click handled while Post() waits. It only settles the outcome and
// ends the loop; the exception comes from Post() itself. Without a running request it does
// nothing.
void THttpCli::Abort()
{
    if (d->fRunning)
        d->Fail({httperrAborted, QStringLiteral("The request to the web store was cancelled")});
}

void THttpCli::Post()
{
    // The local event loop can run code that calls Post() again on this object. This test comes
    // before the resets so that the running exchange keeps its state.
    if (d->fRunning)
        throw Exception(QStringLiteral("A request to the web store is already running"));

    // Cleared before the checks below, so that a refused start does not leave the previous
    // exchange's results in place.
    d->fStatusCode = 0;
    d->fReasonPhrase.clear();
    d->fLastErrorCode = httperrNone;
    d->fReach = hrNotSent;
    ResetBuffer(d->fRcvdStream);

    // Strict parsing reports a malformed address as invalid instead of repairing it and posting to
    // a place the caller did not write.
    const QUrl Url(d->fURL, QUrl::StrictMode);
    const QString sScheme = Url.scheme().toLower();
    if (!Url.isValid() || Url.host().isEmpty() || (sScheme != QLatin1String("https") && sScheme != QLatin1String("http"))) {
        // A bad URL ends like a failed transfer, with status 404 and a DoRequestDone() call,
        // whereas an unusable CA file raises directly and leaves the status at 0. FailExchange()
        // does not return, so nothing below runs.
        d->FailExchange(*this, {httperrInvalidUrl,
                                QStringLiteral("The web store address is not a valid http or https URL: \"%1\"")
                                    .arg(d->fURL)});
    }
    if (sScheme == QLatin1String("https"))
        d->SslConfiguration(); // raises on an unusable CA file, before anything is sent

    d->fUrl = Url;
    // Takes the body, content type and agent as they are now; changing them while Post() waits
    // affects the next request only.
    d->fRequest = BuildRequest(Url, d->fContentTypePost, d->fAgent, d->fSendStream.data());
    d->RunExchange(*this);
}

const QSslConfiguration &THttpCli::TPrivate::SslConfiguration()
{
    // The flag is needed because an empty path equals the initial fSslConfigurationFile and would
    // otherwise pass as already built. If building raises, path and flag stay unchanged, so the
    // next call tries again.
    if (!fSslConfigurationReady || fSslConfigurationFile != fExtraCACertificatesFile) {
        fSslConfiguration = BuildSslConfiguration(fExtraCACertificatesFile);
        fSslConfigurationFile = fExtraCACertificatesFile;
        fSslConfigurationReady = true;
    }
    return fSslConfiguration;
}

QSslSocket &THttpCli::TPrivate::OpenConnection(QObject &Context)
{
    const bool bSecure = fUrl.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QString sKey = fUrl.scheme().toLower() + u'|' + HostAndPort(fUrl) + u'|' + fExtraCACertificatesFile;
    // Bytes already waiting on an idle connection belong to no request and would be read as the
    // start of the next reply, so such a connection is replaced, as is one that is closed, no
    // longer encrypted or idle too long.
    const bool bReuse = fSocket && fSocketKey == sKey && fSocket->state() == QAbstractSocket::ConnectedState
                        && fSocket->bytesAvailable() == 0 && (!bSecure || fSocket->isEncrypted())
                        && fSocketIdle.isValid() && fSocketIdle.elapsed() < ciReuseIdleMs;
    if (!bReuse) {
        fSocket = std::make_unique<QSslSocket>();
        // Connects directly, whatever proxy the application has set.
        fSocket->setProxy(QNetworkProxy::NoProxy);
        fSocket->setReadBufferSize(ciReadChunkBytes);
        if (bSecure)
            fSocket->setSslConfiguration(SslConfiguration());
        fSocketKey = sKey;
    }
    QSslSocket &Socket = *fSocket;
    // All handlers hang on Context, not on the socket. A kept connection outlives the exchange,
    // and without this the next request would run the old handlers as well as the new ones.
    QObject::connect(&Socket, &QAbstractSocket::readyRead, &Context, [this] { ReadAvailable(); });
    QObject::connect(&Socket, &QAbstractSocket::bytesWritten, &Context, [this] { RestartIdleTimer(); });
    QObject::connect(&Socket, &QAbstractSocket::disconnected, &Context, [this] { ConnectionClosed(); });
    // A close by the peer is not yet a failure, as it may be the regular end of a reply;
    // ConnectionClosed() decides that.
    QObject::connect(&Socket, &QAbstractSocket::errorOccurred, &Context, [this, &Socket](QAbstractSocket::SocketError eError) {
        if (eError == QAbstractSocket::RemoteHostClosedError)
            ConnectionClosed();
        else
            Fail(DescribeSocketError(fUrl, Socket, fSslErrors));
    });
    // Only records the errors for the message. They are not ignored, so the handshake still fails.
    QObject::connect(&Socket, &QSslSocket::sslErrors, &Context,
                     [this](const QList<QSslError> &lstErrors) { fSslErrors += lstErrors; });
    // A connection that is already open emits neither connected nor encrypted again, so a zero
    // timer starts the sending from within the event loop.
    if (bReuse) {
        QTimer::singleShot(0, &Context, [this] { SendRequest(); });
    } else if (bSecure) {
        // Waits for encrypted and not for connected, so the request is written only after the
        // handshake and the certificate checks have succeeded.
        QObject::connect(&Socket, &QSslSocket::encrypted, &Context, [this] { SendRequest(); });
        Socket.connectToHostEncrypted(fUrl.host(), quint16(fUrl.port(443)));
    } else {
        QObject::connect(&Socket, &QAbstractSocket::connected, &Context, [this] { SendRequest(); });
        Socket.connectToHost(fUrl.host(), quint16(fUrl.port(80)));
    }
    return Socket;
}

void THttpCli::TPrivate::RunExchange(THttpCli &Client)
{
    fRunning = true;
    fFinished = false;
    fFailure.reset();
    fReceivedBytes = 0;
    // The same object serves many exchanges, so reader, decoder and error list must not carry
    // anything over.
    fReader = TReplyReader();
    fDecoder.Reset();
    fSslErrors.clear();

    // A copy on the stack keeps the flag readable even when the client, and fAlive with it, is
    // destroyed during the wait.
    const std::shared_ptr<bool> Alive = fAlive;
    {
        QEventLoop Loop;
        QTimer IdleTimer;
        QTimer RequestTimer;
        fContext = std::make_unique<QObject>();
        QObject &Context = *fContext;
        IdleTimer.setSingleShot(true);
        IdleTimer.setInterval(fTransferTimeoutMs);
        QObject::connect(&IdleTimer, &QTimer::timeout, &Context, [this] {
            Fail({httperrTimeout,
                  QStringLiteral("No answer from the web store within %1").arg(DurationText(fTransferTimeoutMs))});
        });
        RequestTimer.setSingleShot(true);
        QObject::connect(&RequestTimer, &QTimer::timeout, &Context, [this] {
            Fail({httperrTimeout, QStringLiteral("The web store did not complete its answer within %1")
                                      .arg(DurationText(fRequestTimeoutMs))});
        });
        fLoop = &Loop;
        fIdleTimer = &IdleTimer;
        // Started before connecting, so a connection attempt that hangs also runs into the idle
        // time-out.
        RestartIdleTimer();
        // Not restarted by traffic, unlike the idle timer. It runs from before the connection is
        // opened, so name lookup and handshake use up part of the limit.
        if (fRequestTimeoutMs > 0)
            RequestTimer.start(fRequestTimeoutMs);
        OpenConnection(Context);
        // Opening may fail at once, and Fail() has then called quit() on a loop that was not
        // running yet, which has no effect. Entering the loop after that would leave nothing to
        // end it.
        if (!fFinished)
            Loop.exec();
        if (!*Alive)  // destroyed while waiting: touch nothing of it any more
            throw Exception(QStringLiteral("The request to the web store was cancelled"));
        // Both pointers must be cleared before the loop and timer they refer to go out of scope.
        fLoop = nullptr;
        fIdleTimer = nullptr;
        fContext.reset();
    }
    // Cleared before the results are reported, so Busy() is already false inside DoRequestDone().
    fRunning = false;
    if (fFailure) {
        // A connection is not reused after a failure, and a partly received body is thrown away so
        // that it cannot be mistaken for a reply.
        fSocket.reset();
        ResetBuffer(fRcvdStream);
        FailExchange(Client, *fFailure);
    }
    // Unread bytes beyond the complete reply rule out reuse. The idle clock starts here and is
    // checked against ciReuseIdleMs by the next OpenConnection().
    if (fReader.KeepAlive() && fSocket && fSocket->bytesAvailable() == 0)
        fSocketIdle.start();
    else
        fSocket.reset();
    CompleteExchange(Client);
}

void THttpCli::TPrivate::SendRequest()
{
    // The exchange may have been aborted or timed out between scheduling this call and running it.
    if (fFinished)
        return;
    // From here on the store may receive the request, whatever happens next.
    fReach = hrMaybeReceived;
    fSocket->write(fRequest);
    RestartIdleTimer();
}

// The idle time-out counts from the last byte that moved either way; 0 or less: none.
void THttpCli::TPrivate::RestartIdleTimer()
{
    // Starting a running timer begins its full interval anew, which is what makes this an idle
    // limit.
    if (fIdleTimer && fTransferTimeoutMs > 0)
        fIdleTimer->start();
}

void THttpCli::TPrivate::ReadAvailable()
{
    while (!fFinished && fSocket->bytesAvailable() > 0) {
        // Never more than one byte past the cap is taken in, headers and framing included.
        const qint64 iWanted = qMin(qMin(fSocket->bytesAvailable(), ciReadChunkBytes), MaxReplyBytes - fReceivedBytes + 1);
        // With the cap at 4194304 bytes, 4194300 received and 1000 waiting, 5 bytes are read; the
        // total of 4194305 shows the excess. Had only 4 been waiting, the reply would fit exactly
        // and be accepted.
        const QByteArray Data = fSocket->read(iWanted);
        if (Data.isEmpty())
            return;
        fReceivedBytes += Data.size();
        if (fReceivedBytes > MaxReplyBytes) {
            Fail(TooLarge());
            return;
        }
        RestartIdleTimer();
        fReader.Append(Data);
        ProcessReply();
    }
}

void THttpCli::TPrivate::ProcessReply()
{
    // One chunk can contain the headers and several body parts, so the reader is asked again until
    // it needs more data or the exchange has ended.
    while (!fFinished) {
        QByteArray Body;
        const TReplyReader::TStep eStep = fReader.Next(Body);
        // The body part is stored before the step is looked at, since the step that completes the
        // reply may bring the last bytes with it.
        if (!Body.isEmpty() && !TakeBody(Body))
            return;
        switch (eStep) {
        case TReplyReader::rsNeedMore:
            return;
        case TReplyReader::rsHeadersDone:
            // Starts the decoder if one is needed, which has to happen before the following steps
            // deliver compressed body bytes.
            if (!CheckReplyHeaders())
                return;
            break;
        case TReplyReader::rsComplete:
            Finish();
            return;
        case TReplyReader::rsBroken:
            Fail({httperrOther, QStringLiteral("The request to %1 failed: the web store's answer is not valid HTTP")
                                    .arg(HostAndPort(fUrl))});
            return;
        }
    }
}

// Returns false only after calling Fail(), so the caller just stops.
bool THttpCli::TPrivate::TakeBody(const QByteArray &Body)
{
    QByteArray Data = Body;
    if (fDecoder.Active()) {
        QByteArray Decoded;
        // The decoder gets the remaining room as its limit, so a small compressed body cannot
        // expand without bound: with 3 MiB stored, at most 1 MiB more may come out.
        const TBodyDecoder::TFeedResult eResult = fDecoder.Feed(Body, Decoded, MaxReplyBytes - fRcvdStream.size());
        if (eResult == TBodyDecoder::frTooLarge) {
            Fail(TooLarge());
            return false;
        }
        if (eResult == TBodyDecoder::frDamaged) {
            Fail({httperrOther, QStringLiteral("The compressed answer of the web store at %1 does not decode")
                                    .arg(HostAndPort(fUrl))});
            return false;
        }
        Data = Decoded;
    }
    if (fRcvdStream.size() + Data.size() > MaxReplyBytes) {
        Fail(TooLarge());
        return false;
    }
    fRcvdStream.write(Data);
    return true;
}

bool THttpCli::TPrivate::CheckReplyHeaders()
{
    // An announced length over the cap ends the exchange before the body is fetched.
    if (fReader.ContentLength() > MaxReplyBytes) {
        Fail(TooLarge());
        return false;
    }
    const QByteArray Encoding = fReader.Header("content-encoding").trimmed().toLower();
    // Without an encoding, or with "identity", the decoder stays inactive and TakeBody() stores
    // the bytes as they are.
    if (Encoding.isEmpty() || Encoding == "identity" || fDecoder.Start(Encoding))
        return true;
    Fail({httperrOther, QStringLiteral("The compressed answer of the web store at %1 uses the encoding \"%2\", which "
                                       "was not asked for")
                            .arg(HostAndPort(fUrl), QString::fromLatin1(Encoding))});
    return false;
}

// One close can arrive both as disconnected and as an error signal; the first call settles the
// outcome and the second returns at once.
void THttpCli::TPrivate::ConnectionClosed()
{
    if (fFinished)
        return;
    ReadAvailable(); // what arrived before the close still counts
    if (fFinished)
        return;
    // Some replies have no stated length and end with the connection, so for them the close means
    // success. Otherwise recorded TLS errors give the more exact reason.
    if (fReader.CompleteOnClose())
        Finish();
    else if (!fSslErrors.isEmpty())
        Fail(DescribeSslFailure(fUrl, fSslErrors, fSocket->errorString()));
    else
        Fail(ClosedBeforeAnswer());
}

void THttpCli::TPrivate::Finish()
{
    // The HTTP framing can look complete although the compressed data stops early. The reply then
    // counts as failed, and fReach stays at hrMaybeReceived.
    if (fDecoder.Active() && !fDecoder.Ended()) {
        Fail({httperrOther, QStringLiteral("The compressed answer of the web store at %1 was cut short")
                                .arg(HostAndPort(fUrl))});
        return;
    }
    fFinished = true;
    fReach = hrAnswered;
    if (fLoop)
        fLoop->quit();
}

void THttpCli::TPrivate::Fail(const TTransferFailure &Failure)
{
    if (fFinished)
        return;
    // Set before the abort, because aborting makes the socket emit disconnected, and
    // ConnectionClosed() must find the exchange already settled.
    fFinished = true;
    fFailure = Failure;
    // The socket is only aborted here, not deleted, as this may run inside one of its own signals;
    // RunExchange() deletes it after the loop.
    if (fSocket)
        fSocket->abort();
    if (fLoop)
        fLoop->quit();
}

void THttpCli::TPrivate::FailExchange(THttpCli &Client, const TTransferFailure &Failure)
{
    // Results are stored before DoRequestDone(), so that a handler can read them from the client;
    // the exception follows the handler.
    fStatusCode = ciFailedTransferStatus;
    fReasonPhrase = Failure.sText;
    fLastErrorCode = Failure.iErrCode;
    Client.DoRequestDone(Failure.iErrCode);
    throw Exception(Failure.sText);
}

void THttpCli::TPrivate::CompleteExchange(THttpCli &Client)
{
    fStatusCode = fReader.Status();
    fReasonPhrase = QString::fromLatin1(fReader.Reason());
    fLastErrorCode = httperrNone;
    // Reports httperrNone for an error status such as 500 as well, since the transfer itself
    // succeeded. The exception comes afterwards, and RcvdStream() still holds the reply's body.
    Client.DoRequestDone(httperrNone);
    if (StatusRaises(fStatusCode))
        throw Exception(QStringLiteral("HTTP Error %1: %2").arg(fStatusCode).arg(fReasonPhrase));
}

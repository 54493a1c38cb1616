#include "httpcli.h"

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
#include <zlib.h>

namespace {

constexpr int ciFailedTransferStatus = 404;
// The socket keeps at most this much unread: a fast peer waits for us instead of filling memory.
constexpr qint64 ciReadChunkBytes = qint64(64) * 1024;
// A kept-alive connection idle for longer is not reused: servers close idle connections after a few
// seconds, and a request written into a connection the server is closing would be lost unanswered.
constexpr qint64 ciReuseIdleMs = 2000;

struct TTransferFailure {
    int iErrCode;
    QString sText;
};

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

// Reads one HTTP/1.1 reply as it arrives: status line, header lines, then the body by length, in
// chunks or up to the close of the connection. Only unparsed bytes are kept (a partial line at most),
// so what it holds is bounded by what the caller lets in.
class TReplyReader {
public:
    enum TStep { rsNeedMore,
                 rsHeadersDone,
                 rsComplete,
                 rsBroken };

    void Append(const QByteArray &Data) { fPending += Data; }

    // Parses what was appended; body bytes are appended to Body (still encoded as sent).
    TStep Next(QByteArray &Body)
    {
        qsizetype iPos = 0;
        const TStep eStep = Parse(iPos, Body);
        fPending.remove(0, iPos);
        return eStep;
    }

    // The peer closed the connection: a body without length ends here; anything else was cut short.
    bool CompleteOnClose() const { return fState == psBody && fBodyMode == bmUntilClose; }
    bool AnyReplyByte() const { return fAnyByte || !fPending.isEmpty(); }
    bool Done() const { return fState == psDone; }
    // Another request may follow on this connection.
    bool KeepAlive() const { return fKeepAlive && fPending.isEmpty(); }

    int Status() const { return fStatus; }
    QByteArray Reason() const { return fReason; }
    qint64 ContentLength() const { return fBodyMode == bmLength ? fRemaining : -1; }

    QByteArray Header(const QByteArray &Name) const
    {
        QByteArray Value;
        for (const auto &Header : fHeaders)
            if (Header.first == Name)
                Value += (Value.isEmpty() ? QByteArray() : QByteArray(", ")) + Header.second;
        return Value;
    }

private:
    enum TState { psStatusLine,
                  psHeaders,
                  psBody,
                  psChunkSize,
                  psChunkData,
                  psChunkEnd,
                  psTrailer,
                  psDone };
    enum TBodyMode { bmNone,
                     bmLength,
                     bmChunked,
                     bmUntilClose };

    bool TakeLine(qsizetype &iPos, QByteArray &Line)
    {
        const qsizetype iEnd = fPending.indexOf('\n', iPos);
        if (iEnd < 0)
            return false;
        Line = fPending.mid(iPos, iEnd - iPos);
        if (Line.endsWith('\r'))
            Line.chop(1);
        iPos = iEnd + 1;
        return true;
    }

    void TakeBody(qsizetype &iPos, QByteArray &Body, qint64 iMax)
    {
        const qint64 iCount = qMin<qint64>(iMax, fPending.size() - iPos);
        Body.append(fPending.constData() + iPos, qsizetype(iCount));
        iPos += qsizetype(iCount);
        fRemaining -= iCount;
    }

    bool ParseStatusLine(const QByteArray &Line)
    {
        // "HTTP/1.1 200 OK"; the reason may be empty or missing
        if (!Line.startsWith("HTTP/1.") || Line.size() < 12 || Line.at(8) != ' ')
            return false;
        bool bOk = false;
        fStatus = Line.mid(9, 3).toInt(&bOk);
        if (!bOk || fStatus < 100 || fStatus > 999 || (Line.size() > 12 && Line.at(12) != ' '))
            return false;
        fHttp11 = Line.at(7) == '1';
        fReason = Line.mid(13);
        fHeaders.clear();
        return true;
    }

    bool ParseHeaderLine(const QByteArray &Line)
    {
        const qsizetype iColon = Line.indexOf(':');
        if (iColon <= 0)
            return false;
        fHeaders.append({Line.left(iColon).trimmed().toLower(), Line.mid(iColon + 1).trimmed()});
        return true;
    }

    // Chooses how the body is delimited (RFC 9112, 6.3).
    bool StartBody()
    {
        const QByteArray Connection = Header("connection").toLower();
        fKeepAlive = fHttp11 ? !Connection.contains("close") : Connection.contains("keep-alive");
        const QByteArray Transfer = Header("transfer-encoding").toLower();
        const QByteArray Length = Header("content-length");
        if (fStatus == 204 || fStatus == 304) {
            fBodyMode = bmNone;
        } else if (!Transfer.isEmpty()) {
            if (!Transfer.endsWith("chunked"))
                return false;
            fBodyMode = bmChunked;
        } else if (!Length.isEmpty()) {
            bool bOk = false;
            fRemaining = Length.toLongLong(&bOk);
            if (!bOk || fRemaining < 0 || Length.contains(','))
                return false;
            fBodyMode = bmLength;
        } else {
            fBodyMode = bmUntilClose;
            fKeepAlive = false;
        }
        fState = fBodyMode == bmNone || (fBodyMode == bmLength && fRemaining == 0) ? psDone
                 : fBodyMode == bmChunked                                          ? psChunkSize
                                                                                   : psBody;
        return true;
    }

    TStep Parse(qsizetype &iPos, QByteArray &Body)
    {
        if (iPos < fPending.size())
            fAnyByte = true;
        QByteArray Line;
        for (;;) {
            switch (fState) {
            case psStatusLine:
                if (!TakeLine(iPos, Line))
                    return rsNeedMore;
                if (!ParseStatusLine(Line))
                    return rsBroken;
                fState = psHeaders;
                break;
            case psHeaders:
                if (!TakeLine(iPos, Line))
                    return rsNeedMore;
                if (!Line.isEmpty()) {
                    if (!ParseHeaderLine(Line))
                        return rsBroken;
                    break;
                }
                if (fStatus < 200 && fStatus != 101) { // an interim answer: the real one follows
                    fState = psStatusLine;
                    break;
                }
                if (fStatus == 101 || !StartBody())
                    return rsBroken;
                return rsHeadersDone;
            case psBody:
                TakeBody(iPos, Body, fBodyMode == bmLength ? fRemaining : fPending.size());
                if (fBodyMode == bmLength && fRemaining == 0) {
                    fState = psDone;
                    break;
                }
                return rsNeedMore;
            case psChunkSize: {
                if (!TakeLine(iPos, Line))
                    return rsNeedMore;
                const qsizetype iExtension = Line.indexOf(';'); // chunk extensions are ignored
                const QByteArray Size = (iExtension < 0 ? Line : Line.left(iExtension)).trimmed();
                bool bOk = false;
                fRemaining = Size.toLongLong(&bOk, 16);
                if (!bOk || fRemaining < 0 || Size.isEmpty())
                    return rsBroken;
                fState = fRemaining == 0 ? psTrailer : psChunkData;
                break;
            }
            case psChunkData:
                TakeBody(iPos, Body, fRemaining);
                if (fRemaining > 0)
                    return rsNeedMore;
                fState = psChunkEnd;
                break;
            case psChunkEnd:
                if (!TakeLine(iPos, Line))
                    return rsNeedMore;
                if (!Line.isEmpty())
                    return rsBroken;
                fState = psChunkSize;
                break;
            case psTrailer:
                if (!TakeLine(iPos, Line))
                    return rsNeedMore;
                if (Line.isEmpty())
                    fState = psDone;
                break;
            case psDone:
                return rsComplete;
            }
        }
    }

    QByteArray fPending;
    TState fState = psStatusLine;
    TBodyMode fBodyMode = bmNone;
    qint64 fRemaining = 0;
    int fStatus = 0;
    bool fHttp11 = true;
    bool fKeepAlive = false;
    bool fAnyByte = false;
    QByteArray fReason;
    QList<QPair<QByteArray, QByteArray>> fHeaders;
};

// Decodes a gzip or deflate reply body as it arrives. The client asks for these encodings itself
// and decodes them here, because the network layer's own decoding accepts a stream that was cut
// short. Several gzip members one after another are one body.
class TBodyDecoder {
public:
    TBodyDecoder() = default;
    ~TBodyDecoder() { Stop(); }
    TBodyDecoder(const TBodyDecoder &) = delete;
    TBodyDecoder &operator=(const TBodyDecoder &) = delete;

    // "gzip", "x-gzip" or "deflate"; false for any other encoding.
    bool Start(const QByteArray &Encoding)
    {
        Stop();
        fStream = {};
        fRawDeflateTried = false;
        fDeflate = Encoding == "deflate";
        if (!fDeflate && Encoding != "gzip" && Encoding != "x-gzip")
            return false;
        // 15 + 32: zlib or gzip header, told apart by the header itself
        fActive = inflateInit2(&fStream, 15 + 32) == Z_OK;
        fEnded = false;
        return fActive;
    }

    bool Active() const { return fActive; }
    bool Ended() const { return fEnded; }

    enum TFeedResult { frOk, frDamaged, frTooLarge };

    // Appends the decoded bytes of Input to Output, stopping once Output would grow past iLimit
    // bytes (a small compressed body can unpack to gigabytes).
    TFeedResult Feed(const QByteArray &Input, QByteArray &Output, qint64 iLimit)
    {
        fStream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Input.constData()));
        fStream.avail_in = uInt(Input.size());
        char Chunk[16384];
        for (;;) {
            if (fEnded) {
                if (fStream.avail_in == 0)
                    return frOk;
                if (fDeflate || inflateReset(&fStream) != Z_OK)
                    return frDamaged; // bytes after the end of the body
                fEnded = false;
            }
            fStream.next_out = reinterpret_cast<Bytef *>(Chunk);
            fStream.avail_out = sizeof Chunk;
            const int iResult = inflate(&fStream, Z_NO_FLUSH);
            Output.append(Chunk, qsizetype(sizeof Chunk - fStream.avail_out));
            if (Output.size() > iLimit)
                return frTooLarge;
            if (iResult == Z_STREAM_END) {
                fEnded = true;
                continue;
            }
            if (iResult == Z_DATA_ERROR && fDeflate && !fRawDeflateTried && fStream.total_out == 0)
                return RetryAsRawDeflate(Input, Output, iLimit);
            if (iResult != Z_OK && iResult != Z_BUF_ERROR)
                return frDamaged;
            // all input taken and nothing left inside zlib, or no progress possible without more input
            if ((fStream.avail_in == 0 && fStream.avail_out != 0) || iResult == Z_BUF_ERROR)
                return frOk;
        }
    }

    void Reset()
    {
        Stop();
        fEnded = false;
    }

private:
    // Some servers send "deflate" without the zlib wrapper the standard asks for.
    TFeedResult RetryAsRawDeflate(const QByteArray &Input, QByteArray &Output, qint64 iLimit)
    {
        Stop();
        fStream = {};
        fRawDeflateTried = true;
        fActive = inflateInit2(&fStream, -15) == Z_OK;
        return fActive ? Feed(Input, Output, iLimit) : frDamaged;
    }

    void Stop()
    {
        if (fActive)
            inflateEnd(&fStream);
        fActive = false;
    }

    z_stream fStream {};
    bool fActive = false;
    bool fEnded = false;
    bool fDeflate = false;
    bool fRawDeflateTried = false;
};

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
    QSslConfiguration Configuration = QSslConfiguration::defaultConfiguration();
    Configuration.setProtocol(QSsl::TlsV1_2OrLater);
    Configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!sExtraCAFile.isEmpty()) {
        // Read first for the clear errors; then added by path, the one way of adding roots that keeps
        // the system roots looked up on demand by the TLS library instead of parsed whole up front
        // (adding a list, or listing the system roots, would parse every one of them).
        const QList<QSslCertificate> lstExtra = ReadPemCertificates(sExtraCAFile);
        if (!Configuration.addCaCertificates(sExtraCAFile, QSsl::Pem) || Configuration.caCertificates() != lstExtra)
            throw Exception(QStringLiteral("The file of extra trusted certificates \"%1\" changed while it was read")
                                .arg(sExtraCAFile));
    }
    return Configuration;
}

int DefaultPort(const QUrl &Url)
{
    return Url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
}

QString HostAndPort(const QUrl &Url)
{
    return QStringLiteral("%1:%2").arg(Url.host()).arg(Url.port(DefaultPort(Url)));
}

TTransferFailure DescribeSslFailure(const QUrl &Url, const QList<QSslError> &lstErrors, const QString &sFallback)
{
    QStringList lstTrust;
    QStringList lstHostName;
    for (const QSslError &Error : lstErrors)
        (IsHostNameError(Error) ? lstHostName : lstTrust).append(Error.errorString());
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

QByteArray BuildRequest(const QUrl &Url, const QString &sContentType, const QString &sAgent, const QByteArray &Body)
{
    QByteArray Target = Url.path(QUrl::FullyEncoded).toLatin1();
    if (Target.isEmpty())
        Target = "/";
    if (Url.hasQuery())
        Target += '?' + Url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray Host = Url.host(QUrl::FullyEncoded).toLatin1();
    if (Host.contains(':'))
        Host = '[' + Host + ']';
    if (Url.port() != -1)
        Host += ':' + QByteArray::number(Url.port());
    // The client asks for gzip and deflate itself so that the body is decoded and checked by TBodyDecoder.
    return "POST " + Target + " HTTP/1.1\r\nHost: " + Host + "\r\nContent-Type: " + HeaderValue(sContentType)
           + "\r\nContent-Length: " + QByteArray::number(Body.size()) + "\r\nUser-Agent: " + HeaderValue(sAgent)
           + "\r\nAccept-Encoding: gzip, deflate\r\nConnection: keep-alive\r\n\r\n" + Body;
}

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
    THttpRequestReach fReach = hrNotSent;
    QString fContentTypePost = QStringLiteral("text/xml");
    QString fAgent = QStringLiteral("Trevalise VYNLib " TREVALISE_PROJECT_VERSION);
    int fTransferTimeoutMs = 30000;
    int fRequestTimeoutMs = 60000;
    QString fExtraCACertificatesFile;

    // The TLS settings are rebuilt only when the CA file changes.
    bool fSslConfigurationReady = false;
    QString fSslConfigurationFile;
    QSslConfiguration fSslConfiguration;

    // A connection kept alive after a complete reply, for the next request to the same place.
    std::unique_ptr<QSslSocket> fSocket;
    QString fSocketKey;
    QElapsedTimer fSocketIdle;

    // State of the running exchange.
    bool fRunning = false;
    bool fFinished = false;
    std::optional<TTransferFailure> fFailure;
    QUrl fUrl;
    QByteArray fRequest;
    qint64 fReceivedBytes = 0;
    TReplyReader fReader;
    TBodyDecoder fDecoder;
    QList<QSslError> fSslErrors;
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
    d->fSendStream.open(QIODevice::ReadWrite);
    d->fRcvdStream.open(QIODevice::ReadWrite);
}

THttpCli::~THttpCli()
{
    *d->fAlive = false;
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

void THttpCli::Abort()
{
    if (d->fRunning)
        d->Fail({httperrAborted, QStringLiteral("The request to the web store was cancelled")});
}

void THttpCli::Post()
{
    if (d->fRunning)
        throw Exception(QStringLiteral("A request to the web store is already running"));

    d->fStatusCode = 0;
    d->fReasonPhrase.clear();
    d->fLastErrorCode = httperrNone;
    d->fReach = hrNotSent;
    ResetBuffer(d->fRcvdStream);

    const QUrl Url(d->fURL, QUrl::StrictMode);
    const QString sScheme = Url.scheme().toLower();
    if (!Url.isValid() || Url.host().isEmpty() || (sScheme != QLatin1String("https") && sScheme != QLatin1String("http"))) {
        d->FailExchange(*this, {httperrInvalidUrl,
                                QStringLiteral("The web store address is not a valid http or https URL: \"%1\"")
                                    .arg(d->fURL)});
    }
    if (sScheme == QLatin1String("https"))
        d->SslConfiguration(); // raises on an unusable CA file, before anything is sent

    d->fUrl = Url;
    d->fRequest = BuildRequest(Url, d->fContentTypePost, d->fAgent, d->fSendStream.data());
    d->RunExchange(*this);
}

const QSslConfiguration &THttpCli::TPrivate::SslConfiguration()
{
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
    const bool bReuse = fSocket && fSocketKey == sKey && fSocket->state() == QAbstractSocket::ConnectedState
                        && fSocket->bytesAvailable() == 0 && (!bSecure || fSocket->isEncrypted())
                        && fSocketIdle.isValid() && fSocketIdle.elapsed() < ciReuseIdleMs;
    if (!bReuse) {
        fSocket = std::make_unique<QSslSocket>();
        fSocket->setProxy(QNetworkProxy::NoProxy);
        fSocket->setReadBufferSize(ciReadChunkBytes);
        if (bSecure)
            fSocket->setSslConfiguration(SslConfiguration());
        fSocketKey = sKey;
    }
    QSslSocket &Socket = *fSocket;
    QObject::connect(&Socket, &QAbstractSocket::readyRead, &Context, [this] { ReadAvailable(); });
    QObject::connect(&Socket, &QAbstractSocket::bytesWritten, &Context, [this] { RestartIdleTimer(); });
    QObject::connect(&Socket, &QAbstractSocket::disconnected, &Context, [this] { ConnectionClosed(); });
    QObject::connect(&Socket, &QAbstractSocket::errorOccurred, &Context, [this, &Socket](QAbstractSocket::SocketError eError) {
        if (eError == QAbstractSocket::RemoteHostClosedError)
            ConnectionClosed();
        else
            Fail(DescribeSocketError(fUrl, Socket, fSslErrors));
    });
    QObject::connect(&Socket, &QSslSocket::sslErrors, &Context,
                     [this](const QList<QSslError> &lstErrors) { fSslErrors += lstErrors; });
    if (bReuse) {
        QTimer::singleShot(0, &Context, [this] { SendRequest(); });
    } else if (bSecure) {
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
    fReader = TReplyReader();
    fDecoder.Reset();
    fSslErrors.clear();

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
        RestartIdleTimer();
        if (fRequestTimeoutMs > 0)
            RequestTimer.start(fRequestTimeoutMs);
        OpenConnection(Context);
        if (!fFinished)
            Loop.exec();
        if (!*Alive)  // destroyed while waiting: touch nothing of it any more
            throw Exception(QStringLiteral("The request to the web store was cancelled"));
        fLoop = nullptr;
        fIdleTimer = nullptr;
        fContext.reset();
    }
    fRunning = false;
    if (fFailure) {
        fSocket.reset();
        ResetBuffer(fRcvdStream);
        FailExchange(Client, *fFailure);
    }
    if (fReader.KeepAlive() && fSocket && fSocket->bytesAvailable() == 0)
        fSocketIdle.start();
    else
        fSocket.reset();
    CompleteExchange(Client);
}

void THttpCli::TPrivate::SendRequest()
{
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
    if (fIdleTimer && fTransferTimeoutMs > 0)
        fIdleTimer->start();
}

void THttpCli::TPrivate::ReadAvailable()
{
    while (!fFinished && fSocket->bytesAvailable() > 0) {
        // Never more than one byte past the cap is taken in, headers and framing included.
        const qint64 iWanted = qMin(qMin(fSocket->bytesAvailable(), ciReadChunkBytes), MaxReplyBytes - fReceivedBytes + 1);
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
    while (!fFinished) {
        QByteArray Body;
        const TReplyReader::TStep eStep = fReader.Next(Body);
        if (!Body.isEmpty() && !TakeBody(Body))
            return;
        switch (eStep) {
        case TReplyReader::rsNeedMore:
            return;
        case TReplyReader::rsHeadersDone:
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

bool THttpCli::TPrivate::TakeBody(const QByteArray &Body)
{
    QByteArray Data = Body;
    if (fDecoder.Active()) {
        QByteArray Decoded;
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
    if (fReader.ContentLength() > MaxReplyBytes) {
        Fail(TooLarge());
        return false;
    }
    const QByteArray Encoding = fReader.Header("content-encoding").trimmed().toLower();
    if (Encoding.isEmpty() || Encoding == "identity" || fDecoder.Start(Encoding))
        return true;
    Fail({httperrOther, QStringLiteral("The compressed answer of the web store at %1 uses the encoding \"%2\", which "
                                       "was not asked for")
                            .arg(HostAndPort(fUrl), QString::fromLatin1(Encoding))});
    return false;
}

void THttpCli::TPrivate::ConnectionClosed()
{
    if (fFinished)
        return;
    ReadAvailable(); // what arrived before the close still counts
    if (fFinished)
        return;
    if (fReader.CompleteOnClose())
        Finish();
    else if (!fSslErrors.isEmpty())
        Fail(DescribeSslFailure(fUrl, fSslErrors, fSocket->errorString()));
    else
        Fail(ClosedBeforeAnswer());
}

void THttpCli::TPrivate::Finish()
{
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
    fFinished = true;
    fFailure = Failure;
    if (fSocket)
        fSocket->abort();
    if (fLoop)
        fLoop->quit();
}

void THttpCli::TPrivate::FailExchange(THttpCli &Client, const TTransferFailure &Failure)
{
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
    Client.DoRequestDone(httperrNone);
    if (StatusRaises(fStatusCode))
        throw Exception(QStringLiteral("HTTP Error %1: %2").arg(fStatusCode).arg(fReasonPhrase));
}

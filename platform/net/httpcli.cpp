#include "httpcli.h"

#include "platform/core/errors.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <utility>
#include <zlib.h>

namespace {

constexpr int ciFailedTransferStatus = 404;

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

// The errors Qt derives from an HTTP status of 400 or above (400 becomes a "protocol" error, 407 a
// proxy one): the exchange itself went through.
bool IsHttpStatusError(QNetworkReply::NetworkError eError)
{
    const bool bContent = eError >= QNetworkReply::ContentAccessDenied && eError <= QNetworkReply::UnknownContentError
                          && eError != QNetworkReply::ContentReSendError;
    const bool bServer = eError >= QNetworkReply::InternalServerError && eError <= QNetworkReply::UnknownServerError;
    return bContent || bServer || eError == QNetworkReply::ProtocolInvalidOperationError
           || eError == QNetworkReply::ProxyAuthenticationRequiredError;
}

// A transfer "completed" when an HTTP status arrived and the network layer did not break off the
// exchange afterwards. Every other error (a body cut short, a protocol fault) makes it a failed
// transfer, even after the status line arrived.
bool TransferCompleted(const QNetworkReply &Reply)
{
    const QVariant Status = Reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError eError = Reply.error();
    return Status.isValid()
           && (eError == QNetworkReply::NoError || (Status.toInt() >= 400 && IsHttpStatusError(eError)));
}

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

} // namespace

struct THttpCli::TPrivate {
    QNetworkAccessManager *fManager = nullptr;
    QBuffer fSendStream;
    QBuffer fRcvdStream;
    QString fURL;
    int fStatusCode = 0;
    QString fReasonPhrase;
    int fLastErrorCode = httperrNone;
    QString fContentTypePost = QStringLiteral("text/xml");
    QString fAgent = QStringLiteral("Trevalise VYNLib " TREVALISE_PROJECT_VERSION);
    int fTransferTimeoutMs = QNetworkRequest::DefaultTransferTimeoutConstant;
    int fRequestTimeoutMs = 60000;
    QString fExtraCACertificatesFile;

    // The TLS settings are rebuilt only when the CA file changes: reading the system roots is slow.
    bool fSslConfigurationReady = false;
    QString fSslConfigurationFile;
    QSslConfiguration fSslConfiguration;

    // State of the running exchange.
    std::unique_ptr<QNetworkReply> fReply; // the running exchange's, until Post takes it back
    QEventLoop *fLoop = nullptr;
    bool fAbortRequested = false;
    bool fRequestTimedOut = false;
    bool fReplyTooLarge = false;
    QString fDamagedReply; // why the reply body is unusable, when it is
    TBodyDecoder fDecoder;
    QList<QSslError> fSslErrors;
    // Shared with a running Post(): tells it the object was destroyed while it waited.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);

    const QSslConfiguration &SslConfiguration();
    void RunExchange(THttpCli &Client, const QNetworkRequest &Request);
    [[noreturn]] void FailExchange(THttpCli &Client, const TTransferFailure &Failure);
    void CompleteExchange(THttpCli &Client, const QNetworkReply &Reply);
    void TakeReplyData(QNetworkReply &Reply);
    void CheckReplyHeaders(QNetworkReply &Reply);
    bool StoppedByOwnCheck() const { return fRequestTimedOut || fReplyTooLarge || !fDamagedReply.isEmpty(); }
    TTransferFailure OwnLimitFailure() const;
};

THttpCli::THttpCli(QObject *AOwner) : QObject(AOwner), d(std::make_unique<TPrivate>())
{
    d->fManager = new QNetworkAccessManager(this);
    d->fManager->setProxy(QNetworkProxy::NoProxy);
    d->fManager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    d->fSendStream.open(QIODevice::ReadWrite);
    d->fRcvdStream.open(QIODevice::ReadWrite);
}

THttpCli::~THttpCli()
{
    *d->fAlive = false;
    if (d->fReply) {
        d->fReply->disconnect(this);
        d->fReply->abort();
        d->fReply.reset();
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
bool THttpCli::Busy() const { return d->fReply != nullptr; }
QNetworkAccessManager *THttpCli::NetworkManager() const { return d->fManager; }

void THttpCli::DoRequestDone(int iErrCode)
{
    if (OnRequestDone)
        OnRequestDone(iErrCode);
}

void THttpCli::Abort()
{
    if (!d->fReply)
        return;
    d->fAbortRequested = true;
    d->fReply->abort();
}

namespace {

// Reading the system roots takes half a second; they are read once per process.
const QList<QSslCertificate> &SystemRootCertificates()
{
    static const QList<QSslCertificate> lstRoots = QSslConfiguration::systemCaCertificates();
    return lstRoots;
}

// Builds the TLS settings: peer verification always, TLS 1.2 at least, system roots plus the
// optional extra roots. Only trust is ever added here; nothing switches checks off.
QSslConfiguration BuildSslConfiguration(const QString &sExtraCAFile)
{
    QSslConfiguration Configuration = QSslConfiguration::defaultConfiguration();
    Configuration.setProtocol(QSsl::TlsV1_2OrLater);
    Configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!sExtraCAFile.isEmpty()) {
        const QList<QSslCertificate> lstExtra = ReadPemCertificates(sExtraCAFile);
        // addCaCertificates would switch off the on-demand loading of the system roots; list them
        // explicitly so the extra roots add to them instead of replacing them.
        Configuration.setCaCertificates(SystemRootCertificates() + lstExtra);
    }
    return Configuration;
}

QString HostAndPort(const QUrl &Url)
{
    const int iDefaultPort = Url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
    return QStringLiteral("%1:%2").arg(Url.host()).arg(Url.port(iDefaultPort));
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

TTransferFailure DescribeFailure(const QNetworkReply &Reply, const QList<QSslError> &lstSslErrors, bool bAborted,
                                 int iTimeoutMs)
{
    const QUrl Url = Reply.url();
    switch (Reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return {httperrConnectionRefused, QStringLiteral("Connection refused by %1").arg(HostAndPort(Url))};
    case QNetworkReply::HostNotFoundError:
        return {httperrHostNotFound, QStringLiteral("The web store's host name %1 could not be found").arg(Url.host())};
    case QNetworkReply::SslHandshakeFailedError:
        return DescribeSslFailure(Url, lstSslErrors, Reply.errorString());
    case QNetworkReply::OperationCanceledError:
        if (bAborted)
            return {httperrAborted, QStringLiteral("The request to the web store was cancelled")};
        return {httperrTimeout, QStringLiteral("No answer from the web store within %1").arg(DurationText(iTimeoutMs))};
    case QNetworkReply::TimeoutError:
        return {httperrTimeout, QStringLiteral("No answer from the web store within %1").arg(DurationText(iTimeoutMs))};
    case QNetworkReply::RemoteHostClosedError:
        return {httperrConnectionClosed,
                QStringLiteral("The web store at %1 closed the connection without answering").arg(HostAndPort(Url))};
    default:
        if (!lstSslErrors.isEmpty())
            return DescribeSslFailure(Url, lstSslErrors, Reply.errorString());
        return {httperrOther,
                QStringLiteral("The request to %1 failed: %2").arg(HostAndPort(Url), Reply.errorString())};
    }
}

bool StatusRaises(int iStatus) { return iStatus >= 400 && iStatus != 401 && iStatus != 407; }

} // namespace

void THttpCli::Post()
{
    if (d->fReply)
        throw Exception(QStringLiteral("A request to the web store is already running"));

    d->fStatusCode = 0;
    d->fReasonPhrase.clear();
    d->fLastErrorCode = httperrNone;
    d->fAbortRequested = false;
    d->fRequestTimedOut = false;
    d->fReplyTooLarge = false;
    d->fDamagedReply.clear();
    d->fDecoder.Reset();
    d->fSslErrors.clear();
    ResetBuffer(d->fRcvdStream);

    const QUrl Url(d->fURL, QUrl::StrictMode);
    const QString sScheme = Url.scheme().toLower();
    if (!Url.isValid() || Url.host().isEmpty() || (sScheme != QLatin1String("https") && sScheme != QLatin1String("http"))) {
            d->FailExchange(*this, {httperrInvalidUrl,
                                QStringLiteral("The web store address is not a valid http or https URL: \"%1\"")
                                    .arg(d->fURL)});
    }

    QNetworkRequest Request(Url);
    Request.setHeader(QNetworkRequest::ContentTypeHeader, d->fContentTypePost);
    Request.setHeader(QNetworkRequest::UserAgentHeader, d->fAgent);
    Request.setTransferTimeout(d->fTransferTimeoutMs);
    Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    Request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // asked for here (not by the network layer) so that the body is decoded and checked by TBodyDecoder
    Request.setRawHeader("Accept-Encoding", "gzip, deflate");
    // The store speaks one request at a time and keeps no session: no cookies kept or sent.
    Request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    Request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (sScheme == QLatin1String("https"))
        Request.setSslConfiguration(d->SslConfiguration());

    d->RunExchange(*this, Request);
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

void THttpCli::TPrivate::RunExchange(THttpCli &Client, const QNetworkRequest &Request)
{
    fReply.reset(fManager->post(Request, fSendStream.data()));
    QNetworkReply *Reply = fReply.get();
    QObject::connect(Reply, &QNetworkReply::metaDataChanged, &Client, [this, Reply] { CheckReplyHeaders(*Reply); });
    QObject::connect(Reply, &QNetworkReply::readyRead, &Client, [this, Reply] { TakeReplyData(*Reply); });
    QObject::connect(Reply, &QNetworkReply::sslErrors, &Client,
                     [this](const QList<QSslError> &lstErrors) { fSslErrors += lstErrors; });

    const std::shared_ptr<bool> Alive = fAlive;
    if (!Reply->isFinished()) {
        QEventLoop Loop;
        QObject::connect(Reply, &QNetworkReply::finished, &Loop, &QEventLoop::quit);
        QTimer RequestTimer;
        RequestTimer.setSingleShot(true);
        QObject::connect(&RequestTimer, &QTimer::timeout, Reply, [this, Reply] {
            fRequestTimedOut = true;
            Reply->abort();
        });
        if (fRequestTimeoutMs > 0)
            RequestTimer.start(fRequestTimeoutMs);
        fLoop = &Loop;
        Loop.exec();
        if (!*Alive)  // destroyed while waiting: touch nothing of it any more
            throw Exception(QStringLiteral("The request to the web store was cancelled"));
        fLoop = nullptr;
    }

    // Ownership goes to this scope so the reply is freed on every path below.
    std::unique_ptr<QNetworkReply> ReplyOwner = std::move(fReply);
    Reply->disconnect(&Client);
    if (Reply->isOpen() && !StoppedByOwnCheck())
        TakeReplyData(*Reply);
    if (!StoppedByOwnCheck() && TransferCompleted(*Reply) && fDecoder.Active() && !fDecoder.Ended())
        fDamagedReply = QStringLiteral("was cut short");

    if (!StoppedByOwnCheck() && TransferCompleted(*Reply)) {
        CompleteExchange(Client, *Reply);
        return;
    }
    TTransferFailure Failure = StoppedByOwnCheck()
                                   ? OwnLimitFailure()
                                   : DescribeFailure(*Reply, fSslErrors, fAbortRequested, fTransferTimeoutMs);
    if (!fDamagedReply.isEmpty())
        Failure = {httperrOther, QStringLiteral("The compressed answer of the web store at %1 %2")
                                     .arg(HostAndPort(Reply->url()), fDamagedReply)};
    ResetBuffer(fRcvdStream);
    ReplyOwner.reset();
    FailExchange(Client, Failure);
}

void THttpCli::TPrivate::TakeReplyData(QNetworkReply &Reply)
{
    if (StoppedByOwnCheck())
        return;
    QByteArray Data = Reply.readAll();
    if (fDecoder.Active()) {
        QByteArray Decoded;
        const TBodyDecoder::TFeedResult eResult = fDecoder.Feed(Data, Decoded, MaxReplyBytes - fRcvdStream.size());
        if (eResult == TBodyDecoder::frTooLarge)
            fReplyTooLarge = true;
        else if (eResult == TBodyDecoder::frDamaged)
            fDamagedReply = QStringLiteral("does not decode");
        if (eResult != TBodyDecoder::frOk) {
            Reply.abort();
            return;
        }
        Data = Decoded;
    }
    if (fRcvdStream.size() + Data.size() > MaxReplyBytes) {
        fReplyTooLarge = true;
        Reply.abort();
        return;
    }
    fRcvdStream.write(Data);
}

void THttpCli::TPrivate::CheckReplyHeaders(QNetworkReply &Reply)
{
    if (StoppedByOwnCheck())
        return;
    const QVariant Length = Reply.header(QNetworkRequest::ContentLengthHeader);
    if (Length.isValid() && Length.toLongLong() > MaxReplyBytes) {
        fReplyTooLarge = true;
        Reply.abort();
        return;
    }
    const QByteArray Encoding = Reply.rawHeader("Content-Encoding").trimmed().toLower();
    if (Encoding.isEmpty() || Encoding == "identity" || fDecoder.Active())
        return;
    if (!fDecoder.Start(Encoding)) {
        fDamagedReply = QStringLiteral("uses the encoding \"%1\", which was not asked for").arg(QString::fromLatin1(Encoding));
        Reply.abort();
    }
}

TTransferFailure THttpCli::TPrivate::OwnLimitFailure() const
{
    if (fReplyTooLarge)
        return {httperrReplyTooLarge, QStringLiteral("The web store's answer is larger than %1 MiB and was refused")
                                          .arg(MaxReplyBytes / (qint64(1024) * 1024))};
    return {httperrTimeout,
            QStringLiteral("The web store did not complete its answer within %1").arg(DurationText(fRequestTimeoutMs))};
}

void THttpCli::TPrivate::FailExchange(THttpCli &Client, const TTransferFailure &Failure)
{
    fStatusCode = ciFailedTransferStatus;
    fReasonPhrase = Failure.sText;
    fLastErrorCode = Failure.iErrCode;
    Client.DoRequestDone(Failure.iErrCode);
    throw Exception(Failure.sText);
}

void THttpCli::TPrivate::CompleteExchange(THttpCli &Client, const QNetworkReply &Reply)
{
    fStatusCode = Reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    fReasonPhrase = QString::fromLatin1(Reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray());
    fLastErrorCode = httperrNone;
    Client.DoRequestDone(httperrNone);
    if (StatusRaises(fStatusCode))
        throw Exception(QStringLiteral("HTTP Error %1: %2").arg(fStatusCode).arg(fReasonPhrase));
}

#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Error codes handed to OnRequestDone / DoRequestDone. 0 means the transfer completed (whatever the
// HTTP status); anything else means no usable reply arrived and StatusCode is 404.
enum THttpErrorCode : int {
    httperrNone = 0,
    httperrConnectionRefused = 1, // nobody listens on the port
    httperrHostNotFound = 2,      // the host name does not resolve
    httperrCertificate = 3,       // the server's certificate chain is not trusted (or expired, revoked ...)
    httperrHostNameMismatch = 4,  // the certificate is valid but issued for another host name
    httperrTls = 5,               // any other TLS failure (protocol version, handshake)
    httperrTimeout = 6,           // no data moved for TransferTimeoutMs, or no complete reply within RequestTimeoutMs
    httperrConnectionClosed = 7,  // the connection closed before a complete reply
    httperrAborted = 8,           // Abort() was called
    httperrInvalidUrl = 9,        // the URL is empty, malformed or not http/https
    httperrOther = 10,            // anything else the network layer reports (a damaged compressed body too)
    httperrReplyTooLarge = 11,    // the reply is larger than MaxReplyBytes
};

// How far the request of the last exchange got. A failed transfer after hrMaybeReceived is an
// unanswered request: the store may have acted on it, so it must not simply be sent again.
enum THttpRequestReach : int {
    hrNotSent = 0,       // nothing was written: refused before sending, or the connection or TLS set-up failed
    hrMaybeReceived = 1, // the request was written but no complete reply came back (time-out, dropped
                         // connection, cut-short or unreadable reply, reply too large)
    hrAnswered = 2,      // a complete reply arrived (any status)
};

// Synchronous HTTP(S)/1.1 POST client. One object performs one request at a time; Post() blocks its
// caller but runs a local event loop, so timers, repaints and clicks of the same thread keep working
// while it waits. Certificate chain and host-name checks are always on; the lowest TLS version is 1.2.
// Redirects are not followed: a 3xx reply is returned to the caller as it is. A request is written
// once and never again: a connection that closes before the reply is a failed transfer. Everything
// received (status line, headers, framing and body) counts against MaxReplyBytes as it arrives, so
// a hostile peer cannot make the client hold more.
//
// Derived classes (the settlement clients) override DoRequestDone to see every exchange's outcome.
class THttpCli : public QObject {
    Q_OBJECT

public:
    explicit THttpCli(QObject *AOwner = nullptr);
    ~THttpCli() override;

    THttpCli(const THttpCli &) = delete;
    THttpCli &operator=(const THttpCli &) = delete;

    // Target of the next Post().
    QString URL() const;
    void SetURL(const QString &sURL);

    // Request body: the caller fills the buffer; Post() sends its whole content from the start,
    // whatever the current position.
    QBuffer *SendStream() const;
    // Reply body of the last exchange (any status), emptied when a Post() starts. After Post() the
    // position is at the end; rewind before reading.
    QBuffer *RcvdStream() const;

    // HTTP status of the last exchange; 404 after a failed transfer, 0 before the first Post() and
    // when Post() refused to start (bad CA file).
    int StatusCode() const;
    // Reason phrase of the reply, or after a failed transfer a text that tells a cashier what
    // happened ("Connection refused by 127.0.0.1:8443", ...).
    QString ReasonPhrase() const;
    // Error code of the last exchange (THttpErrorCode).
    int LastErrorCode() const;
    // Whether the store may have received the request of the last exchange.
    THttpRequestReach RequestReach() const;

    QString ContentTypePost() const;  // default "text/xml"
    void SetContentTypePost(const QString &sContentType);
    QString Agent() const;  // User-Agent, default "Trevalise VYNLib " and the project's version
    void SetAgent(const QString &sAgent);

    // Idle time-out: the request is dropped when no data moves for this long. Default 30000 ms; 0 or
    // less: none.
    int TransferTimeoutMs() const;
    void SetTransferTimeoutMs(int iTimeoutMs);
    // Overall limit of one request, from sending to the last byte of the reply: a server that keeps
    // the idle time-out alive by trickling cannot hold the caller longer. Default 60000 ms; 0 or less:
    // no overall limit.
    int RequestTimeoutMs() const;
    void SetRequestTimeoutMs(int iTimeoutMs);

    // Largest reply accepted, 4 MiB: more bytes received (headers included), a larger announced length
    // or a larger body after decompression end the transfer as failed.
    static constexpr qint64 MaxReplyBytes = qint64(4) * 1024 * 1024;

    // Optional PEM file with further trusted root certificates; they are added to the system roots.
    // Empty: system roots only. A file that cannot be read or holds no certificate makes Post() raise
    // before anything is sent.
    QString ExtraCACertificatesFile() const;
    void SetExtraCACertificatesFile(const QString &sPath);

    // Event run once per exchange, before Post() returns or raises (called by the default
    // DoRequestDone). iErrCode is a THttpErrorCode.
    std::function<void(int iErrCode)> OnRequestDone;

    // POSTs SendStream to URL and waits for the complete reply. Raises Exception (platform/core/errors.h)
    // after DoRequestDone when the transfer failed (text = ReasonPhrase) or when the reply status is
    // 400 or above other than 401/407 ("HTTP Error <status>: <reason>"). Raises at once, without an
    // exchange, when a request is already running on this object or the CA file is unusable.
    void Post();

    // Drops the running request (if any); Post() then finishes with httperrAborted.
    void Abort();

    bool Busy() const;

protected:
    // Runs once per exchange with the error code; default: calls OnRequestDone when assigned.
    virtual void DoRequestDone(int iErrCode);

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};

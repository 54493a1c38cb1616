#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QSslServer>

#include <functional>

// One HTTP/1.1 request as it arrived on the wire.
struct THttpRequest {
    QByteArray Method;
    QByteArray Path;
    QList<QPair<QByteArray, QByteArray>> Headers;  // in arrival order, names as sent
    QByteArray Body;
};

// What to do with a request: a reply, possibly late, or a scripted fault.
struct THttpAnswer {
    int iStatus = 200;
    QByteArray Reason = "OK";
    QByteArray ContentType = "text/xml; charset=utf-8";
    QByteArray Body;
    int iDelayMs = 0;      // wait this long before answering
    bool bSilence = false; // keep the connection open and never answer
    bool bDrop = false;    // close the connection without answering
    bool bCutAfterStatus = false; // send the status line only, then close the connection
    int iCutBodyAfter = -1;       // >= 0: send the head and this many bytes of the body, then close
};

using THttpHandler = std::function<THttpAnswer(const THttpRequest &)>;

// Minimal HTTPS server: TLS through QSslServer, keep-alive HTTP/1.1 with Content-Length bodies,
// requests of one connection answered in order.
class TWebStoreHttpServer : public QObject {
    Q_OBJECT

public:
    TWebStoreHttpServer(const QSslConfiguration &Configuration, THttpHandler Handler, QObject *AOwner = nullptr);

    // Listens on Address:iPort (0 = any free port); false with ErrorString() on failure.
    bool Listen(const QHostAddress &Address, quint16 iPort);
    quint16 Port() const;
    QString ErrorString() const;
    void Close();

private:
    void AcceptPending();

    QSslServer fServer;
    THttpHandler fHandler;
};

/*
 * A small HTTP server over TLS whose answers come from a handler passed in. Each accepted socket
 * gets a TConnection, which gathers the incoming bytes, cuts one request at a time out of them,
 * asks the handler and writes the answer after its delay. fWaiting holds back the next request
 * while an answer is due, and stays set once a connection is to say nothing more. The flags of an
 * answer can also make the connection stay silent, close, or stop partway through the reply.
 */
#include "webstore_http.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <cstdio>

namespace {

constexpr qsizetype ciMaxHeaderBytes = qsizetype(64) * 1024;
// A request that announces more than this is refused at once, before its body is awaited.
constexpr qsizetype ciMaxBodyBytes = qsizetype(16) * 1024 * 1024;

// Header names are compared without regard to case, and the first match wins. A missing header and
// a blank one both give an empty value.
QByteArray HeaderValue(const THttpRequest &Request, const QByteArray &Name)
{
    for (const auto &Header : Request.Headers)
        if (Header.first.compare(Name, Qt::CaseInsensitive) == 0)
            return Header.second.trimmed();
    return {};
}

// Content-Length always tells the size of the whole body, and the body always comes last. The
// shortened replies in ProcessInput depend on both.
QByteArray RenderAnswer(const THttpAnswer &Answer, bool bKeepAlive)
{
    QByteArray Head = "HTTP/1.1 " + QByteArray::number(Answer.iStatus) + ' ' + Answer.Reason + "\r\n";
    if (!Answer.ContentType.isEmpty())
        Head += "Content-Type: " + Answer.ContentType + "\r\n";
    Head += "Content-Length: " + QByteArray::number(Answer.Body.size()) + "\r\n";
    Head += bKeepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    return Head + "\r\n" + Answer.Body;
}

// Reads requests off one TLS connection and answers them one after the other.
class TConnection : public QObject {
public:
    // The connection is a child of its socket, so the deleteLater on disconnection frees both, and
    // nobody else has to keep a pointer to it.
    TConnection(QSslSocket *Socket, const THttpHandler &Handler) : QObject(Socket), fSocket(Socket), fHandler(Handler)
    {
        connect(Socket, &QSslSocket::readyRead, this, &TConnection::ProcessInput);
        connect(Socket, &QSslSocket::disconnected, Socket, &QObject::deleteLater);
        // Bytes may have arrived before readyRead was connected; without this call a request that
        // is already complete could wait forever.
        ProcessInput();
    }

private:
    enum class TParse { NeedMore, Ready, Broken };

    // Changes fBuffer only when it returns Ready, and then takes out just that one request. After
    // NeedMore the next call parses again from the start, so Request must be a new object each
    // time, as the headers are appended. Problem is set for Broken only.
    TParse ParseRequest(THttpRequest &Request, QByteArray &Problem)
    {
        const qsizetype iHeadEnd = fBuffer.indexOf("\r\n\r\n");
        if (iHeadEnd < 0) {
            if (fBuffer.size() > ciMaxHeaderBytes) {
                Problem = "Request header too large";
                return TParse::Broken;
            }
            return TParse::NeedMore;
        }
        // Splitting at the line feed leaves a carriage return at the end of each line, which the
        // trimming below removes.
        const QList<QByteArray> lstLines = fBuffer.left(iHeadEnd).split('\n');
        const QList<QByteArray> lstRequestLine = lstLines.value(0).trimmed().split(' ');
        if (lstRequestLine.size() != 3 || !lstRequestLine[2].startsWith("HTTP/1.")) {
            Problem = "Malformed request line";
            return TParse::Broken;
        }
        Request.Method = lstRequestLine[0];
        Request.Path = lstRequestLine[1];
        for (qsizetype i = 1; i < lstLines.size(); ++i) {
            const QByteArray Line = lstLines[i].trimmed();
            const qsizetype iColon = Line.indexOf(':');
            // Covers both a line without a colon (-1) and one with an empty name (0).
            if (iColon <= 0) {
                Problem = "Malformed header line";
                return TParse::Broken;
            }
            Request.Headers.append({Line.left(iColon).trimmed(), Line.mid(iColon + 1).trimmed()});
        }
        if (!HeaderValue(Request, "Transfer-Encoding").isEmpty()) {
            Problem = "Chunked request bodies are not supported";
            return TParse::Broken;
        }
        bool bLengthOk = true;
        const QByteArray LengthText = HeaderValue(Request, "Content-Length");
        // Without the header the length is 0, so the request is complete at its blank line.
        const qlonglong iLength = LengthText.isEmpty() ? 0 : LengthText.toLongLong(&bLengthOk);
        if (!bLengthOk || iLength < 0 || iLength > ciMaxBodyBytes) {
            Problem = "Bad Content-Length";
            return TParse::Broken;
        }
        // The 4 is the CR LF CR LF after the head. With iHeadEnd at 100 and a body of 20 the
        // request takes 124 bytes; of 130 in the buffer, 6 remain for the next one.
        if (fBuffer.size() < iHeadEnd + 4 + iLength)
            return TParse::NeedMore;
        Request.Body = fBuffer.mid(iHeadEnd + 4, iLength);
        fBuffer.remove(0, iHeadEnd + 4 + iLength);
        return TParse::Ready;
    }

    void ProcessInput()
    {
        // Read even while an answer is due: the bytes wait in fBuffer until SendAnswer comes back
        // for them.
        fBuffer += fSocket->readAll();
        if (fWaiting)
            return;
        THttpRequest Request;
        QByteArray Problem;
        switch (ParseRequest(Request, Problem)) {
        case TParse::NeedMore:
            return;
        case TParse::Broken: {
            THttpAnswer Answer;
            Answer.iStatus = 400;
            Answer.Reason = "Bad Request";
            Answer.ContentType = "text/plain";
            Answer.Body = Problem + "\n";
            fSocket->write(RenderAnswer(Answer, false));
            // Closes only after the pending bytes are written, so the client still gets the 400;
            // abort(), used for bDrop, closes at once.
            fSocket->disconnectFromHost();
            fWaiting = true;
            return;
        }
        case TParse::Ready:
            break;
        }
        const bool bKeepAlive = HeaderValue(Request, "Connection").compare("close", Qt::CaseInsensitive) != 0;
        const THttpAnswer Answer = fHandler(Request);
        // The first flag that applies wins, in the order silence, drop, cut after the status, cut
        // in the body. The delay counts only for a complete answer.
        if (Answer.bSilence) {
            fWaiting = true;  // never answer, never read further on this connection
            return;
        }
        if (Answer.bDrop) {
            fWaiting = true;
            fSocket->abort();
            return;
        }
        if (Answer.bCutAfterStatus) {
            // What a client sees when the store dies mid-reply: a status, then the end of the stream.
            fWaiting = true;
            const QByteArray Reply = RenderAnswer(Answer, false);
            fSocket->write(Reply.left(Reply.indexOf("\r\n") + 2));
            fSocket->disconnectFromHost();
            return;
        }
        if (Answer.iCutBodyAfter >= 0) {
            // A store that dies mid-body: the head announces the whole body, part of it comes.
            fWaiting = true;
            const QByteArray Reply = RenderAnswer(Answer, false);
            // With a head of 80 bytes and a body of 50, a cut after 10 sends 90 bytes. A cut of 50
            // or more is held to 49, so at least one byte is always missing; with an empty body it
            // is the head's last byte.
            fSocket->write(Reply.left(Reply.size() - Answer.Body.size() + qMin<qsizetype>(Answer.iCutBodyAfter, Answer.Body.size() - 1)));
            fSocket->disconnectFromHost();
            return;
        }
        fWaiting = true;
        // As the timer's context is this object, nothing is sent if the client leaves and the
        // connection is deleted during the delay. Even a delay of 0 goes through the event loop,
        // so a row of waiting requests does not nest calls.
        QTimer::singleShot(Answer.iDelayMs, this, [this, Answer, bKeepAlive] { SendAnswer(Answer, bKeepAlive); });
    }

    void SendAnswer(const THttpAnswer &Answer, bool bKeepAlive)
    {
        fSocket->write(RenderAnswer(Answer, bKeepAlive));
        fWaiting = false;
        if (!bKeepAlive) {
            fWaiting = true;
            fSocket->disconnectFromHost();
            return;
        }
        // The next request may already be complete in the buffer, and then no further readyRead
        // would announce it.
        if (!fBuffer.isEmpty())
            ProcessInput();
    }

    QSslSocket *fSocket;
    THttpHandler fHandler;
    QByteArray fBuffer;
    bool fWaiting = false;
};

} // namespace

TWebStoreHttpServer::TWebStoreHttpServer(const QSslConfiguration &Configuration, THttpHandler Handler, QObject *AOwner)
    : QObject(AOwner), fHandler(std::move(Handler))
{
    fServer.setSslConfiguration(Configuration);
    // QSslServer queues a connection once its TLS handshake is done, so AcceptPending gets sockets
    // that are ready for requests.
    connect(&fServer, &QTcpServer::pendingConnectionAvailable, this, &TWebStoreHttpServer::AcceptPending);
    // A client that refuses the certificate ends the handshake; that is routine for the tests.
    connect(&fServer, &QSslServer::errorOccurred, this, [](QSslSocket *Socket, QAbstractSocket::SocketError) {
        std::fprintf(stderr, "webstore: connection error: %s\n", qPrintable(Socket->errorString()));
        Socket->deleteLater();
    });
}

bool TWebStoreHttpServer::Listen(const QHostAddress &Address, quint16 iPort) { return fServer.listen(Address, iPort); }
quint16 TWebStoreHttpServer::Port() const { return fServer.serverPort(); }
QString TWebStoreHttpServer::ErrorString() const { return fServer.errorString(); }
// Ends the listening only; connections already accepted are not closed by it.
void TWebStoreHttpServer::Close() { fServer.close(); }

// Takes everything that is queued, as several connections may be waiting. The bare new needs no
// delete, because the socket becomes the owner of its TConnection.
void TWebStoreHttpServer::AcceptPending()
{
    while (fServer.hasPendingConnections()) {
        auto *Socket = qobject_cast<QSslSocket *>(fServer.nextPendingConnection());
        if (Socket)
            new TConnection(Socket, fHandler);
    }
}

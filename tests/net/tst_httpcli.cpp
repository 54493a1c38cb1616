// THttpCli against the real test web store over HTTPS on loopback.
#include "platform/core/errors.h"
#include "platform/net/httpcli.h"
#include "tests/support/webstore_process.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QPointer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

namespace {

// A test picks the store's behaviour by the reference number it posts; one without a rule, such as
// R-OK, gets a normal answer with result code 0. R-DROP-EVERY acts like R-DROP under a name of its
// own, so that the test that counts its journal lines does not count those of the other test.
const QString csRules = QStringLiteral(R"([
  {"referencenumber": "R-500", "status": 500, "reason": "Internal Server Error"},
  {"referencenumber": "R-400", "status": 400, "reason": "Bad Request"},
  {"referencenumber": "R-404", "status": 404, "reason": "Not Found"},
  {"referencenumber": "R-302", "status": 302, "reason": "Found", "body": "moved"},
  {"referencenumber": "R-401", "status": 401, "reason": "Unauthorized"},
  {"referencenumber": "R-SLOW", "delay_ms": 400},
  {"referencenumber": "R-SILENT", "silence": true},
  {"referencenumber": "R-DROP", "drop": true},
  {"referencenumber": "R-DROP-EVERY", "drop": true},
  {"referencenumber": "R-DROP-FIRST", "nth": 1, "drop": true}
])");

// The data tables carry these as int, and the tests cast them back.
enum TTarget { tgGoodStore, tgUntrustedStore, tgWrongHostStore, tgUnusedPort, tgFtpUrl };

// Records what a client reports, so a test can tell how often and with what the event ran.
struct TRecordingClient {
    THttpCli Client;
    // One entry for each call of OnRequestDone. Comparing the whole list checks both the code and
    // that the event ran exactly once.
    QList<int> lstDone;

    TRecordingClient()
    {
        // The handler captures this, so the recorder must stay where it was constructed; the tests
        // keep it as a local variable and use its Client by reference.
        Client.OnRequestDone = [this](int iErrCode) { lstDone.append(iErrCode); };
    }
};

// Runs Post() and returns the text of the exception it raised (empty when none).
QString PostAndCatch(THttpCli &Client)
{
    try {
        Client.Post();
    } catch (const Exception &Error) {
        // An empty result means success to the callers, so an exception without text is given a
        // marker and cannot be taken for one.
        return Error.Message().isEmpty() ? QStringLiteral("<empty exception text>") : Error.Message();
    }
    return {};
}

// Replaces the content of the client's send buffer with a signed capture request. The comment
// field carries accents, a euro sign and markup characters to show whether the body survives the
// transfer, and it has to remain the second field, because postsRequestAndReceivesReply reads it
// at index 1.
void FillRequest(THttpCli &Client, const QString &sReference, const QString &sSalt = QString::fromLatin1(kTestDigestSalt))
{
    QBuffer *Stream = Client.SendStream();
    // A client may be filled twice. Clearing the byte array does not move the buffer's position,
    // so without the seek the second request would be written behind the place where the first one
    // ended.
    Stream->buffer().clear();
    Stream->seek(0);
    Stream->write(SignedRequestBody({{"requesttype", "capture"},
                                     {"comment", QStringLiteral("Crème brûlée € & <cream>")},
                                     {"ordertotal", "12.5"},
                                     {"referencenumber", sReference}},
                                    sSalt));
}

// Looks the name up without regard to case, as HTTP header names have none, and returns the first
// match. A missing header and an empty one both give an empty string.
QString HeaderOf(const QJsonObject &Entry, const QString &sName)
{
    for (const QJsonValue &Header : Entry.value("headers").toArray())
        if (Header.toObject().value("name").toString().compare(sName, Qt::CaseInsensitive) == 0)
            return Header.toObject().value("value").toString();
    return {};
}


// Ways a broken or hostile web store answers.
enum TReplyFault {
    rfTrickle,         // one byte every 20 ms: the idle time-out never fires
    rfHugeLength,      // announces 100 MB
    rfHugeChunked,     // no length announced, 5 MiB in chunks
    rfGzip,            // a sound gzip body
    rfTruncatedGzip,   // the gzip body without its last bytes, the length matching what is sent
    rfCorruptGzip,     // "gzip" that is not gzip
    rfGzipBomb,        // a few kilobytes that unpack to 5 MiB
};

// 46 bytes repeated 50 times, 2300 in all: enough for the compressed form to be clearly different
// from the text, and far below the 4 MiB cap.
const QByteArray csGzipText = QByteArray("<result><result_code>0</result_code></result>\n").repeated(50);

// The CRC-32 that the gzip trailer requires, computed bit by bit. It starts with all bits set and
// is inverted at the end; the usual check text "123456789" gives 0xCBF43926.
quint32 Crc32(const QByteArray &Data)
{
    quint32 uCrc = 0xFFFFFFFFu;
    for (const char c : Data) {
        // char may be signed. Without the cast a byte such as 0xA5 would be sign-extended and
        // disturb the upper 24 bits.
        uCrc ^= quint8(c);
        // For each bit, 0 - (uCrc & 1) is all ones when the lowest bit is set and zero otherwise,
        // so the polynomial is applied or masked out without a branch.
        for (int i = 0; i < 8; ++i)
            uCrc = (uCrc >> 1) ^ (0xEDB88320u & (0u - (uCrc & 1u)));
    }
    return ~uCrc;
}

// gzip (RFC 1952) around the raw deflate stream inside qCompress's zlib stream.
QByteArray Gzip(const QByteArray &Data)
{
    const QByteArray Zlib = qCompress(Data).mid(4);           // minus qCompress's length prefix
    const QByteArray Deflate = Zlib.mid(2, Zlib.size() - 6);  // minus zlib header and Adler-32
    // The length is passed explicitly because the header contains zero bytes, and a constructor
    // reading a C string would stop at the first one.
    QByteArray Out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    Out += Deflate;
    // The trailer is the CRC and then the length of the unpacked data, each as four bytes with the
    // lowest first. A length of 2300, or 0x08FC, is written as FC 08 00 00.
    for (const quint32 uWord : {Crc32(Data), quint32(Data.size())})
        for (int i = 0; i < 4; ++i)
            Out += char((uWord >> (8 * i)) & 0xFF);
    return Out;
}

// A plain HTTP server on loopback, run by this thread's event loop (Post() keeps it turning), that
// answers every request with one fault.
class TFaultyServer : public QObject {
public:
    explicit TFaultyServer(TReplyFault eFault) : fFault(eFault)
    {
        QObject::connect(&fServer, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes them all.
            // Nothing in this class closes a connection: after its answer each socket stays open
            // as a child of the server object, and it is up to the client to end the exchange.
            while (QTcpSocket *Socket = fServer.nextPendingConnection()) {
                Socket->setParent(this);
                QObject::connect(Socket, &QTcpSocket::readyRead, Socket, [this, Socket] { ReadRequest(*Socket); });
            }
        });
    }

    // With no port given, the system picks a free one. Url() is therefore useful only after
    // Listen() has succeeded.
    bool Listen() { return fServer.listen(QHostAddress::LocalHost); }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/shop/pay").arg(fServer.serverPort()); }

private:
    // A request may arrive in several pieces, so the bytes are collected for each socket until the
    // headers and the announced body are complete. Answering earlier would test a client that is
    // still sending, which is a different case.
    void ReadRequest(QTcpSocket &Socket)
    {
        QByteArray &Request = fRequests[&Socket];
        Request += Socket.readAll();
        const qsizetype iHeaderEnd = Request.indexOf("\r\n\r\n");
        if (iHeaderEnd < 0)
            return;
        const QByteArray Lower = Request.left(iHeaderEnd).toLower();
        const qsizetype iLength = Lower.indexOf("content-length:");
        // "content-length:" is 15 characters long, so the text between it and the line end is the
        // number: "content-length: 312" gives 312. Without the header the body counts as empty.
        const qint64 iBody = iLength < 0 ? 0 : Lower.mid(iLength + 15, Lower.indexOf("\r\n", iLength) - iLength - 15).trimmed().toLongLong();
        // The 4 is the blank line that ends the headers. The property keeps bytes that arrive
        // later from starting a second answer on the same connection.
        if (Request.size() < iHeaderEnd + 4 + iBody || Socket.property("answered").toBool())
            return;
        Socket.setProperty("answered", true);
        Answer(Socket);
    }

    void Answer(QTcpSocket &Socket)
    {
        switch (fFault) {
        case rfTrickle: {
            Socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n");
            // The timer is a child of the socket and ends with it. At one byte every 20 ms the
            // announced 100000 bytes would take 2000 seconds, with no pause long enough for an
            // idle time-out, so only the limit on the whole request can stop it.
            auto *Ticker = new QTimer(&Socket);
            QObject::connect(Ticker, &QTimer::timeout, &Socket, [&Socket] { Socket.write("x"); });
            Ticker->start(20);
            break;
        }
        case rfHugeLength:
            // Announces 100 x 1024 x 1024 bytes but sends only 64 KiB. The received data alone
            // never reaches the cap, so the refusal has to come from the announced length.
            Socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 104857600\r\n\r\n");
            Socket.write(QByteArray(64 * 1024, 'x'));
            break;
        case rfHugeChunked: {
            Socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n");
            // 80 chunks of 64 KiB make 5 MiB, one more than the cap allows. The size line of each
            // chunk is hexadecimal, here "10000".
            const QByteArray Chunk(64 * 1024, 'x');
            for (int i = 0; i < 80; ++i)
                Socket.write(QByteArray::number(Chunk.size(), 16) + "\r\n" + Chunk + "\r\n");
            // The closing chunk makes the body well formed, which leaves its size as the only
            // ground for refusing it.
            Socket.write("0\r\n\r\n");
            break;
        }
        case rfGzip:
            WriteGzipReply(Socket, Gzip(csGzipText));
            break;
        case rfTruncatedGzip: {
            const QByteArray Body = Gzip(csGzipText);
            // Removes the 8 bytes of the trailer and the last 4 of the deflate stream.
            // WriteGzipReply announces the shortened length, so the HTTP transfer itself is
            // complete and only unpacking can show the loss.
            WriteGzipReply(Socket, Body.left(Body.size() - 12));
            break;
        }
        case rfGzipBomb:
            // A single repeated byte packs to a few kilobytes, so neither the announced nor the
            // received length comes near the cap; the client has to count what it unpacks.
            WriteGzipReply(Socket, Gzip(QByteArray(5 * 1024 * 1024, 'x')));
            break;
        case rfCorruptGzip:
            WriteGzipReply(Socket, QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03") + QByteArray(300, '\xA5'));
            break;
        }
    }

    // Content-Length is taken from the body actually sent, so a damaged body never looks like a
    // broken transfer.
    static void WriteGzipReply(QTcpSocket &Socket, const QByteArray &Body)
    {
        Socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Encoding: gzip\r\nContent-Length: "
                     + QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
    }

    TReplyFault fFault;
    QTcpServer fServer;
    // The request bytes received so far on each socket. The sockets live as long as this object,
    // so a pointer used as key cannot be given to another connection in the meantime.
    QHash<QTcpSocket *, QByteArray> fRequests;
};

// Hostile answers that must not make the client hold more than the 4 MiB cap.
enum THostileAnswer {
    haOneByteChunks,  // a chunked body of fBodyBytes, every chunk one byte long
    haEndlessHeaders, // a status line, then header lines without end
};

// A plain HTTP server on loopback that streams its answer as fast as the client takes it, topping
// up the socket's write buffer as it drains, so the test itself stays small in memory.
class THostileServer : public QObject {
public:
    THostileServer(THostileAnswer eAnswer, qint64 iBodyBytes)
        : fAnswer(eAnswer), fBodyBytes(iBodyBytes)
    {
        QObject::connect(&fServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *Socket = fServer.nextPendingConnection()) {
                Socket->setParent(this);
                QObject::connect(Socket, &QTcpSocket::readyRead, Socket, [this, Socket] {
                    // The request is read and thrown away, and the answer starts with its first
                    // bytes. The property ensures that the status line goes out once, even when
                    // the request comes in several pieces.
                    Socket->readAll();
                    if (!Socket->property("answering").toBool()) {
                        Socket->setProperty("answering", true);
                        // In the case of endless headers only the status line is sent here. No
                        // blank line follows, so for the client the header section never ends.
                        Socket->write(fAnswer == haOneByteChunks ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                                                 : "HTTP/1.1 200 OK\r\n");
                        TopUp(*Socket);
                    }
                });
                // Whenever the socket has passed some bytes on, TopUp() fills it again. The first
                // call above sets this going; without it there would be nothing to write and no
                // signal.
                QObject::connect(Socket, &QTcpSocket::bytesWritten, Socket, [this, Socket] { TopUp(*Socket); });
            }
        });
    }

    bool Listen() { return fServer.listen(QHostAddress::LocalHost); }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/shop/pay").arg(fServer.serverPort()); }

private:
    // Keeps the write buffer filled to about 256 KiB and returns as soon as it is. The pace is
    // thus set by the client's reading, and the server never holds the whole answer.
    void TopUp(QTcpSocket &Socket)
    {
        // Each chunk takes 6 bytes on the wire for 1 byte of body. One block is 98304 bytes
        // carrying 16384, so a 5 MiB body needs 320 blocks and 30 MiB of traffic, which is what
        // makes such chunks costly for a client that queues them.
        static const QByteArray Chunks = QByteArray("1\r\nx\r\n").repeated(16384);
        static const QByteArray HeaderLines = QByteArray("X-Filler: " + QByteArray(100, 'a') + "\r\n").repeated(1024);
        // The state check ends the loop once the client has refused the answer and closed the
        // connection. For endless headers there is no other end, only the pause when the buffer is
        // full.
        while (Socket.state() == QAbstractSocket::ConnectedState && Socket.bytesToWrite() < 256 * 1024) {
            if (fAnswer == haEndlessHeaders) {
                Socket.write(HeaderLines);
                continue;
            }
            qint64 &iSent = fSent[&Socket];
            // The closing chunk is written when the count is exactly fBodyBytes, and the count is
            // then set one higher, so later signals return without writing it again. As the count
            // grows in steps of 16384, fBodyBytes has to be a multiple of that for the equality to
            // be met; 5 MiB and 40 MiB are.
            if (iSent >= fBodyBytes) {
                if (iSent == fBodyBytes)
                    Socket.write("0\r\n\r\n");
                iSent = fBodyBytes + 1;
                return;
            }
            Socket.write(Chunks);
            iSent += 16384;
        }
    }

    THostileAnswer fAnswer;
    qint64 fBodyBytes;
    QTcpServer fServer;
    // Body bytes queued so far for each socket, without the chunk framing. A new socket starts at
    // 0 through operator[].
    QHash<QTcpSocket *, qint64> fSent;
};

} // namespace

// Three store processes are started once and serve all the tests. Since the journal of fStore is
// shared and keeps growing, tests that count requests look only at their own reference number.
class TestHttpCli : public QObject {
    Q_OBJECT

private:
    // Declared before the stores, so it is destroyed after them and the certificate files exist
    // for as long as a store runs.
    TTestCertificates fCertificates;
    TWebStoreProcess fStore;
    TWebStoreProcess fUntrustedStore;
    TWebStoreProcess fWrongHostStore;

    // Only the good store can be addressed by another host name. The unused port is looked up anew
    // on each call, so two calls may give different URLs.
    QString Url(TTarget eTarget, const QString &sHost = QStringLiteral("127.0.0.1")) const
    {
        switch (eTarget) {
        case tgGoodStore: return fStore.BaseUrl(sHost) + "/shop/pay";
        case tgUntrustedStore: return fUntrustedStore.BaseUrl() + "/shop/pay";
        case tgWrongHostStore: return fWrongHostStore.BaseUrl() + "/shop/pay";
        case tgUnusedPort: return QStringLiteral("https://127.0.0.1:%1/shop/pay").arg(UnusedLoopbackPort());
        case tgFtpUrl: return QStringLiteral("ftp://127.0.0.1/shop/pay");
        }
        return {};
    }

    // Sets URL, trust and body in one go. A test that needs another URL or CA file sets it
    // afterwards, as a later call replaces the value. With bTrustTestCA false the client is not
    // told of the test CA and has to reject the good store's certificate.
    void Prepare(THttpCli &Client, TTarget eTarget, const QString &sReference, bool bTrustTestCA = true)
    {
        Client.SetURL(Url(eTarget));
        if (bTrustTestCA)
            Client.SetExtraCACertificatesFile(fCertificates.File("ca.pem"));
        FillRequest(Client, sReference);
    }

    // Reads the store's journal afresh at each call and keeps the lines with exactly this
    // reference, so the size of the result is the number of requests that reached the store.
    QList<QJsonObject> EntriesFor(const QString &sReference) const
    {
        QList<QJsonObject> lstEntries;
        for (const QJsonObject &Entry : fStore.Journal())
            if (Entry.value("referencenumber").toString() == sReference)
                lstEntries.append(Entry);
        return lstEntries;
    }

    // QVERIFY2 returns from this helper only, so after a failure initTestCase goes on to the next
    // store; the failure is still recorded and keeps the tests from running.
    void StartStore(TWebStoreProcess &Store, const QString &sName, const QString &sRules = {})
    {
        QString sError;
        TWebStoreProcess::TOptions Options;
        Options.sCertFile = fCertificates.File(sName + ".pem");
        Options.sKeyFile = fCertificates.File(sName + ".key");
        Options.sRulesJson = sRules;
        QVERIFY2(Store.Start(Options, sError), qPrintable(sError));
    }

private slots:
    void initTestCase()
    {
        QString sError;
        // The certificates have to exist first, since each store is started with its own .pem and
        // .key file.
        QVERIFY2(fCertificates.Make(sError), qPrintable(sError));
        StartStore(fStore, "server", csRules);
        StartStore(fUntrustedStore, "untrusted");
        StartStore(fWrongHostStore, "wronghost");
    }

    void postsRequestAndReceivesReply_data()
    {
        QTest::addColumn<QString>("sHost");
        // The same certificate has to be accepted both for an IP address and for a name.
        QTest::newRow("IP address") << "127.0.0.1";
        QTest::newRow("host name") << "localhost";
    }

    void postsRequestAndReceivesReply()
    {
        QFETCH(QString, sHost);
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        // Pins the default idle time-out, read before anything has changed it.
        QCOMPARE(Client.TransferTimeoutMs(), 30000);
        const QString sReference = QStringLiteral("R-OK-%1").arg(sHost);
        Prepare(Client, tgGoodStore, sReference);
        // Replaces the URL from Prepare(), which always uses 127.0.0.1.
        Client.SetURL(Url(tgGoodStore, sHost));

        QCOMPARE(PostAndCatch(Client), QString());

        QCOMPARE(Client.StatusCode(), 200);
        QCOMPARE(Client.ReasonPhrase(), QStringLiteral("OK"));
        QCOMPARE(Client.RequestReach(), hrAnswered);
        QCOMPARE(Recorder.lstDone, QList<int>{httperrNone});
        QVERIFY(Client.RcvdStream()->data().contains("<result_code>0</result_code>"));
        const QList<QJsonObject> lstJournal = EntriesFor(sReference);
        // QCOMPARE leaves the test on a mismatch, so first() below is never called on an empty
        // list.
        QCOMPARE(lstJournal.size(), 1);
        const QJsonObject Entry = lstJournal.first();
        QCOMPARE(HeaderOf(Entry, "Content-Type"), QStringLiteral("text/xml"));
        QCOMPARE(HeaderOf(Entry, "User-Agent"), QStringLiteral("Trevalise VYNLib 2.1.1654"));
        // The store checked the signature itself, which shows that the signed bytes and the
        // received ones agree.
        QCOMPARE(Entry.value("digest").toString(), QStringLiteral("ok"));
        // The body arrived byte for byte: non-ASCII text and markup characters survive.
        QCOMPARE(Entry.value("parameters").toArray().at(1).toObject().value("value").toString(),
                 QStringLiteral("Crème brûlée € & <cream>"));
    }

    void transferFailureGives404AndReadableText_data()
    {
        QTest::addColumn<int>("eTarget");
        QTest::addColumn<QString>("sReference");
        QTest::addColumn<bool>("bTrustTestCA");
        QTest::addColumn<int>("iTimeoutMs");
        QTest::addColumn<int>("iExpectedCode");
        QTest::addColumn<QString>("sExpectedText");

        // The text stops at the colon because the port after it differs from run to run; the test
        // only looks for the expected text within the raised one.
        QTest::newRow("refused port") << int(tgUnusedPort) << "R-OK" << true << 30000
                                      << int(httperrConnectionRefused) << "Connection refused by 127.0.0.1:";
        QTest::newRow("self-signed certificate")
            << int(tgUntrustedStore) << "R-OK" << true << 30000 << int(httperrCertificate)
            << "The web store's certificate is not trusted: ";
        QTest::newRow("test CA not trusted") << int(tgGoodStore) << "R-OK" << false << 30000 << int(httperrCertificate)
                                             << "The web store's certificate is not trusted: ";
        // The test CA is trusted here and the expected code is that of the name check, so this row
        // keeps a wrong name apart from an untrusted issuer.
        QTest::newRow("certificate for another host")
            << int(tgWrongHostStore) << "R-OK" << true << 30000 << int(httperrHostNameMismatch)
            << "The web store's certificate was issued for another host name than 127.0.0.1";
        // The silent store takes the request and never answers. Together with the next row this
        // fixes the wording: 500 is given in milliseconds, 1000 as "1 second".
        QTest::newRow("idle time-out") << int(tgGoodStore) << "R-SILENT" << true << 500 << int(httperrTimeout)
                                       << "No answer from the web store within 500 ms";
        QTest::newRow("idle time-out in whole seconds") << int(tgGoodStore) << "R-SILENT" << true << 1000
                                                        << int(httperrTimeout) << "No answer from the web store within 1 second";
        QTest::newRow("connection dropped") << int(tgGoodStore) << "R-DROP" << true << 30000
                                            << int(httperrConnectionClosed) << "the connection closed before the web store answered";
        QTest::newRow("not an http URL") << int(tgFtpUrl) << "R-OK" << true << 30000 << int(httperrInvalidUrl)
                                         << "not a valid http or https URL";
    }

    void transferFailureGives404AndReadableText()
    {
        QFETCH(int, eTarget);
        QFETCH(QString, sReference);
        QFETCH(bool, bTrustTestCA);
        QFETCH(int, iTimeoutMs);
        QFETCH(int, iExpectedCode);
        QFETCH(QString, sExpectedText);
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        Prepare(Client, TTarget(eTarget), sReference, bTrustTestCA);
        Client.SetTransferTimeoutMs(iTimeoutMs);

        const QString sRaised = PostAndCatch(Client);

        QVERIFY2(sRaised.contains(sExpectedText), qPrintable(sRaised));
        QCOMPARE(Client.ReasonPhrase(), sRaised);
        // No HTTP answer came in, so this 404 was set by the client. A real 404 from the store is
        // told apart by LastErrorCode(), which is httperrNone in that case.
        QCOMPARE(Client.StatusCode(), 404);
        QCOMPARE(Client.LastErrorCode(), iExpectedCode);
        QCOMPARE(Recorder.lstDone, QList<int>{iExpectedCode});
        QVERIFY(Client.RcvdStream()->data().isEmpty());
        // Only a request that was written and then went unanswered may have reached the store.
        const bool bWritten = iExpectedCode == httperrTimeout || iExpectedCode == httperrConnectionClosed;
        // The other rows fail while connecting, during the TLS handshake or on the URL, before any
        // part of the request is written. A caller may repeat those without the risk of charging
        // twice.
        QCOMPARE(Client.RequestReach(), bWritten ? hrMaybeReceived : hrNotSent);
    }

    void droppedConnectionReachesTheStoreOnce_data()
    {
        QTest::addColumn<QString>("sReference");
        QTest::newRow("dropped every time") << "R-DROP-EVERY";
        // Only the first request is dropped. A client that quietly tried again would succeed, and
        // the test would see an empty text in place of the error.
        QTest::newRow("dropped once, a second request would be accepted") << "R-DROP-FIRST";
    }

    // A capture whose connection closes before the answer must not be written again: the store may
    // already have taken the money.
    void droppedConnectionReachesTheStoreOnce()
    {
        QFETCH(QString, sReference);
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        Prepare(Client, tgGoodStore, sReference);

        QCOMPARE(PostAndCatch(Client), QStringLiteral("the connection closed before the web store answered"));

        QCOMPARE(Recorder.lstDone, QList<int>{httperrConnectionClosed});
        QCOMPARE(Client.RequestReach(), hrMaybeReceived);
        QTest::qWait(300); // a late second request would show in the journal by now
        // The store also records requests that it drops, so a repeated one would give a second
        // line.
        QCOMPARE(EntriesFor(sReference).size(), 1);
    }

    void hostileReplyStaysWithinMemory_data()
    {
        QTest::addColumn<int>("eAnswer");
        QTest::addColumn<qint64>("iBodyBytes");
        // With two body sizes under one memory limit, a client whose memory grows with the answer
        // fails at the latest on the larger one.
        QTest::newRow("5 MiB in 1-byte chunks") << int(haOneByteChunks) << qint64(5) * 1024 * 1024;
        QTest::newRow("40 MiB in 1-byte chunks") << int(haOneByteChunks) << qint64(40) * 1024 * 1024;
        QTest::newRow("endless header lines") << int(haEndlessHeaders) << qint64(0);
    }

    // The client runs in a child process so that the peak memory read is the client's alone.
    void hostileReplyStaysWithinMemory()
    {
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer's shadow memory and quarantine add about 110 MB to any process; a client
        // that queues what it receives still ends far above this (600 MB for 5 MiB unbounded).
        constexpr qint64 kPeakLimitKiB = 220 * 1024;
#else
        constexpr qint64 kPeakLimitKiB = 100 * 1024;
#endif
        QFETCH(int, eAnswer);
        QFETCH(qint64, iBodyBytes);
        THostileServer Server(THostileAnswer(eAnswer), iBodyBytes);
        QVERIFY(Server.Listen());
        QProcess Child;
        // The child's own limit of 20 seconds for the request lies below the 60 seconds waited for
        // it, so a stuck request ends inside the child and is still reported.
        Child.start(QStringLiteral(HTTPCLI_CHILD_PATH), {Server.Url(), QStringLiteral("20000")});
        QVERIFY2(Child.waitForStarted(), qPrintable(Child.errorString()));
        // the server lives on this thread: keep its events turning while the child runs
        QTRY_VERIFY_WITH_TIMEOUT(Child.state() == QProcess::NotRunning, 60000);
        // The child returns 0 even when Post() raised; what went wrong is in the lines it printed.
        QCOMPARE(Child.exitCode(), 0);

        QHash<QByteArray, QByteArray> Report;
        for (const QByteArray &Line : Child.readAllStandardOutput().split('\n')) {
            // Splits at the first blank only, so "text The web store's answer..." keeps its whole
            // message under the key "text". The empty piece after the last line break has no blank
            // and is skipped.
            const qsizetype iBlank = Line.indexOf(' ');
            if (iBlank > 0)
                Report.insert(Line.left(iBlank), Line.mid(iBlank + 1));
        }
        QCOMPARE(Report.value("code").toInt(), int(httperrReplyTooLarge));
        QCOMPARE(Report.value("text"), QByteArray("The web store's answer is larger than 4 MiB and was refused"));
        const qint64 iPeakKiB = Report.value("peak").toLongLong();
        qInfo("peak memory of the client process: %lld KiB", iPeakKiB);
        // The lower bound rejects the -1 the child prints when it cannot read its peak, as well as
        // the 0 that a missing line gives; both would otherwise pass as very small.
        QVERIFY2(iPeakKiB > 0 && iPeakKiB < kPeakLimitKiB, Report.value("peak").constData());
    }

    void brokenOrHugeRepliesFail_data()
    {
        QTest::addColumn<int>("eFault");
        QTest::addColumn<int>("iExpectedCode");
        QTest::addColumn<QString>("sExpectedText");

        // The 700 ms in this text is the request time-out that brokenOrHugeRepliesFail sets.
        QTest::newRow("trickling server") << int(rfTrickle) << int(httperrTimeout)
                                          << "The web store did not complete its answer within 700 ms";
        QTest::newRow("announced length over 4 MiB") << int(rfHugeLength) << int(httperrReplyTooLarge)
                                                     << "The web store's answer is larger than 4 MiB and was refused";
        QTest::newRow("running total over 4 MiB") << int(rfHugeChunked) << int(httperrReplyTooLarge)
                                                  << "The web store's answer is larger than 4 MiB and was refused";
        QTest::newRow("gzip unpacking to over 4 MiB") << int(rfGzipBomb) << int(httperrReplyTooLarge)
                                                      << "The web store's answer is larger than 4 MiB and was refused";
        // The message goes on with the server's port, which changes with each run, so only its
        // beginning is compared.
        QTest::newRow("truncated gzip") << int(rfTruncatedGzip) << int(httperrOther)
                                        << "The compressed answer of the web store at 127.0.0.1:";
        QTest::newRow("corrupt gzip") << int(rfCorruptGzip) << int(httperrOther)
                                      << "The compressed answer of the web store at 127.0.0.1:";
    }

    void brokenOrHugeRepliesFail()
    {
        QFETCH(int, eFault);
        QFETCH(int, iExpectedCode);
        QFETCH(QString, sExpectedText);
        TFaultyServer Server{TReplyFault(eFault)};
        QVERIFY(Server.Listen());
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        QCOMPARE(Client.RequestTimeoutMs(), 60000);
        FillRequest(Client, "R-FAULT");
        Client.SetURL(Server.Url());
        // Limits the whole request, not just the silence between two bytes. The oversized answers
        // have to be refused within the same 700 ms, or their rows would report a time-out.
        Client.SetRequestTimeoutMs(700);

        QElapsedTimer Timer;
        Timer.start();
        const QString sRaised = PostAndCatch(Client);

        QVERIFY2(sRaised.startsWith(sExpectedText), qPrintable(sRaised));
        // Generous for a slow machine, yet far below the 2000 seconds that a client waiting for
        // the full trickle would need.
        QVERIFY2(Timer.elapsed() < 10000, qPrintable(QString::number(Timer.elapsed())));
        QCOMPARE(Client.ReasonPhrase(), sRaised);
        QCOMPARE(Client.StatusCode(), 404);
        QCOMPARE(Recorder.lstDone, QList<int>{iExpectedCode});
        // Parts that had already come in must not be left where a caller could read them as an
        // answer.
        QVERIFY(Client.RcvdStream()->data().isEmpty());
    }

    // The counterpart to the damaged gzip bodies: it shows that those are refused for their damage
    // and not because gzip is unsupported.
    void soundGzipReplyArrivesDecoded()
    {
        TFaultyServer Server{rfGzip};
        QVERIFY(Server.Listen());
        THttpCli Client;
        FillRequest(Client, "R-GZIP");
        Client.SetURL(Server.Url());

        QCOMPARE(PostAndCatch(Client), QString());
        QCOMPARE(Client.StatusCode(), 200);
        QCOMPARE(Client.RcvdStream()->data(), csGzipText);
    }

    // Uses one client for a failed and then a good request. URL, CA file and the 300 ms time-out
    // stay as they were; only the body is filled anew, while status and error code of the first
    // attempt must be gone.
    void nextRequestAfterFailureStartsClean()
    {
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        Prepare(Client, tgGoodStore, "R-SILENT");
        Client.SetTransferTimeoutMs(300);
        QVERIFY(!PostAndCatch(Client).isEmpty());

        FillRequest(Client, "R-OK");
        QCOMPARE(PostAndCatch(Client), QString());
        QCOMPARE(Client.StatusCode(), 200);
        QCOMPARE(Client.LastErrorCode(), int(httperrNone));
        // The extra parentheses are needed because the preprocessor would otherwise split the
        // macro's arguments at the comma inside the braces.
        QCOMPARE(Recorder.lstDone, (QList<int>{httperrTimeout, httperrNone}));
    }

    // An empty third column means that Post() returns normally. 302 and 401 come back this way for
    // the caller to judge by StatusCode(), while 400, 404 and 500 raise.
    void replyStatus_data()
    {
        QTest::addColumn<QString>("sReference");
        QTest::addColumn<int>("iStatus");
        QTest::addColumn<QString>("sRaised");

        QTest::newRow("500 raises") << "R-500" << 500 << "HTTP Error 500: Internal Server Error";
        QTest::newRow("400 raises") << "R-400" << 400 << "HTTP Error 400: Bad Request";
        QTest::newRow("404 from the store raises") << "R-404" << 404 << "HTTP Error 404: Not Found";
        QTest::newRow("302 is returned, not followed") << "R-302" << 302 << "";
        QTest::newRow("401 is returned") << "R-401" << 401 << "";
    }

    void replyStatus()
    {
        QFETCH(QString, sReference);
        QFETCH(int, iStatus);
        QFETCH(QString, sRaised);
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        Prepare(Client, tgGoodStore, sReference);

        QCOMPARE(PostAndCatch(Client), sRaised);

        QCOMPARE(Client.StatusCode(), iStatus);
        // The transfer itself worked, so there is no transfer error even where the status made
        // Post() raise.
        QCOMPARE(Client.LastErrorCode(), int(httperrNone));
        // The event ran (transfer complete) before Post() raised.
        QCOMPARE(Recorder.lstDone, QList<int>{httperrNone});
        QCOMPARE(EntriesFor(sReference).size(), 1);  // one exchange: a redirect is not followed
        if (iStatus == 302)
            QCOMPARE(Client.RcvdStream()->data(), QByteArray("moved"));
    }

    // The store holds its answer back for 400 ms, during which a 25 ms timer could fire about 16
    // times. Five ticks are enough to prove that the event loop kept running, with room left for a
    // slow machine.
    void callerThreadKeepsRunningDuringRequest()
    {
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        Prepare(Client, tgGoodStore, "R-SLOW");
        int iTicks = 0;
        QString sNestedError;
        QTimer Ticker;
        Ticker.setInterval(25);
        QObject::connect(&Ticker, &QTimer::timeout, [&] {
            ++iTicks;
            // Calls Post() a second time from inside the first one, and just once. Busy() guards
            // against starting a real second request in case the first is already over; the text
            // then stays empty and the comparison below fails.
            if (iTicks == 2 && Client.Busy())
                sNestedError = PostAndCatch(Client);
        });
        Ticker.start();

        QCOMPARE(PostAndCatch(Client), QString());

        Ticker.stop();
        QVERIFY2(iTicks >= 5, qPrintable(QString::number(iTicks)));
        QCOMPARE(sNestedError, QStringLiteral("A request to the web store is already running"));
        // The refused inner call must not disturb the outer request, which still gets its answer
        // and reports exactly one event.
        QCOMPARE(Client.StatusCode(), 200);
        QCOMPARE(Recorder.lstDone, QList<int>{httperrNone});
    }

    void abortEndsTheWait()
    {
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        Prepare(Client, tgGoodStore, "R-SILENT");
        // Fires inside the event loop that Post() keeps running. With the client as context object
        // the call is dropped if the client no longer exists.
        QTimer::singleShot(100, &Client, [&Client] { Client.Abort(); });

        QCOMPARE(PostAndCatch(Client), QStringLiteral("The request to the web store was cancelled"));
        QCOMPARE(Recorder.lstDone, QList<int>{httperrAborted});
        QVERIFY(!Client.Busy());
    }

    void destroyingTheClientDuringRequestEndsPost()
    {
        // Created with new because the timer below deletes it while Post() is still waiting; the
        // test itself must not delete it again.
        auto *Client = new THttpCli;
        // A local variable, so it can still be read after the client and its handler are gone.
        bool bDoneRan = false;
        Client->OnRequestDone = [&bDoneRan](int) { bDoneRan = true; };
        Prepare(*Client, tgGoodStore, "R-SILENT");
        // The silent store ensures that the request is still running after 100 ms, so the deletion
        // happens in the middle of Post().
        QTimer::singleShot(100, [Client] { delete Client; });

        // The object is gone when Post() comes back: it must raise without touching it.
        QCOMPARE(PostAndCatch(*Client), QStringLiteral("The request to the web store was cancelled"));
        QVERIFY(!bDoneRan);
    }

    void unusableCAFileStopsBeforeSending_data()
    {
        QTest::addColumn<QByteArray>("Content");  // empty: the file does not exist
        QTest::addColumn<QString>("sExpectedText");
        QTest::newRow("missing file") << QByteArray() << "cannot be read";
        QTest::newRow("no certificate in it") << QByteArray("just some text\n") << "holds no PEM certificate";
    }

    void unusableCAFileStopsBeforeSending()
    {
        QFETCH(QByteArray, Content);
        QFETCH(QString, sExpectedText);
        QTemporaryDir Dir;
        const QString sPath = Dir.filePath("extra-ca.pem");
        if (!Content.isEmpty()) {
            QFile fPem(sPath);
            // The file object ends with this block, which flushes and closes it before the client
            // reads the path.
            QVERIFY(fPem.open(QIODevice::WriteOnly));
            fPem.write(Content);
        }
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        // A reference of its own: a late line of an earlier test must not count here.
        const QString sReference = QStringLiteral("R-CA-%1").arg(QTest::currentDataTag());
        Prepare(Client, tgGoodStore, sReference);
        // Takes the place of the good CA file that Prepare() has set.
        Client.SetExtraCACertificatesFile(sPath);

        const QString sRaised = PostAndCatch(Client);

        QVERIFY2(sRaised.contains(sExpectedText) && sRaised.contains(sPath), qPrintable(sRaised));
        // No event and a status of 0, unlike the 404 of a failed transfer: the problem is found
        // before a request exists.
        QVERIFY(Recorder.lstDone.isEmpty());
        QCOMPARE(Client.StatusCode(), 0);
        // Gives a request that was sent after all the time to show up in the journal.
        QTest::qWait(200);
        QVERIFY(EntriesFor(sReference).isEmpty());
    }
};

// Runs on a QCoreApplication, which supplies the event loop that the sockets and timers here need,
// without a display.
QTEST_GUILESS_MAIN(TestHttpCli)
#include "tst_httpcli.moc"

// THttpCli against the real test web store over HTTPS on loopback.
#include "common/errors.h"
#include "platform/net/httpcli.h"
#include "webstore_fixture.h"

#include <QJsonArray>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace {

const QString csRules = QStringLiteral(R"([
  {"referencenumber": "R-500", "status": 500, "reason": "Internal Server Error"},
  {"referencenumber": "R-404", "status": 404, "reason": "Not Found"},
  {"referencenumber": "R-302", "status": 302, "reason": "Found", "body": "moved"},
  {"referencenumber": "R-401", "status": 401, "reason": "Unauthorized"},
  {"referencenumber": "R-SLOW", "delay_ms": 400},
  {"referencenumber": "R-SILENT", "silence": true},
  {"referencenumber": "R-DROP", "drop": true}
])");

enum TTarget { tgGoodStore, tgUntrustedStore, tgWrongHostStore, tgUnusedPort, tgFtpUrl };

// Records what a client reports, so a test can tell how often and with what the event ran.
struct TRecordingClient {
    THttpCli Client;
    QList<int> lstDone;

    TRecordingClient()
    {
        Client.OnRequestDone = [this](int iErrCode) { lstDone.append(iErrCode); };
    }
};

// Runs Post() and returns the text of the exception it raised (empty when none).
QString PostAndCatch(THttpCli &Client)
{
    try {
        Client.Post();
    } catch (const Exception &Error) {
        return Error.Message().isEmpty() ? QStringLiteral("<empty exception text>") : Error.Message();
    }
    return {};
}

void FillRequest(THttpCli &Client, const QString &sReference, const QString &sSalt = QStringLiteral("TestSalt12345"))
{
    QBuffer *Stream = Client.SendStream();
    Stream->buffer().clear();
    Stream->seek(0);
    Stream->write(SignedRequestBody({{"requesttype", "capture"},
                                     {"comment", QStringLiteral("Crème brûlée € & <cream>")},
                                     {"ordertotal", "12.5"},
                                     {"referencenumber", sReference}},
                                    sSalt));
}

QString HeaderOf(const QJsonObject &Entry, const QString &sName)
{
    for (const QJsonValue &Header : Entry.value("headers").toArray())
        if (Header.toObject().value("name").toString().compare(sName, Qt::CaseInsensitive) == 0)
            return Header.toObject().value("value").toString();
    return {};
}

} // namespace

class TestHttpCli : public QObject {
    Q_OBJECT

private:
    TTestCertificates fCertificates;
    TWebStoreProcess fStore;
    TWebStoreProcess fUntrustedStore;
    TWebStoreProcess fWrongHostStore;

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

    void Prepare(THttpCli &Client, TTarget eTarget, const QString &sReference, bool bTrustTestCA = true)
    {
        Client.SetURL(Url(eTarget));
        if (bTrustTestCA)
            Client.SetExtraCACertificatesFile(fCertificates.File("ca.pem"));
        FillRequest(Client, sReference);
    }

    QList<QJsonObject> EntriesFor(const QString &sReference) const
    {
        QList<QJsonObject> lstEntries;
        for (const QJsonObject &Entry : fStore.Journal())
            if (Entry.value("referencenumber").toString() == sReference)
                lstEntries.append(Entry);
        return lstEntries;
    }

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
        QVERIFY2(fCertificates.Make(sError), qPrintable(sError));
        StartStore(fStore, "server", csRules);
        StartStore(fUntrustedStore, "untrusted");
        StartStore(fWrongHostStore, "wronghost");
    }

    void postsRequestAndReceivesReply_data()
    {
        QTest::addColumn<QString>("sHost");
        QTest::newRow("IP address") << "127.0.0.1";
        QTest::newRow("host name") << "localhost";
    }

    void postsRequestAndReceivesReply()
    {
        QFETCH(QString, sHost);
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        QCOMPARE(Client.TransferTimeoutMs(), 30000);
        const QString sReference = QStringLiteral("R-OK-%1").arg(sHost);
        Prepare(Client, tgGoodStore, sReference);
        Client.SetURL(Url(tgGoodStore, sHost));

        QCOMPARE(PostAndCatch(Client), QString());

        QCOMPARE(Client.StatusCode(), 200);
        QCOMPARE(Client.ReasonPhrase(), QStringLiteral("OK"));
        QCOMPARE(Recorder.lstDone, QList<int>{httperrNone});
        QVERIFY(Client.RcvdStream()->data().contains("<result_code>0</result_code>"));
        const QList<QJsonObject> lstJournal = EntriesFor(sReference);
        QCOMPARE(lstJournal.size(), 1);
        const QJsonObject Entry = lstJournal.first();
        QCOMPARE(HeaderOf(Entry, "Content-Type"), QStringLiteral("text/xml"));
        QCOMPARE(HeaderOf(Entry, "User-Agent"), QStringLiteral("Trevalise VYNLib 2.1.1654"));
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

        QTest::newRow("refused port") << int(tgUnusedPort) << "R-OK" << true << 30000
                                      << int(httperrConnectionRefused) << "Connection refused by 127.0.0.1:";
        QTest::newRow("self-signed certificate")
            << int(tgUntrustedStore) << "R-OK" << true << 30000 << int(httperrCertificate)
            << "The web store's certificate is not trusted: ";
        QTest::newRow("test CA not trusted") << int(tgGoodStore) << "R-OK" << false << 30000 << int(httperrCertificate)
                                             << "The web store's certificate is not trusted: ";
        QTest::newRow("certificate for another host")
            << int(tgWrongHostStore) << "R-OK" << true << 30000 << int(httperrHostNameMismatch)
            << "The web store's certificate was issued for another host name than 127.0.0.1";
        QTest::newRow("idle time-out") << int(tgGoodStore) << "R-SILENT" << true << 500 << int(httperrTimeout)
                                       << "No answer from the web store within 500 ms";
        QTest::newRow("idle time-out in whole seconds") << int(tgGoodStore) << "R-SILENT" << true << 1000
                                                        << int(httperrTimeout) << "No answer from the web store within 1 second";
        QTest::newRow("connection dropped") << int(tgGoodStore) << "R-DROP" << true << 30000
                                            << int(httperrConnectionClosed) << "closed the connection without answering";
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
        QCOMPARE(Client.StatusCode(), 404);
        QCOMPARE(Client.LastErrorCode(), iExpectedCode);
        QCOMPARE(Recorder.lstDone, QList<int>{iExpectedCode});
        QVERIFY(Client.RcvdStream()->data().isEmpty());
    }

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
        QCOMPARE(Recorder.lstDone, (QList<int>{httperrTimeout, httperrNone}));
    }

    void replyStatus_data()
    {
        QTest::addColumn<QString>("sReference");
        QTest::addColumn<int>("iStatus");
        QTest::addColumn<QString>("sRaised");

        QTest::newRow("500 raises") << "R-500" << 500 << "HTTP Error 500: Internal Server Error";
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
        QCOMPARE(Client.LastErrorCode(), int(httperrNone));
        // The event ran (transfer complete) before Post() raised.
        QCOMPARE(Recorder.lstDone, QList<int>{httperrNone});
        QCOMPARE(EntriesFor(sReference).size(), 1);  // one exchange: a redirect is not followed
        if (iStatus == 302)
            QCOMPARE(Client.RcvdStream()->data(), QByteArray("moved"));
    }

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
            if (iTicks == 2 && Client.Busy())
                sNestedError = PostAndCatch(Client);
        });
        Ticker.start();

        QCOMPARE(PostAndCatch(Client), QString());

        Ticker.stop();
        QVERIFY2(iTicks >= 5, qPrintable(QString::number(iTicks)));
        QCOMPARE(sNestedError, QStringLiteral("A request to the web store is already running"));
        QCOMPARE(Client.StatusCode(), 200);
        QCOMPARE(Recorder.lstDone, QList<int>{httperrNone});
    }

    void abortEndsTheWait()
    {
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        Prepare(Client, tgGoodStore, "R-SILENT");
        QTimer::singleShot(100, &Client, [&Client] { Client.Abort(); });

        QCOMPARE(PostAndCatch(Client), QStringLiteral("The request to the web store was cancelled"));
        QCOMPARE(Recorder.lstDone, QList<int>{httperrAborted});
        QVERIFY(!Client.Busy());
    }

    void destroyingTheClientDuringRequestEndsPost()
    {
        auto *Client = new THttpCli;
        bool bDoneRan = false;
        Client->OnRequestDone = [&bDoneRan](int) { bDoneRan = true; };
        Prepare(*Client, tgGoodStore, "R-SILENT");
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
            QVERIFY(fPem.open(QIODevice::WriteOnly));
            fPem.write(Content);
        }
        TRecordingClient Recorder;
        THttpCli &Client = Recorder.Client;
        // A reference of its own: a late line of an earlier test must not count here.
        const QString sReference = QStringLiteral("R-CA-%1").arg(QTest::currentDataTag());
        Prepare(Client, tgGoodStore, sReference);
        Client.SetExtraCACertificatesFile(sPath);

        const QString sRaised = PostAndCatch(Client);

        QVERIFY2(sRaised.contains(sExpectedText) && sRaised.contains(sPath), qPrintable(sRaised));
        QVERIFY(Recorder.lstDone.isEmpty());
        QCOMPARE(Client.StatusCode(), 0);
        QTest::qWait(200);
        QVERIFY(EntriesFor(sReference).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHttpCli)
#include "tst_httpcli.moc"

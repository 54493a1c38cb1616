// Per-request cost of the settlement client on loopback, next to the bare TLS round trip of the same
// test web store. Prints figures, asserts nothing.
//
//   bench_net [REQUESTS]     (default 300, after 30 warm-up requests per method)
//
// Methods, each over one kept-alive TLS connection:
//   bare       raw QSslSocket: write a ready-made HTTP request, read the reply up to Content-Length
//   THttpCli   the HTTPS client posting the same ready-made body
//   settlement TQelTaxSettlement::SendRequest: request list -> signed XML -> post -> reply list
#include "platform/net/httpcli.h"
#include "tests/support/hive.h"
#include "tests/support/webstore_process.h"

#include "common/hashedstringlist.h"
#include "plugin/webclient/QelTaxSettlement.h"
#include "plugin/webclient/unit_XMLUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <time.h>

namespace {

// One salt goes to the store's options, the ready-made signed body and the settings hive, so keep
// it a single constant.
const QString csSalt = QStringLiteral("Bench+Salt-13");
const QString csStoreDomain = QStringLiteral("localtest");
const QString csPath = QStringLiteral("/shop.localtest/store/go/tax-settle/");
constexpr int ciWarmUp = 30;

// Wall and CPU figures are taken from separate sorted lists, so the two medians need not come from
// the same request.
struct TFigures {
    double dMedianMs = 0;
    double dP90Ms = 0;
    double dCpuMedianMs = 0;  // CPU time of this process (all its threads) per request
};

// MeasureInTurns appends one value to both lists per timed request, so equal indexes belong to the
// same request. Warm-up requests leave no sample.
struct TMethod {
    const char *sName;
    std::function<void()> Request;
    QList<double> lstWallMs;
    QList<double> lstCpuMs;
};

// The clock covers the whole process, so a difference of two readings includes work done on
// library threads but not work done in another process.
double CpuMs()
{
    timespec Now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
    return double(Now.tv_sec) * 1e3 + double(Now.tv_nsec) / 1e6;
}

// Takes the list by value, so sorting leaves the caller's samples in order. The list must not be
// empty and iPercent must stay below 100. With 300 samples, 50 picks index 150 and 90 picks index
// 270.
double Percentile(QList<double> lstValues, int iPercent)
{
    std::sort(lstValues.begin(), lstValues.end());
    return lstValues.at(lstValues.size() * iPercent / 100);
}

// The methods take turns request by request, so a change of machine load hits all of them alike.
void MeasureInTurns(int iCount, QList<TMethod> &lstMethods)
{
    // Here the methods run one after the other, not in turns: nothing is timed yet, and connection
    // set-up and first-use costs are paid before the first sample.
    for (TMethod &Method : lstMethods)
        for (int i = 0; i < ciWarmUp; ++i)
            Method.Request();
    QElapsedTimer Clock;
    for (int i = 0; i < iCount; ++i)
        for (TMethod &Method : lstMethods) {
            // CPU time is read before the wall clock starts and again after the wall sample is
            // taken, so reading the CPU clock does not add to the wall figure.
            const double dCpuStart = CpuMs();
            Clock.start();
            Method.Request();
            Method.lstWallMs.append(double(Clock.nsecsElapsed()) / 1e6);
            Method.lstCpuMs.append(CpuMs() - dCpuStart);
        }
}

TFigures FiguresOf(const TMethod &Method)
{
    return {Percentile(Method.lstWallMs, 50), Percentile(Method.lstWallMs, 90), Percentile(Method.lstCpuMs, 50)};
}

QString OrderXml()
{
    QString sXml = QStringLiteral("<Order domain=\"shop.localtest\"><Total><Line type=\"SHIPPING\">4.95</Line></Total>");
    for (int i = 1; i <= 5; ++i)
        sXml += QStringLiteral("<Item><Id>%1</Id><Code>SKU-%1</Code><Quantity>2</Quantity><Unit-Price>9.99</Unit-Price>"
                               "<Taxable>YES</Taxable><Description>Item number %1</Description></Item>")
                    .arg(i);
    return sXml + QStringLiteral("</Order>");
}

// Both the ready-made body and the settlement client's request list come from here, so the methods
// carry the same order. The order is Base64 of its Latin-1 bytes, which loses nothing because
// OrderXml is ASCII.
QList<QPair<QString, QString>> LookupParameters(const QString &sUrl)
{
    return {{"requesttype", "lookup"},
            {"apiurl", sUrl},
            {"orderxml", QString::fromLatin1(OrderXml().toLatin1().toBase64())},
            {"referencenumber", "BENCH-1"}};
}

// Minimal keep-alive client: no HTTP library at all, the floor any client can reach.
class TBareClient {
public:
    // Connects and completes the TLS handshake once, before any measuring, so RoundTrip times the
    // exchange alone. Call Ready() before the first RoundTrip().
    TBareClient(quint16 iPort, const QString &sCaFile, const QByteArray &Body)
    {
        QSslConfiguration Configuration = QSslConfiguration::defaultConfiguration();
        // This replaces the default CA list instead of adding to it, so the connection trusts just
        // the certificates in sCaFile.
        Configuration.setCaCertificates(QSslCertificate::fromPath(sCaFile));
        fSocket.setSslConfiguration(Configuration);
        fSocket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), iPort);
        fReady = fSocket.waitForEncrypted(10000);
        // Built once, so no formatting is timed. HTTP/1.1 keeps the connection open by default,
        // which is why no Connection header is sent.
        fRequest = "POST " + csPath.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(iPort) +
                   "\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(Body.size()) + "\r\n\r\n" + Body;
    }

    bool Ready() const { return fReady; }

    // Uses the blocking socket calls, so no event loop is needed. It must read the reply to its
    // last byte, or the rest would be taken for the start of the next one.
    void RoundTrip()
    {
        fSocket.write(fRequest);
        QByteArray Reply;
        // -1 means the reply's head is not complete yet; after that it holds the full reply size,
        // head included.
        qsizetype iExpected = -1;
        while (iExpected < 0 || Reply.size() < iExpected) {
            if (!fSocket.waitForReadyRead(10000))
                return;
            Reply += fSocket.readAll();
            const qsizetype iHeadEnd = Reply.indexOf("\r\n\r\n");
            if (iExpected < 0 && iHeadEnd >= 0) {
                const qsizetype iAt = Reply.indexOf("Content-Length: ");
                // 16 is the length of "Content-Length: " and 4 that of the blank line ending the
                // head. With the head ending at offset 80 and a length of 200, the loop reads
                // until 284 bytes are in. The search is case-sensitive, so it relies on the store
                // spelling the header this way.
                iExpected = iHeadEnd + 4 + Reply.mid(iAt + 16, Reply.indexOf("\r\n", iAt) - iAt - 16).toLongLong();
            }
        }
    }

private:
    QSslSocket fSocket;
    QByteArray fRequest;
    bool fReady = false;
};

// The "added" columns are differences from the bare medians, so the bare row itself shows +0.000.
void Print(const TMethod &Method, const TFigures &Bare)
{
    const TFigures Figures = FiguresOf(Method);
    std::printf("%-11s %9.3f %9.3f %+11.3f %9.3f %+11.3f\n", Method.sName, Figures.dMedianMs, Figures.dP90Ms,
                Figures.dMedianMs - Bare.dMedianMs, Figures.dCpuMedianMs, Figures.dCpuMedianMs - Bare.dCpuMedianMs);
}

bool WriteSettings(const QString &sDir, const QString &sCaFile, const QString &sSecureBaseUrl)
{
    return WriteMachineHive(sDir + QStringLiteral("/machine.reg"),
                            {{QStringLiteral("StoreDomain"), csStoreDomain},
                             {QStringLiteral("DigestSalt"), csSalt},
                             {QStringLiteral("ExtraCACertificates"), sCaFile},
                             {QStringLiteral("SecureBaseURL"), sSecureBaseUrl}});
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication App(argc, argv);
    // Text that is not a number converts to 0 and is raised to 10, so the percentiles have samples
    // to pick from.
    const int iCount = argc > 1 ? std::max(10, QByteArray(argv[1]).toInt()) : 300;

    QTemporaryDir SettingsDir;
    TTestCertificates Certificates;
    QString sError;
    if (!SettingsDir.isValid() || !Certificates.Make(sError)) {
        std::fprintf(stderr, "bench_net: %s\n", qPrintable(sError));
        return 1;
    }
    TWebStoreProcess Store;
    TWebStoreProcess::TOptions Options;
    Options.sCertFile = Certificates.File("server.pem");
    Options.sKeyFile = Certificates.File("server.key");
    Options.sSalt = csSalt;
    if (!Store.Start(Options, sError)) {
        std::fprintf(stderr, "bench_net: %s\n", qPrintable(sError));
        return 1;
    }
    const QString sUrl = Store.BaseUrl() + csPath;
    const QByteArray Body = SignedRequestBody(LookupParameters(sUrl), csSalt);

    TBareClient Bare(Store.Port(), Certificates.File("ca.pem"), Body);
    if (!Bare.Ready()) {
        std::fprintf(stderr, "bench_net: the bare TLS connection failed\n");
        return 1;
    }
    QList<TMethod> lstMethods;
    // The lambdas capture locals of main by reference; those locals must stay alive until
    // MeasureInTurns returns.
    lstMethods.append({"bare", [&Bare] { Bare.RoundTrip(); }, {}, {}});

    THttpCli Client;
    Client.SetURL(sUrl);
    Client.SetExtraCACertificatesFile(Certificates.File("ca.pem"));
    // The body is written once here, and each later Post() is made without writing it again.
    Client.SendStream()->write(Body);
    lstMethods.append({"THttpCli", [&Client] { Client.Post(); }, {}, {}});

    // Both variables are set before the settlement object is created, so that settings are looked
    // up in the temporary directory, where WriteSettings puts machine.reg.
    qputenv("TREVALISE_REGISTRY_DIR", SettingsDir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", SettingsDir.path().toLocal8Bit());
    if (!WriteSettings(SettingsDir.path(), Certificates.File("ca.pem"), Store.BaseUrl() + u'/')) {
        std::fprintf(stderr, "bench_net: cannot write the settings hive\n");
        return 1;
    }
    // Declared before the parser, the writer and the settlement client, which are given its
    // address: locals are destroyed in reverse order, so it outlives them.
    TDomImplementation Dom;
    TXmlToDomParser Parser(&Dom);
    TDomToXmlParser Writer(&Dom);
    TQelTaxSettlement Settlement;
    Settlement.SetDomImplementation(&Dom);
    Settlement.SetXMLToDom(&Parser);
    Settlement.SetDomToXML(&Writer);
    THashedStringList arrRequest;
    for (const auto &Parameter : LookupParameters(sUrl))
        arrRequest.AddPair(Parameter.first, Parameter.second);
    THashedStringList arrResponse;
    int iRefused = 0;
    // The count includes the warm-up, so a default run can reach 330. Both lists are reused from
    // call to call.
    lstMethods.append({"settlement", [&] { iRefused += Settlement.SendRequest(sUrl, &arrRequest, &arrResponse) ? 0 : 1; }, {}, {}});

    MeasureInTurns(iCount, lstMethods);

    std::printf("Loopback HTTPS tax lookup, %d requests per method, methods taking turns\n", iCount);
    std::printf("%-11s %9s %9s %11s %9s %11s\n", "method", "median ms", "p90 ms", "added ms", "cpu ms", "cpu added");
    // The baseline is taken by position, so the bare method has to stay first in the list.
    const TFigures BareFigures = FiguresOf(lstMethods.first());
    for (const TMethod &Method : lstMethods)
        Print(Method, BareFigures);
    if (iRefused)
        std::printf("note: the store refused %d settlement requests: %s\n", iRefused,
                    qPrintable(arrResponse.Values(QStringLiteral("result_message"))));
    std::printf("target: the settlement client adds less than 2 ms per request to the bare round trip\n");
    Store.Stop();
    return 0;
}

#pragma once

// The library's only network client: sends one signed XML settlement request to the web store over
// HTTPS and turns the reply's top-level elements into a name=value list.

#include "platform/net/httpcli.h"
#include "unit_XMLUtils.h"

#include <QDomDocument>
#include <QString>
#include <QStringList>

#include <QUrl>

#include <functional>
#include <optional>

class THashedStringList;
class TwejAppDebugger;

// What became of the last request, as the settlement ledger records it. Refused only when the store
// said no (a well-formed reply with a result code other than 0, or a 4xx status that turns a request
// away before it is processed); anything else after the request may have left is unanswered.
enum class TSettleAnswer { NotSent, Accepted, Refused, Unanswered };

class TQelSettlementBase : public THttpCli {
    Q_OBJECT

public:
    using TOnLogMessage = std::function<void(const QString &sMessage, bool bIsError, bool bDebug)>;

    explicit TQelSettlementBase(QObject *AOwner = nullptr);
    ~TQelSettlementBase() override;

    // XML objects supplied by the owner; not owned. Requests are built with DomToXML, replies parsed
    // with XMLToDom; both must be set before the first request.
    TDomImplementation *DomImplementation() const { return FDomImplementation; }
    void SetDomImplementation(TDomImplementation *pValue) { FDomImplementation = pValue; }
    TDomToXmlParser *DomToXML() const { return FDomToXML; }
    void SetDomToXML(TDomToXmlParser *pValue) { FDomToXML = pValue; }
    TXmlToDomParser *XMLToDom() const { return FXMLToDom; }
    void SetXMLToDom(TXmlToDomParser *pValue) { FXMLToDom = pValue; }

    // Status code and the cashier's text of the last failed exchange ("HTTP Error %d: %s" only for a
    // status the store really sent); 0 / "" after a good one.
    qint32 LastRequestErrorNo = 0;
    QString LastRequestErrorMessage;
    // Reply body as lines; filled only for status 200.
    QStringList stResponse;
    // Optional observer of the two outcome messages (fired with bDebug true).
    TOnLogMessage OnLogMessage;
    // Receives the client's log lines at level 1; not owned. Without one they go to OnApiLog, or are
    // dropped.
    TwejAppDebugger *debugger = nullptr;
    std::function<void(const QString &sLine)> OnApiLog;
    // The last parsed reply; std::nullopt when the last reply text was not well-formed XML. Kept
    // unchanged when a reply carries no text.
    std::optional<QDomDocument> ResponseXML;
    // Shows the alerts a reply carries; the engine window sets it. Called after every parsed reply,
    // with nullptr when there is no document.
    std::function<void(const QDomDocument *pResponse)> OnCheckForOrderComments;
    // Picks the secure server (1 or 2) when a URL is rewritten; random by default, fixed in tests.
    // True for a URL that already names one of our secure servers (secureN.StoreDomain or the host of
    // SecureBaseURL) or a store path on the store domain: such a URL is used as it is.
    static bool IsTrustedSettlementHost(const QUrl &Url);
    std::function<int()> ChooseSecureServer;

    // The request body as text (sent as UTF-8). Setting it replaces the body and rewinds the stream.
    QString PostData() const;
    void SetPostData(const QString &sValue);
    QBuffer *PostStream() const { return SendStream(); }

    // Builds the signed "request" document from the list and stores it as PostData. Raises Exception
    // when a name is not a valid XML element name, when DigestSalt is missing or when the XML objects
    // are not set; nothing is sent then.
    void PrepareRequestXML(const THashedStringList *arrRequestData);
    // Upper-case MD5 of (upper-case MD5 of the values joined by "." + "." + DigestSalt), over ANSI bytes.
    static QString ComputeRequestHash(const THashedStringList *arrRequestData);
    // Sends plain store URLs through a secure server; returns the URL and makes it the client's URL.
    QString SanitizeURL(const QString &sURL);
    // Posts PostData to sURL; true when the store accepted the request. Never raises.
    bool PerformRequest(const QString &sOperation, const QString &sURL, THashedStringList *arrResponseData);
    bool parseResponse(const QString &sOperation, THashedStringList *arrResponseData);
    // How far the last SendRequest got: hrNotSent as well when it failed before it began to post.
    THttpRequestReach LastRequestReach() const { return fPosted ? RequestReach() : hrNotSent; }
    // What the last PerformRequest gave; NotSent before the first.
    TSettleAnswer LastAnswer() const { return fAnswer; }
    // Whether a reply status means the store turned the request away unprocessed: 400-499 but for
    // 408, 409 and 429, after which the store may still act on it.
    static bool IsRefusingStatus(int iStatus);

    void LogApiMessage(const QString &sMessage);
    void DoLogMessage(const QString &sMessage, bool bIsError, bool bDebug);

protected:
    void DoRequestDone(int iErrCode) override;
    void HandleRequestDone(int iErrCode);
    void HandleRequestException(const QString &sMessage, THashedStringList *arrResponseData);
    // Shared start of both clients' SendRequest: empties the response list and builds the body.
    void BeginRequest(const THashedStringList *arrRequestData, THashedStringList *arrResponseData);

private:
    TDomImplementation *FDomImplementation = nullptr;
    TDomToXmlParser *FDomToXML = nullptr;
    TXmlToDomParser *FXMLToDom = nullptr;
    // The cashier's text of a failed exchange: the status the store sent, or what kept its answer away.
    QString FailureText(int iErrCode) const;
    TSettleAnswer ClassifyAnswer(bool bAccepted) const;

    bool fPosted = false; // the last request got as far as Post()
    bool fWellFormedReply = false; // the last reply parsed and carried an integer result code
    TSettleAnswer fAnswer = TSettleAnswer::NotSent;
};

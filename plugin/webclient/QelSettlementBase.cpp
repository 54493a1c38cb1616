/*
 * Builds a signed XML request from a name/value list, posts it to the web store and turns the
 * reply into a list, a success flag and a TSettleAnswer. BeginRequest has to come first: it resets
 * the state of the previous request and fills the send stream that PerformRequest then posts.
 * While the post runs, HandleRequestDone leaves either the reply lines in stResponse or a failure
 * text in LastRequestErrorMessage, and parseResponse reads those lines afterwards. ClassifyAnswer
 * comes last, because it combines how far the request got, the HTTP status and whether a readable
 * result code arrived. The distinction it keeps is between a refusal and an unknown outcome, where
 * the store may have acted on the request.
 */
#include "QelSettlementBase.h"

#include "common/commerce_settings.h"
#include "platform/core/errors.h"
#include "common/hashedstringlist.h"
#include "common/textutil.h"
#include "common/unit_debugger.h"
#include "platform/core/ansi.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>

namespace {

const QString kResultMessage = QStringLiteral("result_message");
const QString kResultCode = QStringLiteral("result_code");
const QString kHttpsScheme = QStringLiteral("https://");
// Stands in for a result code that is not an integer. It must stay non-zero, because parseResponse
// takes zero as success.
constexpr qint32 kNotAnIntegerResultCode = 499;

// Expects a whole code point, not a UTF-16 unit, since the last range lies above 0xFFFF. The gaps
// between ranges are deliberate exclusions of the XML name rules, for example 0xD7 and 0xF7, the
// multiplication and division signs.
bool IsNameStartChar(char32_t c)
{
    return c == U':' || c == U'_' || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xC0 && c <= 0xD6) ||
           (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
           (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
           (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
           (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Adds what may follow the first character of a name: "item-2" passes, while "2item" fails in
// IsValidElementName because a digit cannot start a name.
bool IsNameChar(char32_t c)
{
    return IsNameStartChar(c) || c == U'-' || c == U'.' || (c >= U'0' && c <= U'9') || c == 0xB7 ||
           (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool IsValidElementName(const QString &sName)
{
    // Converted to code points so that a surrogate pair is tested as the one character it encodes;
    // its two halves would each fail the ranges.
    const QList<uint> codePoints = sName.toUcs4();
    if (codePoints.isEmpty() || !IsNameStartChar(codePoints.first()))
        return false;
    for (uint c : codePoints)
        if (!IsNameChar(c))
            return false;
    return true;
}

// Characters XML 1.0 can carry at all; anything else would make the body unreadable for the store.
bool IsValidXmlText(const QString &sText)
{
    for (qsizetype i = 0; i < sText.size(); ++i) {
        const QChar c = sText.at(i);
        // A complete pair encodes a character from 0x10000 up, which XML allows, so both units are
        // skipped together. A lone surrogate falls through to the range test and is refused, as
        // 0xD800 to 0xDFFF lies in neither range.
        if (c.isHighSurrogate() && i + 1 < sText.size() && sText.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        const char16_t u = c.unicode();
        const bool bAllowed = u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u <= 0xD7FF) || (u >= 0xE000 && u <= 0xFFFD);
        if (!bAllowed)
            return false;
    }
    return true;
}

// The digest is taken over the ANSI bytes of the text, although the same values travel in the body
// as UTF-8. Hashing the UTF-8 bytes instead would give another digest for any text with non-ASCII
// characters.
QString Md5UpperHex(const QString &sText)
{
    return QString::fromLatin1(QCryptographicHash::hash(AnsiFromString(sText), QCryptographicHash::Md5).toHex().toUpper());
}

// Body text by its byte-order mark; without one, the ANSI code page.
QString DecodeBody(const QByteArray &Body)
{
    struct TBom {
        QByteArray Marker;
        QStringConverter::Encoding Encoding;
    };
    static const TBom Boms[] = {
        {QByteArray("\xEF\xBB\xBF", 3), QStringConverter::Utf8},
        {QByteArray("\xFF\xFE", 2), QStringConverter::Utf16LE},
        {QByteArray("\xFE\xFF", 2), QStringConverter::Utf16BE},
    };
    for (const TBom &bom : Boms) {
        // The marker is cut off before decoding, so it does not end up as a character in front of
        // the XML.
        if (Body.startsWith(bom.Marker)) {
            QStringDecoder decoder(bom.Encoding, QStringDecoder::Flag::Stateless);
            return decoder.decode(Body.mid(bom.Marker.size()));
        }
    }
    return StringFromAnsi(Body);
}

// Lines as a text list reads them: CR LF, LF or CR end a line; a final line break adds no empty line.
QStringList SplitLines(const QString &sText)
{
    // For example "a\r\n\r\nb\n" gives "a", "" and "b": an empty line in the middle is kept, and
    // the last break adds nothing.
    QStringList lines;
    qsizetype iStart = 0;
    for (qsizetype i = 0; i < sText.size(); ++i) {
        const QChar c = sText.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(sText.mid(iStart, i - iStart));
        // CR LF counts as one break; without this skip the LF would end a second, empty line.
        if (c == u'\r' && i + 1 < sText.size() && sText.at(i + 1) == u'\n')
            ++i;
        iStart = i + 1;
    }
    if (iStart < sText.size())
        lines.append(sText.mid(iStart));
    return lines;
}

// A store's own host: a name under the store domain.
bool HostIsInDomain(const QString &sHost, const QString &sDomain)
{
    return !sDomain.isEmpty() && sHost.endsWith(u'.' + sDomain);
}

// "secure" or "secure" + digits, then exactly the store domain.
bool IsSecureServerOfDomain(const QString &sHost, const QString &sDomain)
{
    if (sDomain.isEmpty() || !sHost.endsWith(u'.' + sDomain))
        return false;
    // What stands before the dot and the domain. With "secure2.shop.example" and "shop.example"
    // that is 20 - 12 - 1 = 7 characters, "secure2".
    const QString sLabel = sHost.left(sHost.size() - sDomain.size() - 1);
    if (!sLabel.startsWith(QLatin1String("secure")))
        return false;
    // Index 6 is the first character after "secure"; plain "secure" has none and passes. A dot in
    // the label fails here, so "secure2.x" is refused. The test against 127 is needed because
    // isDigit also accepts the digits of other scripts.
    for (qsizetype i = 6; i < sLabel.size(); ++i)
        if (!sLabel.at(i).isDigit() || sLabel.at(i).unicode() > 127)
            return false;
    return true;
}

} // namespace

// A host qualifies in one of three ways: as a numbered secure server of the store domain, as the
// host and port of the configured secure base URL, or as a name under the store domain with a path
// below /store/. SanitizeURL rewrites an https URL that meets none of them.
bool TQelSettlementBase::IsTrustedSettlementHost(const QUrl &Url)
{
    // Whole host names only: "secure.evil.example" or a store path after a foreign host is no
    // secure server and no store of ours.
    if (!Url.isValid() || Url.host().isEmpty())
        return false;
    const QString sHost = AsciiLower(Url.host());
    const QString sDomain = AsciiLower(CommerceSetting(QStringLiteral("StoreDomain")));
    if (IsSecureServerOfDomain(sHost, sDomain))
        return true;
    if (!OptionalCommerceSetting(QStringLiteral("SecureBaseURL")).isEmpty()) {
        const QUrl Secure(SecureBaseURLSetting());
        // With 443 as the default, a URL that spells out :443 equals one that names no port.
        if (sHost == AsciiLower(Secure.host()) && Url.port(443) == Secure.port(443))
            return true;
    }
    return HostIsInDomain(sHost, sDomain) && AsciiLower(Url.path()).startsWith(QLatin1String("/store/"));
}

TQelSettlementBase::TQelSettlementBase(QObject *AOwner) : THttpCli(AOwner)
{
    SetContentTypePost(QStringLiteral("text/xml"));
    // The upper bound of bounded is exclusive, so this picks 1 or 2. It is a replaceable function:
    // assigning another one makes the choice of server predictable, and with none set SanitizeURL
    // uses server 1.
    ChooseSecureServer = [] { return int(QRandomGenerator::global()->bounded(1, 3)); };
}

TQelSettlementBase::~TQelSettlementBase() = default;

QString TQelSettlementBase::PostData() const { return QString::fromUtf8(SendStream()->data()); }

void TQelSettlementBase::SetPostData(const QString &sValue)
{
    QBuffer *pStream = SendStream();
    // QBuffer ignores setData while it is open, so the stream has to be closed first; otherwise
    // the previous body would stay in place. It is then reopened at the start, ready to be read
    // for the post.
    pStream->close();
    pStream->setData(sValue.toUtf8());
    pStream->open(QIODevice::ReadWrite);
    pStream->seek(0);
}

// The debugger takes precedence and OnApiLog is the fallback, so a message is not reported twice.
// With neither set it is dropped.
void TQelSettlementBase::LogApiMessage(const QString &sMessage)
{
    if (debugger)
        debugger->Debug(QStringLiteral("[SETTLEMENT API]: %s"), {sMessage}, 1);
    else if (OnApiLog)
        OnApiLog(FormatMessage(QStringLiteral("[SETTLEMENT API]: %s"), {sMessage}));
}

void TQelSettlementBase::DoLogMessage(const QString &sMessage, bool bIsError, bool bDebug)
{
    if (OnLogMessage)
        OnLogMessage(sMessage, bIsError, bDebug);
}

// Only the values enter the hash, in list order, so reordering the request list changes it. The
// values "10.00" and "USD" are joined to "10.00.USD" and hashed; that upper-case hex text, a dot
// and the salt are then hashed again. The case of the inner hex matters, as it is itself input to
// the second hash.
QString TQelSettlementBase::ComputeRequestHash(const THashedStringList *arrRequestData)
{
    QStringList values;
    if (arrRequestData)
        for (int i = 0; i < arrRequestData->Count(); ++i)
            values.append(arrRequestData->ValueFromIndex(i));
    const QString sSalt = CommerceSetting(QStringLiteral("DigestSalt"));
    return Md5UpperHex(Md5UpperHex(values.join(u'.')) + u'.' + sSalt);
}

// Raises when the list, the XML objects, a name or a value is unusable. The send stream is emptied
// early and filled in the last step, so a failure while building the document leaves no earlier
// request's body behind to be posted.
void TQelSettlementBase::PrepareRequestXML(const THashedStringList *arrRequestData)
{
    if (!arrRequestData)
        throw Exception(QStringLiteral("There is no request data to send"));
    if (!FDomImplementation || !FDomToXML || !FXMLToDom)
        throw Exception(QStringLiteral("The settlement client has no XML objects; set DomImplementation, DomToXML and XMLToDom first"));

    SetPostData(QString());
    // The reply of the previous request goes too; HandleRequestDone decodes the whole buffer, not
    // just what was added last.
    RcvdStream()->close();
    RcvdStream()->setData(QByteArray());
    RcvdStream()->open(QIODevice::ReadWrite);

    QDomDocument doc = FDomImplementation->CreateDocument();
    QDomElement request = doc.createElement(QStringLiteral("request"));
    request.setAttribute(QStringLiteral("version"), QStringLiteral("1"));
    // Computed from the same list the elements are built from below, so list and order must not
    // change in between.
    request.setAttribute(QStringLiteral("md5hash"), ComputeRequestHash(arrRequestData));
    for (int i = 0; i < arrRequestData->Count(); ++i) {
        const QString sName = arrRequestData->Names(i);
        const QString sValue = arrRequestData->ValueFromIndex(i);
        if (!IsValidElementName(sName))
            throw Exception(QStringLiteral("Request parameter \"%1\" is not a valid XML element name").arg(sName));
        if (!IsValidXmlText(sValue))
            throw Exception(QStringLiteral("Request parameter \"%1\" holds a character that XML cannot carry").arg(sName));
        QDomElement param = doc.createElement(sName);
        setElementText(doc, param, sValue);
        request.appendChild(param);
    }
    LogApiMessage(QStringLiteral("Appending request node to the document"));
    doc.appendChild(request);
    LogApiMessage(QStringLiteral("WriteToString"));
    // The encoding named here has to agree with SetPostData, which stores the text as UTF-8.
    const QString sBody = FDomToXML->WriteToString(doc.documentElement(), QStringLiteral("UTF-8"));
    LogApiMessage(QStringLiteral("Preparing to POST XML!"));
    SetPostData(sBody);
}

QString TQelSettlementBase::SanitizeURL(const QString &sURL)
{
    QString sResult = sURL;
    const QString sLower = AsciiLower(sURL);
    if (sLower.startsWith(kHttpsScheme) && !IsTrustedSettlementHost(QUrl(sURL))) {
        const QString sDomain = CommerceSetting(QStringLiteral("StoreDomain"));
        const int iServer = ChooseSecureServer ? ChooseSecureServer() : 1;
        sResult = sURL.left(kHttpsScheme.size()) + QStringLiteral("secure%1.%2/").arg(iServer).arg(sDomain) +
                  sURL.mid(kHttpsScheme.size());
        LogApiMessage(QStringLiteral("Modifying Target URL from ") + sLower + QStringLiteral(" to ") + sResult);
    }
    LogApiMessage(QStringLiteral("Sanitized URL is: ") + sResult);
    SetURL(sResult);
    return sResult;
}

// Posts the body BeginRequest prepared. Errors do not leave this method as exceptions: they become
// a false result, a result_message entry and the classification in fAnswer.
bool TQelSettlementBase::PerformRequest(const QString &sOperation, const QString &sURL, THashedStringList *arrResponseData)
{
    THashedStringList discarded;
    // A null list is replaced by a local one, so the code below and the exception handler can
    // write to it without a check.
    if (!arrResponseData)
        arrResponseData = &discarded;
    bool bResult = false;
    // Reset before anything can fail, so that an error of this request is never replaced by the
    // status text of an earlier one.
    LastRequestErrorNo = 0;
    LastRequestErrorMessage.clear();
    try {
        const QString sTarget = SanitizeURL(sURL);
        const QString sExtraCA = OptionalCommerceSetting(QStringLiteral("ExtraCACertificates"));
        if (!sExtraCA.isEmpty())
            SetExtraCACertificatesFile(sExtraCA);
        LogApiMessage(QStringLiteral("Performing POST for ") + sOperation + QStringLiteral(" to: ") + sTarget);
        // Set before Post, not after it: if Post raises, the request may already have left. A
        // failure in the lines above leaves it false, as BeginRequest set it.
        fPosted = true;
        Post();
        LogApiMessage(QStringLiteral("Post Complete for ") + sOperation);
        // Also runs after a status other than 200. stResponse is empty then, so the call just
        // clears the list and returns false, and the messages are set after it because an earlier
        // entry would be wiped.
        bResult = parseResponse(sOperation, arrResponseData);
        if (!bResult && !fWellFormedReply && StatusCode() == 200)
            // An answer that says nothing readable: whatever the store did, the cashier must hear it.
            arrResponseData->SetValue(kResultMessage, QStringLiteral("the web store's answer could not be read (HTTP 200, %1 bytes)")
                                                          .arg(RcvdStream()->size()));
    } catch (const Exception &e) {
        HandleRequestException(e.Message(), arrResponseData);
        bResult = false;
    } catch (const std::exception &e) {
        HandleRequestException(QString::fromLocal8Bit(e.what()), arrResponseData);
        bResult = false;
    } catch (...) {
        HandleRequestException(QStringLiteral("Unknown error while performing the request"), arrResponseData);
        bResult = false;
    }
    // The text of an HTTP failure replaces whatever the handlers above stored. For a 503 the list
    // ends up with the text from FailureText rather than a general exception message.
    if (!bResult && LastRequestErrorNo != 0)
        arrResponseData->SetValue(kResultMessage, LastRequestErrorMessage);
    // Has to follow parsing, since it reads fWellFormedReply. After an exception before parsing,
    // that flag still holds the false set by BeginRequest.
    fAnswer = ClassifyAnswer(bResult);
    return bResult;
}

// Statuses that count as a definite no. 404 qualifies; 408, 409 and 429 do not, nor does anything
// outside 400 to 499 such as 302 or 503, and those leave the outcome unknown.
bool TQelSettlementBase::IsRefusingStatus(int iStatus)
{
    return iStatus >= 400 && iStatus <= 499 && iStatus != 408 && iStatus != 409 && iStatus != 429;
}

// The reach is tested before the status, which says something about this request only once an
// answer has arrived.
TSettleAnswer TQelSettlementBase::ClassifyAnswer(bool bAccepted) const
{
    if (LastRequestReach() == hrNotSent)
        return TSettleAnswer::NotSent;
    if (LastRequestReach() != hrAnswered)
        return TSettleAnswer::Unanswered;
    // With HTTP 200, result code 0 gives Accepted and 5 gives Refused. A reply whose only code is
    // "abc" is not well formed and falls through to the last line, where 200 is no refusing
    // status, so it is Unanswered.
    if (StatusCode() == 200 && fWellFormedReply)
        return bAccepted ? TSettleAnswer::Accepted : TSettleAnswer::Refused;
    return IsRefusingStatus(StatusCode()) ? TSettleAnswer::Refused : TSettleAnswer::Unanswered;
}

// Words the failure to match ClassifyAnswer: the texts that call the outcome unknown belong to
// cases where the store may have carried out the request.
QString TQelSettlementBase::FailureText(int iErrCode) const
{
    if (iErrCode == httperrNone) {
        if (IsRefusingStatus(StatusCode()))
            return QStringLiteral("HTTP Error %1: %2").arg(StatusCode()).arg(ReasonPhrase());
        return QStringLiteral("the web store answered HTTP %1 %2 (the outcome is unknown)").arg(StatusCode()).arg(ReasonPhrase());
    }
    // Tested before the reach, so that a certificate failure is named as such even when nothing
    // was sent.
    if (iErrCode == httperrCertificate || iErrCode == httperrHostNameMismatch)
        return QStringLiteral("the web store's certificate could not be verified: ") + ReasonPhrase();
    if (RequestReach() == hrNotSent)
        return ReasonPhrase(); // nothing left this machine: the reason is all there is to say
    return QStringLiteral("no answer from the web store (the outcome is unknown)");
}

void TQelSettlementBase::HandleRequestException(const QString &sMessage, THashedStringList *arrResponseData)
{
    LogApiMessage(QStringLiteral("HIT EXCEPTION WHILE PERFORMING HTTP REQUEST: ") + sMessage);
    // Drops any reply lines already collected, so they cannot be taken for the answer to a later
    // request.
    stResponse.clear();
    arrResponseData->SetValue(kResultMessage, sMessage);
}

void TQelSettlementBase::DoRequestDone(int iErrCode)
{
    // Runs before the base class's handling, so stResponse and the error fields are already filled
    // when that executes.
    HandleRequestDone(iErrCode);
    THttpCli::DoRequestDone(iErrCode);
}

void TQelSettlementBase::HandleRequestDone(int iErrCode)
{
    stResponse.clear();
    LogApiMessage(QStringLiteral("ErrCode is %1").arg(iErrCode));
    LogApiMessage(QStringLiteral("StatusCode is %1").arg(StatusCode()));
    // Exactly 200 is required. Another success status, such as 204, is recorded as a failure with
    // an unknown outcome.
    if (iErrCode == 0 && StatusCode() == 200) {
        DoLogMessage(QStringLiteral("HTTP Request SUCCESSFUL!"), false, true);
        RcvdStream()->seek(0);
        stResponse = SplitLines(DecodeBody(RcvdStream()->data()));
        return;
    }
    // Holds the HTTP status, not iErrCode. When no status was received and StatusCode() is 0, it
    // stays 0 and PerformRequest keeps the message it already has.
    LastRequestErrorNo = StatusCode();
    LastRequestErrorMessage = FailureText(iErrCode);
    DoLogMessage(LastRequestErrorMessage, true, true);
    if (iErrCode != httperrNone)
        LogApiMessage(QStringLiteral("The transfer failed: ") + ReasonPhrase());
}

// Fills the list from the children of the root element and returns true when a result_code is
// zero. Parse errors are logged, not raised; the caller recognises them by fWellFormedReply
// staying false.
bool TQelSettlementBase::parseResponse(const QString &sOperation, THashedStringList *arrResponseData)
{
    Q_UNUSED(sOperation);
    THashedStringList discarded;
    if (!arrResponseData)
        arrResponseData = &discarded;
    bool bResult = false;
    fWellFormedReply = false;
    arrResponseData->Clear();
    QString sText;
    // Each line gets CR LF back, whatever break the store used, so the length logged below can
    // differ from the number of bytes received.
    for (const QString &sLine : std::as_const(stResponse))
        sText += sLine + QStringLiteral("\r\n");
    LogApiMessage(QStringLiteral("Response length is: %1").arg(sText.size()));
    // Empty after a failed transfer or an empty body. With status 200, PerformRequest then reports
    // that the answer could not be read.
    if (!stResponse.isEmpty()) {
        try {
            ResponseXML = parseWideStringXML(sText, QStringLiteral("VYNSettleXML"), FXMLToDom);
            LogApiMessage(QStringLiteral("got response!"));
            if (ResponseXML) {
                LogApiMessage(QStringLiteral("not nil"));
                const QDomElement root = ResponseXML->documentElement();
                LogApiMessage(QStringLiteral("Preparing to add params"));
                for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
                    const QString sTag = child.tagName();
                    LogApiMessage(QStringLiteral("Adding Response var: ") + sTag);
                    const QString sValue = getElementText(child, QString());
                    arrResponseData->Add(sTag + THashedStringList::NameValueSeparator + sValue);
                    if (sTag == kResultCode) {
                        qint32 iCode = 0;
                        // "0" sets both the flag and the result, "5" sets the flag alone. "abc"
                        // sets neither: without the replacement code, the initial 0 could pass for
                        // success.
                        if (TryStrToInt(sValue, iCode))
                            fWellFormedReply = true;
                        else
                            iCode = kNotAnIntegerResultCode;
                        if (iCode == 0)
                            bResult = true;
                    }
                }
            } else {
                LogApiMessage(QStringLiteral("Response XML was nil, wtf?"));
            }
            LogApiMessage(QStringLiteral("Doing check for order comments..."));
            // Called with null when there is no document, so the handler must accept that. An
            // exception it raises is caught below and does not change a result already found.
            if (OnCheckForOrderComments)
                OnCheckForOrderComments(ResponseXML ? &*ResponseXML : nullptr);
        } catch (const std::exception &e) {
            const Exception *pOwn = dynamic_cast<const Exception *>(&e);
            LogApiMessage(QStringLiteral("EXCEPTION WHILST PARSING RESPONSE: ") +
                          (pOwn ? pOwn->Message() : QString::fromLocal8Bit(e.what())));
        } catch (...) {
            LogApiMessage(QStringLiteral("EXCEPTION WHILST PARSING RESPONSE: unknown error"));
        }
    }
    LogApiMessage(QStringLiteral("parseResponse Completed!"));
    return bResult;
}

// The state is reset before anything can raise, so a request that fails in preparation reads as
// NotSent instead of showing the previous request's answer.
void TQelSettlementBase::BeginRequest(const THashedStringList *arrRequestData, THashedStringList *arrResponseData)
{
    fPosted = false;
    fWellFormedReply = false;
    fAnswer = TSettleAnswer::NotSent;
    if (!arrResponseData)
        throw Exception(QStringLiteral("There is no response list to fill"));
    arrResponseData->Clear();
    PrepareRequestXML(arrRequestData);
}

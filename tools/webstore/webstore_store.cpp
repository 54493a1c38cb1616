/*
 * Answers signed XML requests as a store would, with optional scripted faults. Handle parses the
 * body, checks the digest, builds a tax or payment reply as a TReply, lets a matching rule change
 * it, and renders it to XML. A journal entry is filled along the way and written once, just before
 * the answer is returned. The helpers keep no state between calls; what carries over from one
 * request to the next is the match counters in the rules and the journal file. Parameters must
 * stay in document order, because the digest depends on it.
 */
#include "webstore_store.h"

#include "common/unit_logmask.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDomDocument>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

// Result codes of refused requests.
constexpr int ciUnknownRequestType = 2;
// Also used when the order is missing, cannot be decoded, or holds an amount that is not a number.
constexpr int ciBadOrder = 3;
constexpr int ciBadVersion = 5;
constexpr int ciMissingOrderTotal = 6;
constexpr int ciBadDigest = 10;

// Handle compares this with the end of the path, so a prefix in front of it is allowed. Paths that
// end differently are treated as payments.
const QString csTaxPath = QStringLiteral("/store/go/tax-settle/");

QByteArray Windows1252(const QString &sText)
{
    // Code points of 0x80..0x9F in Windows-1252 (0 = unassigned); the rest equals Latin-1.
    static const char16_t cHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    QByteArray Bytes;
    Bytes.reserve(sText.size());
    for (const QChar Char : sText) {
        const char16_t cCode = Char.unicode();
        char cByte = '?';
        // Values below 0x80 and from 0xA0 to 0xFF keep their number. Others are looked up in the
        // table, where slot i stands for byte 0x80 + i: 0x20AC sits in slot 0 and becomes 0x80.
        if (cCode < 0x80 || (cCode >= 0xA0 && cCode <= 0xFF))
            cByte = char(cCode);
        else
            for (int i = 0; i < 32; ++i)
                if (cHigh[i] != 0 && cHigh[i] == cCode)
                    cByte = char(0x80 + i);
        Bytes += cByte;
    }
    return Bytes;
}

QByteArray Md5Upper(const QByteArray &Bytes)
{
    return QCryptographicHash::hash(Bytes, QCryptographicHash::Md5).toHex().toUpper();
}

// Reply documents are written with every non-ASCII character as a character reference, so they read
// the same whatever code page the client decodes them with.
QString XmlEscaped(const QString &sText)
{
    QString sOut;
    // Goes by whole code points, because a character reference must name the full character and
    // not half of a surrogate pair. U+00E9 comes out as "&#233;".
    for (const char32_t cCode : sText.toUcs4()) {
        switch (cCode) {
        case '<': sOut += QLatin1String("&lt;"); break;
        case '>': sOut += QLatin1String("&gt;"); break;
        case '&': sOut += QLatin1String("&amp;"); break;
        case '"': sOut += QLatin1String("&quot;"); break;
        default:
            if (cCode < 0x80)
                sOut += QChar(char16_t(cCode));
            else
                sOut += QStringLiteral("&#%1;").arg(quint32(cCode));
        }
    }
    return sOut;
}

// A node of the reply tree. Only sText is escaped when rendered; sTag is written as it stands and
// must be a valid XML name.
struct TReplyElement {
    QString sTag;
    QString sText;
    QList<TReplyElement> Children;
};

QString RenderElement(const TReplyElement &Element)
{
    QString sInner = XmlEscaped(Element.sText);
    for (const TReplyElement &Child : Element.Children)
        sInner += RenderElement(Child);
    // The two-argument arg() replaces both markers in a single pass, so a "%1" inside the text of
    // a reply survives unchanged.
    return QStringLiteral("<%1>%2</%1>").arg(Element.sTag, sInner);
}

// Result of a request before it becomes XML. Code 0 means success, and ApplyRule can still
// overwrite it before rendering.
struct TReply {
    int iResultCode = 0;
    QString sResultMessage;
    QList<TReplyElement> Extra;  // further top-level elements
};

QByteArray RenderReply(const TReply &Reply, const QList<QPair<QString, QString>> &lstAlerts)
{
    TReplyElement Root{QStringLiteral("response"), {}, {}};
    Root.Children.append({QStringLiteral("result_code"), QString::number(Reply.iResultCode), {}});
    Root.Children.append({QStringLiteral("result_message"), Reply.sResultMessage, {}});
    Root.Children += Reply.Extra;
    // Without alerts the element is left out altogether, and an alert with an empty title gets no
    // title element.
    if (!lstAlerts.isEmpty()) {
        TReplyElement Alerts{QStringLiteral("alerts"), {}, {}};
        for (const auto &Alert : lstAlerts) {
            TReplyElement Item{QStringLiteral("alert"), {}, {}};
            if (!Alert.first.isEmpty())
                Item.Children.append({QStringLiteral("title"), Alert.first, {}});
            Item.Children.append({QStringLiteral("text"), Alert.second, {}});
            Alerts.Children.append(Item);
        }
        Root.Children.append(Alerts);
    }
    // XmlEscaped has left only ASCII in the text and the tags are ASCII literals, so toLatin1
    // loses nothing and the bytes are valid UTF-8 as declared.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + RenderElement(Root).toLatin1();
}

// Parameters keeps document order and duplicates, both of which count for the digest. bHasHash
// tells a missing md5hash from an empty one.
struct TSignedRequest {
    QString sVersion;
    QString sMd5Hash;
    bool bHasHash = false;
    QList<QPair<QString, QString>> Parameters;

    // Returns the first parameter of that name. An absent one gives an empty string, so callers
    // cannot tell it from one sent empty.
    QString Value(const QString &sName) const
    {
        for (const auto &Parameter : Parameters)
            if (Parameter.first == sName)
                return Parameter.second;
        return {};
    }
};

bool ParseSignedRequest(const QByteArray &Body, TSignedRequest &Request, QString &sError)
{
    QDomDocument Document;
    QString sParseError;
    int iLine = 0;
    int iColumn = 0;
    if (!Document.setContent(Body, &sParseError, &iLine, &iColumn)) {
        sError = QStringLiteral("body is not XML: %1 at line %2, column %3").arg(sParseError).arg(iLine).arg(iColumn);
        return false;
    }
    const QDomElement Root = Document.documentElement();
    if (Root.tagName() != QLatin1String("request")) {
        sError = QStringLiteral("root element is <%1>, not <request>").arg(Root.tagName());
        return false;
    }
    Request.sVersion = Root.attribute(QStringLiteral("version"));
    Request.bHasHash = Root.hasAttribute(QStringLiteral("md5hash"));
    Request.sMd5Hash = Root.attribute(QStringLiteral("md5hash"));
    // Only direct children of the root become parameters; text() joins whatever text lies deeper
    // inside them.
    for (QDomElement Child = Root.firstChildElement(); !Child.isNull(); Child = Child.nextSiblingElement())
        Request.Parameters.append({Child.tagName(), Child.text()});
    return true;
}

// Numbers in the order come in the POS locale's general format: "." or "," as decimal separator.
bool ReadNumber(const QString &sText, double &dValue)
{
    bool bOk = false;
    // "1,5" reads as 1.5. Grouped digits do not work: "1,234.50" turns into "1.234.50", which is
    // no number, and an empty string fails as well.
    dValue = QString(sText.trimmed()).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&bOk);
    return bOk;
}

// Sum of Quantity x Unit-Price over the taxable items of the order document.
bool TaxableTotal(const QString &sOrderXml, double &dTotal, QString &sError)
{
    QDomDocument Document;
    QString sParseError;
    if (!Document.setContent(sOrderXml, &sParseError)) {
        sError = QStringLiteral("orderxml is not an XML document: %1").arg(sParseError);
        return false;
    }
    dTotal = 0.0;
    // Finds Item elements at any depth of the document.
    const QDomNodeList lstItems = Document.elementsByTagName(QStringLiteral("Item"));
    for (int i = 0; i < lstItems.size(); ++i) {
        const QDomElement Item = lstItems.at(i).toElement();
        // The match is case-sensitive, and an Item without a Taxable element is skipped like one
        // that is not taxable. Its numbers are then not checked.
        if (Item.firstChildElement(QStringLiteral("Taxable")).text().trimmed() != QLatin1String("YES"))
            continue;
        double dQuantity = 0.0;
        double dPrice = 0.0;
        const QString sQuantity = Item.firstChildElement(QStringLiteral("Quantity")).text();
        const QString sPrice = Item.firstChildElement(QStringLiteral("Unit-Price")).text();
        if (!ReadNumber(sQuantity, dQuantity) || !ReadNumber(sPrice, dPrice)) {
            // i counts all items, skipped ones included, so the number in the message is the
            // position in the order.
            sError = QStringLiteral("Item %1 has a Quantity \"%2\" or Unit-Price \"%3\" that is not a number")
                         .arg(i + 1)
                         .arg(sQuantity, sPrice);
            return false;
        }
        dTotal += dQuantity * dPrice;
    }
    return true;
}

// Rounds to cents and prints two decimals. 1.005 * 100 is stored slightly below 100.5; the nudge
// lifts it over, round gives 101 and the result is "1.01". copysign makes -1.005 give "-1.01" in
// the same way.
QString Money(double dValue)
{
    // The nudge keeps amounts such as 1.005 (stored just below) rounding away from zero.
    const double dCents = std::round(dValue * 100.0 + std::copysign(1e-6, dValue));
    return QString::number(dCents / 100.0, 'f', 2);
}

TReply Refusal(int iCode, const QString &sMessage) { return {iCode, sMessage, {}}; }

// Only a lookup needs the order. Captures and refunds are confirmed before sOrderError is
// examined, so they succeed even without a readable orderxml.
TReply TaxReply(const TSignedRequest &Request, const QString &sOrderXml, const QString &sOrderError, double dTaxRate)
{
    const QString sType = Request.Value(QStringLiteral("requesttype"));
    if (sType == QLatin1String("authorizeandcapture"))
        return {0, QStringLiteral("Tax captured"), {}};
    if (sType == QLatin1String("refund"))
        return {0, QStringLiteral("Tax refunded"), {}};
    if (sType != QLatin1String("lookup"))
        return Refusal(ciUnknownRequestType, QStringLiteral("Unknown requesttype \"%1\"").arg(sType));
    if (!sOrderError.isEmpty())
        return Refusal(ciBadOrder, sOrderError);
    double dTaxable = 0.0;
    QString sError;
    if (!TaxableTotal(sOrderXml, dTaxable, sError))
        return Refusal(ciBadOrder, sError);
    TReplyElement Totals{QStringLiteral("totals"), {}, {}};
    Totals.Children.append({QStringLiteral("taxable"), Money(dTaxable), {}});
    // The tax comes from the unrounded total, and dTaxRate is a fraction: 10.00 at 0.0825 gives
    // 0.825, printed as "0.83".
    Totals.Children.append({QStringLiteral("tax"), Money(dTaxable * dTaxRate), {}});
    return {0, QStringLiteral("Tax calculated"), {Totals}};
}

TReply PaymentReply(const TSignedRequest &Request)
{
    // The total is not parsed as a number. A leading minus alone makes it a refund, so "-12.50" is
    // answered with "Payment refunded", and the text goes back exactly as it came.
    const QString sOrderTotal = Request.Value(QStringLiteral("ordertotal"));
    if (sOrderTotal.isEmpty())
        return Refusal(ciMissingOrderTotal, QStringLiteral("ordertotal is missing"));
    const bool bRefund = sOrderTotal.trimmed().startsWith(QLatin1Char('-'));
    return {0, bRefund ? QStringLiteral("Payment refunded") : QStringLiteral("Payment captured"),
            {{QStringLiteral("ordertotal"), sOrderTotal, {}}}};
}

// Decodes "orderxml" (Base64 of the order document); sError says why it could not be.
QString DecodeOrderXml(const TSignedRequest &Request, QString &sError)
{
    const QString sEncoded = Request.Value(QStringLiteral("orderxml"));
    if (sEncoded.isEmpty()) {
        sError = QStringLiteral("orderxml is missing");
        return {};
    }
    // Strict decoding turns a stray character into an error; the lenient mode would skip it and
    // yield a damaged order. On success sError is left untouched, and callers test it for
    // emptiness.
    const auto Decoded = QByteArray::fromBase64Encoding(sEncoded.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!Decoded) {
        sError = QStringLiteral("orderxml is not Base64");
        return {};
    }
    return QString::fromUtf8(*Decoded);
}

QJsonArray PairsToJson(const QList<QPair<QString, QString>> &lstPairs)
{
    // An array of name/value objects rather than one object, because an object would lose the
    // order and merge repeated names.
    QJsonArray Array;
    for (const auto &Pair : lstPairs)
        Array.append(QJsonObject{{"name", Pair.first}, {"value", Pair.second}});
    return Array;
}

// For requests turned away before there is a signed request to answer; these get plain text
// instead of the XML reply.
THttpAnswer PlainAnswer(int iStatus, const QByteArray &Reason, const QString &sText)
{
    THttpAnswer Answer;
    Answer.iStatus = iStatus;
    Answer.Reason = Reason;
    Answer.ContentType = "text/plain; charset=utf-8";
    Answer.Body = sText.toUtf8() + '\n';
    return Answer;
}

// The returned word goes into the journal and into the refusal message, and Handle lets only "ok"
// through.
QString DigestVerdict(const TSignedRequest &Request, const QString &sSalt)
{
    if (!Request.bHasHash)
        return QStringLiteral("missing");
    QStringList lstValues;
    // Every value takes part, in the order sent; the names do not.
    for (const auto &Parameter : Request.Parameters)
        lstValues.append(Parameter.second);
    // The comparison is exact and the computed digest is in upper case, so the same digest in
    // lower case counts as "wrong".
    return StoreRequestDigest(lstValues, sSalt) == Request.sMd5Hash ? QStringLiteral("ok") : QStringLiteral("wrong");
}

// Must run before the reply is rendered, since a refusal changes Reply. It only records delays and
// connection faults in Answer and does not wait or close anything itself.
void ApplyRule(const TFaultRule &Rule, TReply &Reply, THttpAnswer &Answer, QJsonObject &Entry)
{
    if (Rule.bRefuse) {
        Reply.iResultCode = Rule.iRefuseCode;
        Reply.sResultMessage = Rule.sRefuseMessage;
        // Drops elements such as totals, so a refusal carries just its code and message, plus any
        // alerts of the rule.
        Reply.Extra.clear();
    }
    Answer.iDelayMs = Rule.iDelayMs;
    Answer.bSilence = Rule.bSilence;
    Answer.bDrop = Rule.bDrop;
    Answer.bCutAfterStatus = Rule.bCutAfterStatus;
    Answer.iCutBodyAfter = Rule.iCutBodyAfter;
    if (Rule.iStatus != 0) {
        Answer.iStatus = Rule.iStatus;
        Answer.Reason = Rule.Reason.isEmpty() ? QByteArray("Scripted Status") : Rule.Reason;
    }
    if (Rule.iDelayMs)
        Entry["delay_ms"] = Rule.iDelayMs;
    // All the flags are copied to Answer, but the journal names one fault: the first that is set
    // in this order.
    if (Rule.bSilence)
        Entry["fault"] = QStringLiteral("silence");
    else if (Rule.bDrop)
        Entry["fault"] = QStringLiteral("drop");
    else if (Rule.bCutAfterStatus)
        Entry["fault"] = QStringLiteral("cut_after_status");
    else if (Rule.iCutBodyAfter >= 0)
        Entry["fault"] = QStringLiteral("cut_body");
}

// The journal is a test aid that people read and keep: card numbers, expiry dates and additional
// card data never go into it in the clear. It masks with the library's own masker, so that what the
// store's journal shows is what the library's log would show.
QList<QPair<QString, QString>> MaskedParameters(const QList<QPair<QString, QString>> &lstParameters)
{
    QList<QPair<QString, QString>> lstMasked;
    for (const auto &Parameter : lstParameters)
        lstMasked.append({Parameter.first, MaskNamedValueForLog(Parameter.first, Parameter.second)});
    return lstMasked;
}

} // namespace

QString StoreRequestDigest(const QStringList &lstValues, const QString &sSalt)
{
    // Joining with "." makes the order of the values matter: "a" and "b" are hashed as "a.b". The
    // second round hashes the 32 hex characters of the first, not its 16 raw bytes.
    const QByteArray Inner = Md5Upper(Windows1252(lstValues.join(QLatin1Char('.'))));
    return QString::fromLatin1(Md5Upper(Inner + '.' + Windows1252(sSalt)));
}

// The options are copied, but rules and journal are held by reference and have to outlive the
// store.
TWebStore::TWebStore(const TStoreOptions &Options, TFaultRules &Rules, TJournal &Journal)
    : fOptions(Options), fRules(Rules), fJournal(Journal)
{
}

THttpAnswer TWebStore::Handle(const THttpRequest &Request)
{
    const QString sPath = QString::fromUtf8(Request.Path);
    QJsonObject Entry{{"time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                      {"method", QString::fromLatin1(Request.Method)},
                      {"path", sPath}};
    QList<QPair<QString, QString>> lstHeaders;
    for (const auto &Header : Request.Headers)
        lstHeaders.append({QString::fromLatin1(Header.first), QString::fromLatin1(Header.second)});
    Entry["headers"] = PairsToJson(lstHeaders);

    // Every return of Handle goes through here, which gives one journal entry per request. Entry
    // is captured by reference, so fields added further down are included.
    auto Finish = [&](const THttpAnswer &Answer) {
        // A client that gets no complete reply is journalled with null status and reason, even if
        // the rule also scripted a status.
        const bool bNoReply = Answer.bSilence || Answer.bDrop || Answer.bCutAfterStatus || Answer.iCutBodyAfter >= 0;
        Entry["status"] = bNoReply ? QJsonValue(QJsonValue::Null) : QJsonValue(Answer.iStatus);
        Entry["reason"] = bNoReply ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromLatin1(Answer.Reason));
        fJournal.Write(Entry);
        return Answer;
    };

    // This return and the one for an unreadable body come before Match, so such requests do not
    // count towards a rule's nth.
    if (Request.Method != "POST")
        return Finish(PlainAnswer(405, "Method Not Allowed", QStringLiteral("Only POST is served here")));
    TSignedRequest Signed;
    QString sError;
    if (!ParseSignedRequest(Request.Body, Signed, sError)) {
        Entry["error"] = sError;
        // There are no parameters to mask by name when parsing fails, so the raw body is masked as
        // a whole.
        Entry["body"] = MaskSettlementDataForLog(QString::fromUtf8(Request.Body));
        return Finish(PlainAnswer(400, "Bad Request", sError));
    }

    const QString sDigest = DigestVerdict(Signed, fOptions.sSalt);
    const QString sReference = Signed.Value(QStringLiteral("referencenumber"));
    const QString sRequestType = Signed.Value(QStringLiteral("requesttype"));
    Entry["version"] = Signed.sVersion;
    Entry["md5hash"] = Signed.sMd5Hash;
    Entry["digest"] = sDigest;
    Entry["parameters"] = PairsToJson(MaskedParameters(Signed.Parameters));
    Entry["referencenumber"] = sReference;
    QString sOrderError;
    // Decoded for every request, payments included, so that the journal can show the order. An
    // error matters to the reply only in a tax lookup.
    const QString sOrderXml = DecodeOrderXml(Signed, sOrderError);
    Entry["orderxml"] = sOrderError.isEmpty() ? QJsonValue(MaskCardDataForLog(sOrderXml)) : QJsonValue(QJsonValue::Null);
    if (!sOrderError.isEmpty())
        Entry["orderxml_error"] = sOrderError;

    TReply Reply;
    // The first failed check decides the reply: digest, then version, then the path. These
    // refusals still travel with HTTP status 200 unless a rule sets another.
    if (sDigest != QLatin1String("ok"))
        Reply = Refusal(ciBadDigest, QStringLiteral("The request signature (md5hash) is %1; the digest salt of the "
                                                    "point of sale does not match the web store's")
                                         .arg(sDigest));
    else if (Signed.sVersion != QLatin1String("1"))
        Reply = Refusal(ciBadVersion, QStringLiteral("Unsupported request version \"%1\"").arg(Signed.sVersion));
    else if (sPath.endsWith(csTaxPath))
        Reply = TaxReply(Signed, sOrderXml, sOrderError, fOptions.dTaxRate);
    else
        Reply = PaymentReply(Signed);

    THttpAnswer Answer;
    // Call this once per request, because each call advances the counters. Refused requests are
    // counted too, and a rule applies to them just the same.
    const TFaultRule *Rule = fRules.Match(sReference, sPath, sRequestType, Signed.Value(QStringLiteral("transactionid")));
    QList<QPair<QString, QString>> lstAlerts;
    if (Rule) {
        // Made 1-based to agree with the rule numbers in the error messages of Load.
        Entry["rule"] = int(fRules.IndexOf(Rule)) + 1;
        ApplyRule(*Rule, Reply, Answer, Entry);
        lstAlerts = Rule->Alerts;
    }
    // A scripted body replaces the rendered reply entirely, so the alerts of that rule are not
    // sent.
    Answer.Body = Rule && Rule->bHasBody ? Rule->Body : RenderReply(Reply, lstAlerts);
    // Taken after ApplyRule, so a scripted refusal shows here. With a scripted body these two
    // fields still describe the store's own reply, while "reply" holds the scripted text.
    Entry["result_code"] = Reply.iResultCode;
    Entry["result_message"] = Reply.sResultMessage;
    Entry["reply"] = QString::fromUtf8(Answer.Body);
    return Finish(Answer);
}

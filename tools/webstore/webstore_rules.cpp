/*
 * Reads scripted faults from a JSON file, picks the one that applies to a request, and appends
 * journal entries to a log file. Load fills fRules; Match then walks that list and raises counters
 * stored in the rules themselves, so its result depends on the requests seen before. The pointer
 * Match returns leads into the same list, and IndexOf finds it by address, so it must not be kept
 * across another Load. The journal shares no state with the rules and writes only between Open and
 * Close.
 */
#include "webstore_rules.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// ReadRule rejects a key that is not listed here, so a new rule key has to be added both here and
// in ReadRule. "comment" is accepted but never read, which leaves room for notes in a rules file.
const QStringList clstKnownKeys = {"referencenumber", "path_contains", "requesttype", "nth",    "status",
                                   "reason",          "delay_ms",      "silence",     "drop",   "body",
                                   "refuse",          "alerts",        "comment", "transactionid", "cut_after_status",
                                   "cut_body_after"};

// Appends to Rule.Alerts as it goes. "text" must be a string, though it may be empty; a missing
// "title" becomes an empty string.
bool ReadAlerts(const QJsonValue &Value, TFaultRule &Rule, QString &sError)
{
    if (!Value.isArray()) {
        sError = QStringLiteral("\"alerts\" must be an array of {\"title\", \"text\"}");
        return false;
    }
    for (const QJsonValue Alert : Value.toArray()) {
        if (!Alert.isObject() || !Alert.toObject().value("text").isString()) {
            sError = QStringLiteral("every alert needs a \"text\" string");
            return false;
        }
        const QJsonObject Object = Alert.toObject();
        Rule.Alerts.append({Object.value("title").toString(), Object.value("text").toString()});
    }
    return true;
}

// Fills Rule from one JSON object and stops at the first problem, so after a false return Rule may
// be half filled and must be discarded, as Load does.
bool ReadRule(const QJsonObject &Object, TFaultRule &Rule, QString &sError)
{
    // Checked before anything is read, so a misspelt key fails the load instead of silently
    // leaving its default in force.
    for (auto it = Object.begin(); it != Object.end(); ++it)
        if (!clstKnownKeys.contains(it.key())) {
            sError = QStringLiteral("unknown key \"%1\"").arg(it.key());
            return false;
        }
    if (!Object.value("referencenumber").isString() || Object.value("referencenumber").toString().isEmpty()) {
        sError = QStringLiteral("\"referencenumber\" (a string, \"*\" for any) is required");
        return false;
    }
    Rule.sReferenceNumber = Object.value("referencenumber").toString();
    Rule.sPathContains = Object.value("path_contains").toString();
    Rule.sRequestType = Object.value("requesttype").toString();
    Rule.sTransactionId = Object.value("transactionid").toString();
    Rule.iNth = Object.value("nth").toInt(0);
    Rule.iStatus = Object.value("status").toInt(0);
    // 0 passes because it means that the rule leaves the status alone.
    if (Rule.iStatus != 0 && (Rule.iStatus < 100 || Rule.iStatus > 599)) {
        sError = QStringLiteral("\"status\" must be an HTTP status between 100 and 599");
        return false;
    }
    Rule.Reason = Object.value("reason").toString().toLatin1();
    Rule.iDelayMs = Object.value("delay_ms").toInt(0);
    Rule.iCutBodyAfter = Object.value("cut_body_after").toInt(-1);
    // An absent "cut_body_after" also reads as -1, which means off, so only a key that is present
    // can be refused. 0 is valid: the head is sent and no byte of the body.
    if (Rule.iDelayMs < 0 || Rule.iNth < 0 || (Object.contains("cut_body_after") && Rule.iCutBodyAfter < 0)) {
        sError = QStringLiteral("\"delay_ms\", \"nth\" and \"cut_body_after\" cannot be negative");
        return false;
    }
    Rule.bSilence = Object.value("silence").toBool(false);
    Rule.bDrop = Object.value("drop").toBool(false);
    Rule.bCutAfterStatus = Object.value("cut_after_status").toBool(false);
    // Presence is kept apart from content, so "body": "" scripts an empty reply body rather than
    // the normal reply.
    Rule.bHasBody = Object.contains("body");
    Rule.Body = Object.value("body").toString().toUtf8();
    if (Object.contains("refuse")) {
        const QJsonObject Refuse = Object.value("refuse").toObject();
        // 0 is the result code of a successful reply, so it cannot stand for a refusal. A "refuse"
        // that is not an object reads as code 0 and ends here too.
        if (Refuse.value("code").toInt(0) == 0) {
            sError = QStringLiteral("\"refuse\" needs a non-zero \"code\" and a \"message\"");
            return false;
        }
        Rule.bRefuse = true;
        Rule.iRefuseCode = Refuse.value("code").toInt();
        Rule.sRefuseMessage = Refuse.value("message").toString();
    }
    return !Object.contains("alerts") || ReadAlerts(Object.value("alerts"), Rule, sError);
}

} // namespace

bool TFaultRules::Load(const QString &sPath, QString &sError)
{
    QFile fRulesFile(sPath);
    if (!fRulesFile.open(QIODevice::ReadOnly)) {
        sError = QStringLiteral("cannot read rules file %1: %2").arg(sPath, fRulesFile.errorString());
        return false;
    }
    QJsonParseError ParseError;
    const QJsonDocument Document = QJsonDocument::fromJson(fRulesFile.readAll(), &ParseError);
    if (Document.isNull()) {
        sError = QStringLiteral("rules file %1 is not JSON: %2 at offset %3")
                     .arg(sPath, ParseError.errorString())
                     .arg(ParseError.offset);
        return false;
    }
    const QJsonArray lstRules = Document.isArray() ? Document.array() : Document.object().value("rules").toArray();
    // Failures above this point leave the earlier rules in place. A bad rule further down leaves
    // only the rules read before it.
    fRules.clear();
    for (qsizetype i = 0; i < lstRules.size(); ++i) {
        TFaultRule Rule;
        // Preset for an entry that is not an object, since ReadRule is then not called and sets no
        // message. Rules are numbered from 1 in the message.
        QString sRuleError = QStringLiteral("not an object");
        if (!lstRules[i].isObject() || !ReadRule(lstRules[i].toObject(), Rule, sRuleError)) {
            sError = QStringLiteral("rules file %1, rule %2: %3").arg(sPath).arg(i + 1).arg(sRuleError);
            return false;
        }
        fRules.append(Rule);
    }
    return true;
}

const TFaultRule *TFaultRules::Match(const QString &sReferenceNumber, const QString &sPath, const QString &sRequestType,
                                     const QString &sTransactionId)
{
    // Keeps going after a hit, so that later rules still count the request. With rule 1 at nth 2
    // and rule 2 at nth 0, the first request gets rule 2 and the second gets rule 1, while rule 2
    // has counted both.
    const TFaultRule *Found = nullptr;
    for (TFaultRule &Rule : fRules) {
        const bool bMatches = (Rule.sReferenceNumber == QLatin1String("*") || Rule.sReferenceNumber == sReferenceNumber)
                              && (Rule.sPathContains.isEmpty() || sPath.contains(Rule.sPathContains))
                              && (Rule.sRequestType.isEmpty() || Rule.sRequestType == sRequestType)
                              && (Rule.sTransactionId.isEmpty() || Rule.sTransactionId == sTransactionId);
        if (!bMatches)
            continue;
        // Counted before the comparison, which makes nth 1 the first matching request.
        ++Rule.iMatched;
        if (!Found && (Rule.iNth == 0 || Rule.iNth == Rule.iMatched))
            Found = &Rule;
    }
    return Found;
}

qsizetype TFaultRules::IndexOf(const TFaultRule *Rule) const
{
    // Compares addresses, not contents: a copy of a rule gives -1, and so does nullptr. The index
    // is zero-based.
    for (qsizetype i = 0; i < fRules.size(); ++i)
        if (&fRules[i] == Rule)
            return i;
    return -1;
}

bool TJournal::Open(const QString &sPath, QString &sError)
{
    fFile.setFileName(sPath);
    if (!fFile.open(QIODevice::WriteOnly | QIODevice::Append)) {
        sError = QStringLiteral("cannot open journal %1: %2").arg(sPath, fFile.errorString());
        return false;
    }
    return true;
}

void TJournal::Write(const QJsonObject &Entry)
{
    // Without an open file entries are dropped quietly, so callers need no check of their own.
    if (!fFile.isOpen())
        return;
    // Compact JSON contains no raw line breaks, so the added newline is what separates entries.
    fFile.write(QJsonDocument(Entry).toJson(QJsonDocument::Compact) + '\n');
    fFile.flush();
}

void TJournal::Close() { fFile.close(); }

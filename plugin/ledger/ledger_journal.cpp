// Taking a settlement journal file over into the ledger: one JSON object a line, each an accepted
// request; a line torn by a full disk is skipped and listed, a malformed record stops the import.
#include "unit_settlementledger.h"

#include "ledger_time.h"

#include "platform/core/errors.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <cctype>
#include <cmath>

namespace {

// At most 65536 bytes are asked for in one read, so a file without line breaks is not drawn into
// memory whole.
constexpr qint64 kMaxJournalLine = qint64{64} * 1024;

QDateTime TimeFromText(const QString &sText)
{
    return LedgerTimeFromText(sText);
}

QString TimeText(const QDateTime &Time)
{
    return LedgerTimeText(Time);
}

qint64 AmountCents(double dAmount)
{
    return LedgerAmountCents(dAmount);
}

// The match is exact and case-sensitive. DecideAttempt compares the same texts, so a new operation
// has to be known in both places.
const QStringList &JournalOperations()
{
    static const QStringList lstOperations = {QStringLiteral("capture"), QStringLiteral("refund"),
                                              QStringLiteral("tax authorizeandcapture"), QStringLiteral("tax refund")};
    return lstOperations;
}

// Upper-case digits and empty text fail, so a caller for whom an empty digest is valid tests for
// that first.
bool IsSha256Hex(const QString &sText)
{
    static const QRegularExpression Hex(QStringLiteral("^[0-9a-f]{64}$"));
    return Hex.match(sText).hasMatch();
}

// A journal record as a ledger row, or the reason it is not one.
QString RowFromJournalRecord(const QJsonObject &Record, TLedgerRow &Row)
{
    // An empty result means success; after a problem Row is only partly filled and must not be
    // used. toString() turns a missing or non-text value into empty text, so a missing reference
    // and an empty one are reported alike.
    Row.Time = TimeFromText(Record.value(QStringLiteral("time")).toString());
    if (!Row.Time.isValid())
        return QStringLiteral("\"time\" is not an ISO 8601 time");
    Row.sReference = Record.value(QStringLiteral("reference")).toString();
    if (Row.sReference.isEmpty())
        return QStringLiteral("\"reference\" is missing");
    Row.sOperation = Record.value(QStringLiteral("operation")).toString();
    if (!JournalOperations().contains(Row.sOperation))
        return QStringLiteral("\"operation\" is not one of capture, refund, tax authorizeandcapture, tax refund");
    const QJsonValue Amount = Record.value(QStringLiteral("amount"));
    // The limit is tested on the double, before the conversion to qint64, which a huge value would
    // not fit. A negative amount passes under the same limit: -12.5 is weighed as 1250 cents.
    if (!Amount.isDouble() || !std::isfinite(Amount.toDouble()) || std::fabs(Amount.toDouble()) * 100.0 > double(kMaxAmountCents) + 0.5)
        return QStringLiteral("\"amount\" is not a number");
    Row.iAmountCents = AmountCents(Amount.toDouble());
    Row.sLast4 = Record.value(QStringLiteral("last4")).toString();
    if (Row.sLast4.size() > 4)
        return QStringLiteral("\"last4\" is longer than four characters");
    Row.sSettlementHash = Record.value(QStringLiteral("settlement_sha256")).toString();
    // A tax settlement has no settlement data, so empty text is valid here; the items digest below
    // has no such exception.
    if (!Row.sSettlementHash.isEmpty() && !IsSha256Hex(Row.sSettlementHash))
        return QStringLiteral("\"settlement_sha256\" is not a SHA-256 digest");
    Row.sItemsHash = Record.value(QStringLiteral("items_sha256")).toString();
    if (!IsSha256Hex(Row.sItemsHash))
        return QStringLiteral("\"items_sha256\" is not a SHA-256 digest");
    // Cut to the width of the reply_code column, so a long code does not stop the import.
    Row.sReplyCode = Record.value(QStringLiteral("reply_code")).toString().left(32);
    Row.State = lsAccepted; // the journal recorded only what the store accepted
    return {};
}

// The JSON objects of one journal line. A record torn by a full disk has the next one glued to
// it: the readable objects are kept, each damaged fragment is counted.
QList<QJsonObject> ObjectsOfLine(const QByteArray &Line, int &iDamaged)
{
    QList<QJsonObject> Objects;
    qsizetype iFrom = 0;
    for (;;) {
        while (iFrom < Line.size() && std::isspace(static_cast<unsigned char>(Line.at(iFrom))))
            ++iFrom;
        if (iFrom >= Line.size())
            break;
        // iFrom stands on a non-space character here, so trimming takes bytes off the end only and
        // an offset in Rest still counts from iFrom.
        const QByteArray Rest = Line.mid(iFrom).trimmed();
        QJsonParseError Error;
        QJsonDocument Document = QJsonDocument::fromJson(Rest, &Error);
        qsizetype iUsed = Rest.size();
        // Two whole records on one line end here: for {"a":1}{"b":2} the parser reports garbage at
        // offset 7, the first 7 bytes are parsed again alone, and the next round starts at the
        // second record.
        if (Error.error == QJsonParseError::GarbageAtEnd) {
            iUsed = Error.offset;
            Document = QJsonDocument::fromJson(Rest.left(iUsed), &Error);
        }
        if (Error.error == QJsonParseError::NoError && Document.isObject()) {
            Objects.append(Document.object());
        } else {
            // Valid JSON that is not an object counts as damaged too. The search starts at 1 to
            // pass over the fragment's own opening, so the loop moves forward: in
            // {"time":"20{"time":"x"} it resumes at offset 11 and keeps the second record.
            ++iDamaged;
            // Go on from the next record's opening, if one follows the fragment.
            const qsizetype iNext = Rest.indexOf("{\"", 1);
            if (iNext < 0)
                break;
            iUsed = iNext;
        }
        iFrom += iUsed;
    }
    return Objects;
}


} // namespace

TLedgerImport TSettlementLedger::ImportJournal(const QString &sPath)
{
    QFile File(sPath);
    if (!File.open(QIODevice::ReadOnly))
        throw Exception(QStringLiteral("The settlement journal %1 cannot be read: %2").arg(sPath, File.errorString()));
    EnsureTable();
    TLedgerImport Result;
    // One transaction spans the whole file, so a malformed record on a late line also takes back
    // the rows added before it.
    Begin();
    try {
        int iLine = 0;
        while (!File.atEnd()) {
            ++iLine;
            QByteArray Line = File.readLine(kMaxJournalLine);
            // A last line without a line break is still read as a record; a missing break counts
            // as overlong only while more of the file follows.
            if (!Line.endsWith('\n') && !File.atEnd()) {
                // Longer than any record: the rest of the line is skipped as one damaged fragment.
                while (!File.atEnd() && !File.readLine(kMaxJournalLine).endsWith('\n')) {
                }
                Result.lstDamagedLines.append(iLine);
                continue;
            }
            int iDamaged = 0;
            // Readable records of a damaged line are imported although the line is listed, once
            // however many fragments it holds.
            for (const QJsonObject &Record : ObjectsOfLine(Line, iDamaged))
                ImportRecord(Record, sPath, iLine, Result);
            if (iDamaged > 0)
                Result.lstDamagedLines.append(iLine);
        }
        // Tested before the commit, because a read error can end the loop early and would
        // otherwise pass for the end of the file.
        if (File.error() != QFileDevice::NoError)
            throw Exception(QStringLiteral("The settlement journal %1 cannot be read: %2").arg(sPath, File.errorString()));
        Commit();
    } catch (const Exception &) {
        Rollback();
        throw;
    }
    return Result;
}

void TSettlementLedger::ImportRecord(const QJsonObject &Record, const QString &sPath, int iLine, TLedgerImport &Result)
{
    TLedgerRow Row;
    const QString sProblem = RowFromJournalRecord(Record, Row);
    if (!sProblem.isEmpty())
        throw Exception(QStringLiteral("%1:%2: %3; nothing was imported").arg(sPath).arg(iLine).arg(sProblem));
    // The order of these columns must match the order of the values bound below. Till, user and
    // last four digits are not compared, so importing the same file again, even from another till,
    // adds no second row.
    QStringList lstWhere;
    for (const char *pColumn : {"time_utc", "reference", "operation", "amount_cents", "settlement_sha256", "items_sha256"})
        lstWhere << fSql.Equals(QLatin1String(pColumn));
    const QList<TLedgerRow> Existing =
        Select(lstWhere.join(QStringLiteral(" AND ")) + QStringLiteral(" AND state = 'accepted'"),
               {TimeText(Row.Time), Row.sReference, Row.sOperation, Row.iAmountCents, Row.sSettlementHash, Row.sItemsHash},
               false);
    if (!Existing.isEmpty()) {
        ++Result.iAlreadyThere;
        return;
    }
    // The journal fields read above name neither till nor user, so the row carries those of the
    // importing ledger.
    Row.sTill = fTill;
    Row.sUser = fUser;
    Insert(Row, true);
    ++Result.iAdded;
}

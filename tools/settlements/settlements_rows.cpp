/*
 * Reads ledger rows for the reports and for finding open attempts. Both public functions return
 * nothing when the table is absent, and otherwise go through SelectInto, which runs one SELECT and
 * collects the records in a map keyed by id. RowFromQuery does the conversion: a value that does
 * not parse becomes text in sProblem, while a query that fails throws. ReadReportRows then sorts
 * the collected rows into three lists, and ReadOpenAttempts keeps the readable ones.
 */
#include "settlements_rows.h"

#include "platform/core/errors.h"
#include "plugin/ledger/ledger_sql.h"

#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// RowFromQuery reads these columns by position, from 0 for id to 16 for resolution_note, so a
// change of order here must be made there too.
const QString kColumns = QStringLiteral(
    "id, time_utc, till, os_user, reference, operation, amount_cents, last4, settlement_sha256, items_sha256, state, "
    "reply_code, reply_message, resolution, resolved_at, resolved_by, resolution_note");

// The shape every time the ledger writes has; a row without it is checked whatever its day.
const QString kTimeShape = QStringLiteral("____-__-__T__:__:__.___Z");

// Text that does not parse, empty text included, gives an invalid time. Qt takes a text without a
// zone as local time, and the conversion to UTC then shifts it.
QDateTime TimeFromText(const QString &sText)
{
    const QDateTime Time = QDateTime::fromString(sText, Qt::ISODateWithMs);
    return Time.isValid() ? Time.toUTC() : QDateTime();
}

// Finds the enum value whose text, written by the ledger's own function pText, equals sText, so
// the spellings are not repeated here. The match is exact, case included; without one, Value stays
// as it was.
template <typename T>
bool FromText(const QString &sText, const QList<T> &Values, QString (*pText)(T), T &Value)
{
    for (const T Candidate : Values)
        if (pText(Candidate) == sText) {
            Value = Candidate;
            return true;
        }
    return false;
}

// Problems add up, so a row with a bad time and a bad amount names both, separated by "; ".
void AddProblem(TReportRow &Report, const QString &sProblem)
{
    Report.sProblem += (Report.sProblem.isEmpty() ? QString() : QStringLiteral("; ")) + sProblem;
}

TReportRow RowFromQuery(const QSqlQuery &Query)
{
    TReportRow Report;
    TLedgerRow &Row = Report.Row;
    Row.iId = Query.value(0).toLongLong();
    Report.sStoredTime = Query.value(1).toString();
    Row.Time = TimeFromText(Report.sStoredTime);
    if (!Row.Time.isValid())
        AddProblem(Report, QStringLiteral("the time \"%1\" cannot be read").arg(Report.sStoredTime));
    Row.sTill = Query.value(2).toString();
    Row.sUser = Query.value(3).toString();
    Row.sReference = Query.value(4).toString();
    Row.sOperation = Query.value(5).toString();
    const QVariant Amount = Query.value(6);
    // An empty amount is no problem: the row stays readable, with 0 cents and bHasAmount false, so
    // that the sums can count it apart.
    Report.bHasAmount = !Amount.isNull();
    bool bAmountRead = true;
    Row.iAmountCents = Report.bHasAmount ? Amount.toLongLong(&bAmountRead) : 0;
    if (!bAmountRead)
        AddProblem(Report, QStringLiteral("the amount \"%1\" cannot be read").arg(Amount.toString()));
    Row.sLast4 = Query.value(7).toString();
    Row.sSettlementHash = Query.value(8).toString().trimmed();
    Row.sItemsHash = Query.value(9).toString().trimmed();
    Report.sStoredState = Query.value(10).toString();
    // The comparison ignores blanks around the stored state, while sStoredState and the problem
    // text keep it as the table holds it.
    if (!FromText<TLedgerState>(Report.sStoredState.trimmed(), {lsSent, lsAccepted, lsRefused, lsUnanswered},
                                &LedgerStateText, Row.State))
        AddProblem(Report, QStringLiteral("the state \"%1\" is unknown").arg(Report.sStoredState));
    Row.sReplyCode = Query.value(11).toString();
    Row.sReplyMessage = Query.value(12).toString();
    const QString sResolution = Query.value(13).toString();
    if (!FromText<TLedgerResolution>(sResolution.trimmed(), {lrNone, lrContinued, lrTaken, lrNotTaken},
                                     &LedgerResolutionText, Row.Resolution))
        AddProblem(Report, QStringLiteral("the resolution \"%1\" is unknown").arg(sResolution));
    Row.ResolvedAt = TimeFromText(Query.value(14).toString());
    Row.sResolvedBy = Query.value(15).toString();
    Row.sNote = Query.value(16).toString();
    return Report;
}

bool HasTable(const QSqlDatabase &Database)
{
    return TSettlementLedger(Database).HasTable();
}

// Adds the rows that meet sWhere to those already in the map. Values must hold one entry for each
// "?" in sWhere, in the same order. As the id is the key, a row found by two calls is kept once.
void SelectInto(const QSqlDatabase &Database, const QString &sWhere, const QVariantList &Values,
                QMap<qint64, TReportRow> &Rows)
{
    QSqlQuery Query(Database);
    Query.setForwardOnly(true);
    // The table by the name the ledger's own statements use (with its schema on SQL Server).
    const QString sTable = TLedgerSql(Database.driverName() == QLatin1String("QODBC")).Table();
    if (!Query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY id").arg(kColumns, sTable, sWhere)))
        throw Exception(QStringLiteral("The settlement ledger cannot be read: %1").arg(Query.lastError().text()));
    for (const QVariant &Value : Values)
        Query.addBindValue(Value);
    if (!Query.exec())
        throw Exception(QStringLiteral("The settlement ledger cannot be read: %1").arg(Query.lastError().text()));
    while (Query.next()) {
        TReportRow Row = RowFromQuery(Query);
        Rows.insert(Row.Row.iId, Row);
    }
}

// Writes a time in the shape of kTimeShape. Its fixed width makes text order the same as time
// order, which the comparisons on time_utc rely on.
QString TimeText(const QDateTime &Time)
{
    return Time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace

// The period includes FromUtc and excludes ToUtc, so adjoining periods neither share a row nor
// lose one. Two queries fill one map, whose order by id carries over to the three lists.
TReportRows ReadReportRows(const QSqlDatabase &Database, const QDateTime &FromUtc, const QDateTime &ToUtc,
                           const QString &sTill)
{
    TReportRows Result;
    if (!HasTable(Database))
        return Result;
    // The till condition comes last in both queries, so its value is bound after the times.
    const QString sTillFilter = sTill.isEmpty() ? QString() : QStringLiteral(" AND till = ?");
    const QVariantList TillValue = sTill.isEmpty() ? QVariantList() : QVariantList{sTill};
    QMap<qint64, TReportRow> Rows;
    SelectInto(Database, QStringLiteral("time_utc >= ? AND time_utc < ?") + sTillFilter,
               QVariantList{TimeText(FromUtc), TimeText(ToUtc)} + TillValue, Rows);
    // Before the period: what is still open, and what cannot be read (it may be open); and, of any
    // day, a row whose time has not the ledger's shape, as its day is not known.
    SelectInto(Database,
               QStringLiteral("((time_utc < ? AND ((state IN ('sent', 'unanswered') AND resolution = '') OR state IS NULL "
                              "OR resolution IS NULL OR state NOT IN ('sent', 'accepted', 'refused', 'unanswered') OR "
                              "resolution NOT IN ('', 'continued', 'taken', 'not-taken'))) OR time_utc IS NULL OR "
                              "time_utc NOT LIKE '%1')%2")
                   .arg(kTimeShape, sTillFilter),
               QVariantList{TimeText(FromUtc)} + TillValue, Rows);
    // The queries choose by the stored text, this loop by the parsed values. A time without
    // milliseconds fails the LIKE of the second query, whatever its day, but still parses; such a
    // row goes where its real time puts it, or into no list if it lies after the period or is
    // earlier and not open.
    for (const TReportRow &Row : std::as_const(Rows)) {
        // This test has to come first: a row with a problem may have an invalid time or a state
        // that was never set, and neither can be used to place it.
        if (!Row.IsReadable())
            Result.Unreadable.append(Row);
        else if (Row.Row.Time >= FromUtc && Row.Row.Time < ToUtc)
            Result.Period.append(Row);
        else if (Row.Row.Time < FromUtc && Row.Row.IsOpen())
            Result.Earlier.append(Row);
    }
    return Result;
}

QList<TReportRow> ReadOpenAttempts(const QSqlDatabase &Database, const QString &sReference, const QString &sLast4,
                                   const QString &sOperation)
{
    if (!HasTable(Database))
        return {};
    // Each optional filter below adds its condition and its value together, which keeps the
    // placeholders and the bound values in step.
    QString sWhere = QStringLiteral("reference = ? AND state IN ('sent', 'unanswered') AND resolution = ''");
    QVariantList Values{sReference};
    if (!sLast4.isEmpty()) {
        sWhere += QStringLiteral(" AND last4 = ?");
        Values.append(sLast4);
    }
    if (!sOperation.isEmpty()) {
        sWhere += QStringLiteral(" AND operation = ?");
        Values.append(sOperation);
    }
    QMap<qint64, TReportRow> Rows;
    SelectInto(Database, sWhere, Values, Rows);
    QList<TReportRow> Open;
    // A row can meet the query and still have a time or amount that does not parse; it is left out
    // here.
    for (const TReportRow &Row : std::as_const(Rows))
        if (Row.IsReadable())
            Open.append(Row);
    return Open;
}

#include "platform/db/adodb.h"

#include "platform/db/odbcconnection.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

constexpr int DefaultLoginTimeoutSeconds = 15; // what the Windows client waits by default

QString NextConnectionName()
{
    // QtSql keeps connections in a process-wide registry keyed by name, and adding a name twice
    // replaces the earlier one. The atomic counter keeps names distinct even when connections are
    // created on several threads.
    static std::atomic<quint64> iCounter{0};
    return QStringLiteral("TADOConnection-%1").arg(++iCounter);
}

bool IsSqliteProvider(const QString &sProvider)
{
    return sProvider.trimmed().compare(u"SQLite", Qt::CaseInsensitive) == 0;
}

QString DriverMessage(const QSqlError &error)
{
    QString sMessage = error.databaseText().trimmed();
    const QString sDriverText = error.driverText().trimmed();
    // The driver text is added only when the database text doesn't already contain it. "no such
    // table: x" with "Unable to execute statement" gives "no such table: x (Unable to execute
    // statement)".
    if (!sDriverText.isEmpty() && !sMessage.contains(sDriverText))
        sMessage = sMessage.isEmpty() ? sDriverText : sMessage + QStringLiteral(" (") + sDriverText + u')';
    return sMessage.isEmpty() ? QStringLiteral("unknown database error") : sMessage;
}

// The login timeout comes from the ADO "Connect Timeout" property when the string sets it.
int LoginTimeout(const QString &sConnectionString)
{
    // A missing, non-numeric, zero or negative value falls back to the default: "30" gives 30,
    // while "0" and "abc" both give 15.
    bool bOk = false;
    const int iSeconds = ConnectionStringValue(sConnectionString, QStringLiteral("Connect Timeout")).toInt(&bOk);
    return bOk && iSeconds > 0 ? iSeconds : DefaultLoginTimeoutSeconds;
}

void ConfigureSqlite(QSqlDatabase &db, const QString &sConnectionString)
{
    const QString sFile = ConnectionStringValue(sConnectionString, QStringLiteral("Data Source"));
    if (sFile.isEmpty())
        throw EDatabaseError(QStringLiteral("The SQLite connection string names no database file (Data Source)."));
    const QFileInfo info(sFile);
    // QSQLITE would quietly create an empty database, which then fails later with "no such table".
    if (!info.exists())
        throw EDatabaseError(QStringLiteral("The SQLite database file \"%1\" does not exist (an empty database is not created).").arg(sFile));
    if (!info.isFile())
        throw EDatabaseError(QStringLiteral("The SQLite Data Source \"%1\" is not a file.").arg(sFile));
    db.setDatabaseName(sFile);
    // "Mode=Read", as OLE DB writes it, opens the file read-only (a reporting replica, say).
    const bool bReadOnly = ConnectionStringValue(sConnectionString, QStringLiteral("Mode")).trimmed().compare(u"Read", Qt::CaseInsensitive) == 0;
    // The busy timeout is in milliseconds, so a statement that meets another process's lock waits
    // up to 5 seconds before it fails.
    db.setConnectOptions(bReadOnly ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY")
                                   : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
}

void ConfigureSqlServer(QSqlDatabase &db, const QString &sConnectionString)
{
    db.setDatabaseName(OdbcConnectionString(sConnectionString, SqlServerOdbcDriver()));
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(LoginTimeout(sConnectionString)));
}

// An SQLite file opens without reading a byte; asking for its schema proves it is a database.
void CheckSqliteFile(QSqlDatabase &db)
{
    // The query is local, so it is gone, even when this throws, before Open() removes the
    // connection from the registry.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")))
        throw EDatabaseError(QStringLiteral("\"%1\" is not a readable SQLite database: %2").arg(db.databaseName(), DriverMessage(query.lastError())));
}

// A value as an SQL literal, for showing a statement; never part of a statement that runs.
QString SqlLiteral(const QVariant &value, const QString &sStringPrefix)
{
    // Null is tested before the type because a QVariant can be null and still have a type; a null
    // int would otherwise show as 0.
    if (value.isNull())
        return QStringLiteral("NULL");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toString();
    default:
        // Types not listed above, dates included, are shown as quoted text. With the prefix N,
        // O'Brien becomes N'O''Brien'.
        return sStringPrefix + u'\'' + value.toString().replace(u'\'', QStringLiteral("''")) + u'\'';
    }
}

// Where the quoted part that opens at sText[iAt] ends (the index of its closing character, or the
// end of the text). Quotes inside are doubled, so a doubled closer stays inside.
qsizetype QuotedEnd(const QString &sText, qsizetype iAt, QChar closer)
{
    qsizetype i = iAt + 1;
    while (i < sText.size()) {
        if (sText.at(i) == closer) {
            // A doubled closer is stepped over as a pair. In 'a''b' the quotes at 2 and 3 are
            // skipped together and the one at 5 ends the part.
            if (i + 1 < sText.size() && sText.at(i + 1) == closer) {
                i += 2;
                continue;
            }
            return i;
        }
        ++i;
    }
    // With no closer, the result is one past the last character. The caller's mid() clamps that,
    // so the rest of the text is copied and its loop ends.
    return sText.size();
}

// Where the comment that opens at sText[iAt] ends (its last character), or -1 when none opens there.
qsizetype CommentEnd(const QString &sText, qsizetype iAt)
{
    const QStringView rest = QStringView(sText).mid(iAt);
    if (rest.startsWith(u"--")) {
        const qsizetype iLineEnd = sText.indexOf(u'\n', iAt);
        return iLineEnd < 0 ? sText.size() - 1 : iLineEnd;
    }
    if (rest.startsWith(u"/*")) {
        const qsizetype iClose = sText.indexOf(QStringLiteral("*/"), iAt + 2);
        return iClose < 0 ? sText.size() - 1 : iClose + 1;
    }
    return -1;
}

} // namespace

QString SqlTextWithValues(const QString &sCommandText, const QVariantList &values, const QString &sStringPrefix)
{
    QString sResult;
    sResult.reserve(sCommandText.size());
    qsizetype iValue = 0;
    qsizetype i = 0;
    while (i < sCommandText.size()) {
        const QChar c = sCommandText.at(i);
        qsizetype iEnd = -1;
        if (c == u'\'' || c == u'"')
            iEnd = QuotedEnd(sCommandText, i, c);
        else if (c == u'[')
            iEnd = QuotedEnd(sCommandText, i, u']');
        else
            iEnd = CommentEnd(sCommandText, i);
        if (iEnd >= 0) {
            // Quoted parts and comments are copied whole, delimiters included, so a ? inside them
            // neither changes nor uses up a value.
            sResult += QStringView(sCommandText).mid(i, iEnd - i + 1);
            i = iEnd + 1;
            continue;
        }
        // Values are used strictly in order. A ? left over once they run out stays as it is, and
        // surplus values are ignored. With the value 7, "a = ? AND b = '?'" becomes "a = 7 AND b =
        // '?'".
        if (c == u'?' && iValue < values.size())
            sResult += SqlLiteral(values.at(iValue++), sStringPrefix);
        else
            sResult += c;
        ++i;
    }
    return sResult;
}

// ---------------------------------------------------------------------------------------------
// TADOConnection

TADOConnection::TADOConnection(QObject *owner) : QObject(owner), fConnectionName(NextConnectionName()) {}

TADOConnection::~TADOConnection()
{
    Close();
}

QString TADOConnection::ConnectionString() const
{
    return fConnectionString;
}

void TADOConnection::SetConnectionString(const QString &sConnectionString)
{
    // Setting the same string again leaves an open connection alone. A different one closes it,
    // and the caller has to open it again.
    if (sConnectionString == fConnectionString)
        return;
    Close();
    fConnectionString = sConnectionString;
}

bool TADOConnection::LoginPrompt() const
{
    return fLoginPrompt;
}

void TADOConnection::SetLoginPrompt(bool bLoginPrompt)
{
    fLoginPrompt = bLoginPrompt;
}

void TADOConnection::Open()
{
    if (fConnected)
        return;
    const QString sProvider = Provider();
    QString sDriver;
    if (IsSqliteProvider(sProvider))
        sDriver = QStringLiteral("QSQLITE");
    else if (IsSqlServerProvider(sProvider))
        sDriver = QStringLiteral("QODBC");
    else if (sProvider.isEmpty())
        throw EDatabaseError(QStringLiteral("The connection string names no Provider."));
    else
        throw EDatabaseError(QStringLiteral("Unsupported database provider \"%1\" (supported: SQLite, SQLOLEDB, SQLNCLI, MSOLEDBSQL).").arg(sProvider));
    // Checked before anything is registered, so a missing driver plugin gives a clear message and
    // leaves nothing to undo.
    if (!QSqlDatabase::isDriverAvailable(sDriver))
        throw EDatabaseError(QStringLiteral("The Qt database driver %1 is not installed.").arg(sDriver));

    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(sDriver, fConnectionName);
        if (sDriver == u"QSQLITE")
            ConfigureSqlite(db, fConnectionString);
        else
            ConfigureSqlServer(db, fConnectionString);
        // ODBC driver messages can quote the connection string, hence the masking before the text
        // goes into the exception.
        if (!db.open())
            throw EDatabaseError(MaskConnectionStringPassword(DriverMessage(db.lastError())));
        if (sDriver == u"QSQLITE")
            CheckSqliteFile(db);
    } catch (...) {
        QSqlDatabase::removeDatabase(fConnectionName); // the only handle went out of scope above
        throw;
    }
    // Set only after every step has succeeded. After a failure the name is free again and the flag
    // is still false, so Open() can simply be retried.
    fConnected = true;
}

void TADOConnection::Close()
{
    DropPreparedQueries(); // before the database goes: a query outliving it would warn and fail
    if (!QSqlDatabase::contains(fConnectionName)) {
        fConnected = false;
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(fConnectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(fConnectionName);
    fConnected = false;
}

QSqlQuery *TADOConnection::PreparedQuery(const QString &sCommandText, QSqlError &error, bool *pbKept)
{
    // A run prepares a handful of statements; a caller making ever new texts cannot grow this.
    constexpr size_t kMaxPrepared = 32;
    const auto found = fPrepared.find(sCommandText);
    if (pbKept)
        *pbKept = found != fPrepared.end();
    if (found != fPrepared.end())
        return found->second.get();
    auto query = std::make_unique<QSqlQuery>(Database());
    query->setForwardOnly(true);
    if (!query->prepare(sCommandText)) {
        error = query->lastError();
        return nullptr;
    }
    if (fPrepared.size() >= kMaxPrepared)
        DropPreparedQueries();
    return fPrepared.emplace(sCommandText, std::move(query)).first->second.get();
}

void TADOConnection::ForgetPreparedQuery(const QString &sCommandText)
{
    fPrepared.erase(sCommandText);
}

void TADOConnection::DropPreparedQueries()
{
    fPrepared.clear();
}

bool TADOConnection::Connected() const
{
    return fConnected;
}

void TADOConnection::SetConnected(bool bConnected)
{
    if (bConnected)
        Open();
    else
        Close();
}

QString TADOConnection::Provider() const
{
    // The string is parsed anew on each call, so this and IsSqlServer() throw EDatabaseError when
    // it is malformed. A string without a Provider gives an empty result.
    return ConnectionStringValue(fConnectionString, QStringLiteral("Provider"));
}

bool TADOConnection::IsSqlServer() const
{
    return IsSqlServerProvider(Provider());
}

QSqlDatabase TADOConnection::Database() const
{
    // fConnected records what Open() and Close() did, not whether the server still answers. The
    // returned handle shares the registered connection, so callers should drop it, and any query
    // built on it, before Close().
    if (!fConnected)
        throw EDatabaseError(QStringLiteral("The database connection is not open."));
    return QSqlDatabase::database(fConnectionName, false);
}

QString TADOConnection::ConnectionName() const
{
    return fConnectionName;
}

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(const QString &sFieldName, const QVariant &value) : fFieldName(sFieldName), fValue(value) {}

QString TField::FieldName() const
{
    return fFieldName;
}

bool TField::IsNull() const
{
    return fValue.isNull();
}

QVariant TField::Value() const
{
    return fValue;
}

QString TField::AsString() const
{
    if (fValue.isNull())
        return QString();
    // Fifteen significant digits hide binary rounding noise: 0.30000000000000004 reads as "0.3".
    // Very large values switch to exponent form, so 1e15 reads as "1e+15".
    if (fValue.typeId() == QMetaType::Double || fValue.typeId() == QMetaType::Float)
        return QString::number(fValue.toDouble(), 'g', 15);
    return fValue.toString();
}

// Null reads as 0. Floating point values are rounded, halves away from zero, so 2.5 gives 3 and
// -2.5 gives -3. Text must hold a whole number: " 42 " gives 42, but "12.5" throws.
int TField::AsInteger() const
{
    if (fValue.isNull())
        return 0;
    bool bOk = false;
    qlonglong iValue = 0;
    if (fValue.typeId() == QMetaType::Double || fValue.typeId() == QMetaType::Float) {
        const double dValue = std::round(fValue.toDouble());
        bOk = std::isfinite(dValue);
        iValue = bOk ? static_cast<qlonglong>(dValue) : 0;
    } else if (fValue.typeId() == QMetaType::QString) {
        iValue = fValue.toString().trimmed().toLongLong(&bOk);
    } else {
        iValue = fValue.toLongLong(&bOk);
    }
    // The value is held in 64 bits up to this check, so a bigint such as 3000000000 raises an
    // error instead of wrapping when narrowed to int.
    if (!bOk || iValue < std::numeric_limits<int>::min() || iValue > std::numeric_limits<int>::max())
        throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(AsString(), fFieldName));
    return static_cast<int>(iValue);
}

// Null reads as 0.0. Text is parsed with a decimal point whatever the system locale, so "1.5"
// converts and "1,5" throws.
double TField::AsFloat() const
{
    if (fValue.isNull())
        return 0.0;
    bool bOk = false;
    const double dValue = fValue.typeId() == QMetaType::QString ? fValue.toString().trimmed().toDouble(&bOk) : fValue.toDouble(&bOk);
    if (!bOk)
        throw EDatabaseError(QStringLiteral("'%1' is not a valid floating point value for field '%2'").arg(AsString(), fFieldName));
    return dValue;
}

// ---------------------------------------------------------------------------------------------
// TADODataSet

TADODataSet::TADODataSet(QObject *owner) : QObject(owner) {}

TADODataSet::~TADODataSet() = default;

void TADODataSet::SetConnection(TADOConnection *connection)
{
    // Rows fetched through the previous connection are dropped. The dataset doesn't own the
    // connection; it only watches it through a QPointer.
    Close();
    fConnection = connection;
}

TADOConnection *TADODataSet::Connection() const
{
    return fConnection.data();
}

QString TADODataSet::CommandText() const
{
    return fCommandText;
}

void TADODataSet::SetCommandText(const QString &sCommandText, const QVariantList &parameters)
{
    Close();
    fCommandText = sCommandText;
    fParameters = parameters;
}

QVariantList TADODataSet::Parameters() const
{
    return fParameters;
}

void TADODataSet::AddParameter(const QVariant &value)
{
    Close();
    fParameters.append(value);
}

QString TADODataSet::StatementText() const
{
    return SqlTextWithValues(fCommandText, fParameters);
}

void TADODataSet::Open()
{
    if (fActive)
        return;
    if (fConnection.isNull())
        throw EDatabaseError(QStringLiteral("The dataset has no connection."));
    if (fCommandText.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("The dataset has no command text."));
    fConnection->Open(); // a dataset opens its connection, as the ADO components do

    // A statement without values runs as written, so T-SQL batches reach the server unprepared as
    // they always have; one with values is prepared (once per connection) and gets every value bound.
    if (fParameters.isEmpty()) {
        QSqlQuery query(fConnection->Database());
        query.setForwardOnly(true);
        Run(query, false);
        return;
    }
    QSqlError error;
    bool bKept = false;
    QSqlQuery *query = fConnection->PreparedQuery(fCommandText, error, &bKept);
    if (!query)
        throw EDatabaseError(QStringLiteral("%1\nStatement: %2").arg(DriverMessage(error), StatementText()));
    if (!bKept) {
        Run(*query, true);
        return;
    }
    try {
        Run(*query, true);
    } catch (const EDatabaseError &) {
        // A driver may have dropped the statement since (some ODBC drivers do at a commit): it is
        // prepared afresh and run once more. A statement that failed changed nothing, and one that
        // fails for its own reasons fails again with the same error.
        fConnection->ForgetPreparedQuery(fCommandText);
        query = fConnection->PreparedQuery(fCommandText, error);
        if (!query)
            throw EDatabaseError(QStringLiteral("%1\nStatement: %2").arg(DriverMessage(error), StatementText()));
        Run(*query, true);
    }
}

// Runs the query and reads every row; a kept prepared query is reset afterwards whatever happened,
// so it holds no lock or cursor while it waits for its next values.
void TADODataSet::Run(QSqlQuery &query, bool bPrepared)
{
    try {
        if (bPrepared)
            for (qsizetype i = 0; i < fParameters.size(); ++i)
                query.bindValue(int(i), fParameters[i]);
        if (!(bPrepared ? query.exec() : query.exec(fCommandText)))
            throw EDatabaseError(QStringLiteral("%1\nStatement: %2").arg(DriverMessage(query.lastError()), StatementText()));
        ReadRows(query);
    } catch (...) {
        query.finish();
        throw;
    }
    query.finish();
}

void TADODataSet::ReadRows(QSqlQuery &query)
{
    QStringList names;
    QVector<QVector<QVariant>> rows;
    // A T-SQL batch may report row counts before the result set that matters.
    while (!query.isSelect() && query.nextResult()) {
    }
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i));
    while (query.isSelect() && query.next()) {
        QVector<QVariant> row;
        row.reserve(names.size());
        for (int i = 0; i < names.size(); ++i)
            row.append(query.value(i));
        rows.append(row);
    }
    if (query.lastError().isValid())
        throw EDatabaseError(QStringLiteral("%1\nStatement: %2").arg(DriverMessage(query.lastError()), StatementText()));
    fFieldNames = names;
    fRows = rows;
    fRecNo = 0;
    fActive = true;
}

void TADODataSet::Close()
{
    // Command text, parameters and connection are kept, so Close() followed by Open() runs the
    // same statement again and fetches fresh rows.
    fActive = false;
    fFieldNames.clear();
    fRows.clear();
    fRecNo = 0;
}

bool TADODataSet::Active() const
{
    return fActive;
}

int TADODataSet::RecordCount() const
{
    return fActive ? static_cast<int>(fRows.size()) : 0;
}

void TADODataSet::First()
{
    fRecNo = 0;
}

void TADODataSet::Next()
{
    // The position may rest one past the last row but no further. With 3 rows it runs from 0 to 3,
    // and 3 is where Eof() turns true.
    if (fRecNo < fRows.size())
        ++fRecNo;
}

bool TADODataSet::Eof() const
{
    return !fActive || fRecNo >= fRows.size();
}

int TADODataSet::FieldIndex(const QString &sName) const
{
    for (int i = 0; i < fFieldNames.size(); ++i) {
        // When a join returns two columns with the same name, the first one wins; the other can be
        // reached only by position through Fields().
        if (fFieldNames.at(i).compare(sName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<TField> TADODataSet::FindField(const QString &sName) const
{
    const int iIndex = FieldIndex(sName);
    // An empty optional means the column is not in the result. A column that exists but has no
    // value comes back as a TField whose IsNull() is true.
    if (iIndex < 0)
        return std::nullopt;
    return Fields(iIndex);
}

TField TADODataSet::FieldByName(const QString &sName) const
{
    const int iIndex = FieldIndex(sName);
    if (iIndex < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(sName));
    return Fields(iIndex);
}

QStringList TADODataSet::FieldNames() const
{
    return fFieldNames;
}

int TADODataSet::FieldCount() const
{
    return static_cast<int>(fFieldNames.size());
}

// Past the last record (or in an empty result) every field reads as null, so callers get empty
// texts rather than an error.
TField TADODataSet::Fields(int iIndex) const
{
    // A closed dataset has no field names, so every index is rejected here.
    if (iIndex < 0 || iIndex >= fFieldNames.size())
        throw EDatabaseError(QStringLiteral("Field index %1 out of range (the dataset has %2 fields)").arg(iIndex).arg(fFieldNames.size()));
    // The TField receives its own copy of the value, so it stays valid, and unchanged, after
    // Next() or Close().
    const QVariant value = fRecNo < fRows.size() ? fRows.at(fRecNo).at(iIndex) : QVariant();
    return TField(fFieldNames.at(iIndex), value);
}

#include "platform/db/adodb.h"

#include "platform/db/odbcconnection.h"
#include "platform/db/sqldialect.h"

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
    if (!sDriverText.isEmpty() && !sMessage.contains(sDriverText))
        sMessage = sMessage.isEmpty() ? sDriverText : sMessage + QStringLiteral(" (") + sDriverText + u')';
    return sMessage.isEmpty() ? QStringLiteral("unknown database error") : sMessage;
}

// The login timeout comes from the ADO "Connect Timeout" property when the string sets it.
int LoginTimeout(const QString &sConnectionString)
{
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
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
}

void ConfigureSqlServer(QSqlDatabase &db, const QString &sConnectionString)
{
    db.setDatabaseName(OdbcConnectionString(sConnectionString, FreeTdsDriverPath()));
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(LoginTimeout(sConnectionString)));
}

// An SQLite file opens without reading a byte; asking for its schema proves it is a database.
void CheckSqliteFile(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")))
        throw EDatabaseError(QStringLiteral("\"%1\" is not a readable SQLite database: %2").arg(db.databaseName(), DriverMessage(query.lastError())));
}

} // namespace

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
    if (!QSqlDatabase::isDriverAvailable(sDriver))
        throw EDatabaseError(QStringLiteral("The Qt database driver %1 is not installed.").arg(sDriver));

    try {
        QSqlDatabase db = QSqlDatabase::addDatabase(sDriver, fConnectionName);
        if (sDriver == u"QSQLITE")
            ConfigureSqlite(db, fConnectionString);
        else
            ConfigureSqlServer(db, fConnectionString);
        if (!db.open())
            throw EDatabaseError(MaskConnectionStringPassword(DriverMessage(db.lastError())));
        if (sDriver == u"QSQLITE")
            CheckSqliteFile(db);
    } catch (...) {
        QSqlDatabase::removeDatabase(fConnectionName); // the only handle went out of scope above
        throw;
    }
    fConnected = true;
}

void TADOConnection::Close()
{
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
    return ConnectionStringValue(fConnectionString, QStringLiteral("Provider"));
}

bool TADOConnection::IsSqlServer() const
{
    return IsSqlServerProvider(Provider());
}

const TSqlDialect &TADOConnection::Dialect() const
{
    return IsSqlServer() ? SqlServerDialect() : SqliteDialect();
}

QSqlDatabase TADOConnection::Database() const
{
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
    if (fValue.typeId() == QMetaType::Double || fValue.typeId() == QMetaType::Float)
        return QString::number(fValue.toDouble(), 'g', 15);
    return fValue.toString();
}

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
    if (!bOk || iValue < std::numeric_limits<int>::min() || iValue > std::numeric_limits<int>::max())
        throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(AsString(), fFieldName));
    return static_cast<int>(iValue);
}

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

void TADODataSet::SetCommandText(const QString &sCommandText)
{
    Close();
    fCommandText = sCommandText;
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

    QStringList names;
    QVector<QVector<QVariant>> rows;
    {
        QSqlQuery query(fConnection->Database());
        query.setForwardOnly(true);
        if (!query.exec(fCommandText))
            throw EDatabaseError(QStringLiteral("%1\nStatement: %2").arg(DriverMessage(query.lastError()), fCommandText));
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
            throw EDatabaseError(QStringLiteral("%1\nStatement: %2").arg(DriverMessage(query.lastError()), fCommandText));
    }
    fFieldNames = names;
    fRows = rows;
    fRecNo = 0;
    fActive = true;
}

void TADODataSet::Close()
{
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
        if (fFieldNames.at(i).compare(sName, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<TField> TADODataSet::FindField(const QString &sName) const
{
    const int iIndex = FieldIndex(sName);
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
    if (iIndex < 0 || iIndex >= fFieldNames.size())
        throw EDatabaseError(QStringLiteral("Field index %1 out of range (the dataset has %2 fields)").arg(iIndex).arg(fFieldNames.size()));
    const QVariant value = fRecNo < fRows.size() ? fRows.at(fRecNo).at(iIndex) : QVariant();
    return TField(fFieldNames.at(iIndex), value);
}

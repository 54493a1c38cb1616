#pragma once

#include "platform/db/connectionstring.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>

class TADOConnection;

// Statements that only T-SQL can run, answered per backend.
class TSqlDialect {
public:
    virtual ~TSqlDialect() = default;
    // Whether a user table of that name exists in the connected database.
    virtual bool UserTableExists(TADOConnection &connection, const QString &sTable) const = 0;
    // Names of the user databases on the server (SQLite: the main file's database name).
    virtual QStringList ListDatabases(TADOConnection &connection) const = 0;
};

// Stands in for the ADO connection component: an OLE DB connection string opened through QtSql.
class TADOConnection : public QObject {
    Q_OBJECT
public:
    explicit TADOConnection(QObject *owner = nullptr);
    ~TADOConnection() override; // closes and removes its own QSqlDatabase connection name

    QString ConnectionString() const;
    void SetConnectionString(const QString &sConnectionString); // closes an open connection first

    bool LoginPrompt() const;
    void SetLoginPrompt(bool bLoginPrompt); // stored only; this layer never prompts

    void Open();  // throws EDatabaseError with the driver's message (password masked)
    void Close();
    bool Connected() const;
    void SetConnected(bool bConnected); // true -> Open(), false -> Close()

    QString Provider() const; // the Provider value as written ("SQLOLEDB.1", "SQLite", ...)
    bool IsSqlServer() const;
    const TSqlDialect &Dialect() const;

    QSqlDatabase Database() const; // the open database; throws EDatabaseError when not connected
    QString ConnectionName() const; // the unique QSqlDatabase connection name of this object

private:
    QString fConnectionString;
    QString fConnectionName;
    bool fLoginPrompt = true;
    bool fConnected = false;
};

// The value of one field of the current record.
class TField {
public:
    TField() = default;
    TField(const QString &sFieldName, const QVariant &value);

    QString FieldName() const;
    QString AsString() const;
    int AsInteger() const; // throws EDatabaseError when the value is not an integer
    double AsFloat() const; // throws EDatabaseError when the value is not a number
    bool IsNull() const;
    QVariant Value() const;

private:
    QString fFieldName;
    QVariant fValue;
};

// Client-side cursor over the result of CommandText: Open() reads every row, so RecordCount is
// exact on every backend.
class TADODataSet : public QObject {
    Q_OBJECT
public:
    explicit TADODataSet(QObject *owner = nullptr);
    ~TADODataSet() override;

    void SetConnection(TADOConnection *connection);
    TADOConnection *Connection() const;
    QString CommandText() const;
    void SetCommandText(const QString &sCommandText); // closes an open dataset first

    void Open(); // runs CommandText as written; throws EDatabaseError (driver message + statement)
    void Close();
    bool Active() const;

    int RecordCount() const;
    void First();
    void Next();
    bool Eof() const;

    TField FieldByName(const QString &sName) const; // throws EDatabaseError "Field 'X' not found"
    std::optional<TField> FindField(const QString &sName) const; // case-insensitive, non-failing
    QStringList FieldNames() const;
    int FieldCount() const;
    TField Fields(int iIndex) const; // by position in the select list, 0-based

private:
    int FieldIndex(const QString &sName) const;

    QPointer<TADOConnection> fConnection; // cleared when the connection is destroyed first
    QString fCommandText;
    bool fActive = false;
    QStringList fFieldNames;
    QVector<QVector<QVariant>> fRows;
    int fRecNo = 0;
};

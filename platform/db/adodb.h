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
#include <unordered_map>

class QSqlError;
class QSqlQuery;
class TADOConnection;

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

    QSqlDatabase Database() const; // the open database; throws EDatabaseError when not connected
    QString ConnectionName() const; // the unique QSqlDatabase connection name of this object

    // The statement prepared on the open connection, kept while it stays open so that a statement
    // run for every order is parsed once and only gets new values; a bounded number are kept.
    // nullptr, with the driver's error, when the driver refuses the text. Owned by the connection.
    // pbKept tells whether it was prepared by an earlier call.
    QSqlQuery *PreparedQuery(const QString &sCommandText, QSqlError &error, bool *pbKept = nullptr);
    void ForgetPreparedQuery(const QString &sCommandText);

private:
    void DropPreparedQueries();

    QString fConnectionString;
    QString fConnectionName;
    bool fLoginPrompt = true;
    bool fConnected = false;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> fPrepared;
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

// The statement with each ? placeholder shown as its value written as an SQL literal (strings in
// single quotes with inner quotes doubled, preceded by sStringPrefix; null as NULL). For logs and
// messages only: statements always run with their values bound. A ? inside a quoted string,
// a quoted identifier or a comment is text, not a placeholder.
QString SqlTextWithValues(const QString &sCommandText, const QVariantList &values, const QString &sStringPrefix = QString());

// Client-side cursor over the result of CommandText: Open() reads every row, so RecordCount is
// exact on every backend. Values reach the statement as bound parameters, one for each ?
// placeholder of the command text, in order; no value is ever pasted into the text.
class TADODataSet : public QObject {
    Q_OBJECT
public:
    explicit TADODataSet(QObject *owner = nullptr);
    ~TADODataSet() override;

    void SetConnection(TADOConnection *connection);
    TADOConnection *Connection() const;
    QString CommandText() const;
    // Closes an open dataset first; the parameters replace those of the previous text.
    void SetCommandText(const QString &sCommandText, const QVariantList &parameters = {});
    QVariantList Parameters() const;
    void AddParameter(const QVariant &value); // binds the next ? placeholder; closes an open dataset first
    QString StatementText() const; // the command text with its values in place, for logs and messages

    void Open(); // runs CommandText with its parameters bound; throws EDatabaseError (driver message + statement)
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
    void Run(QSqlQuery &query, bool bPrepared);
    void ReadRows(QSqlQuery &query);

    QPointer<TADOConnection> fConnection; // cleared when the connection is destroyed first
    QString fCommandText;
    QVariantList fParameters;
    bool fActive = false;
    QStringList fFieldNames;
    QVector<QVector<QVariant>> fRows;
    int fRecNo = 0;
};

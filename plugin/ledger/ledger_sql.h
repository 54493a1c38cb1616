#pragma once

// The settlement ledger's statements in the dialect of its database, as text: SQLite, or SQL Server
// through QODBC. On SQL Server the table is named with its schema, a parameter compared with or
// written to a VARCHAR column is cast to that column's type (QODBC binds every text as NVARCHAR,
// which would make the server convert the column and pass over its index), and the row's time is
// the server's.

#include <QString>
#include <QStringList>

// Longest text each column keeps, the same on both databases, so that what one accepts the other does.
struct TLedgerLimits {
    static constexpr int iTill = 64;
    static constexpr int iUser = 128;
    static constexpr int iReference = 255;
    static constexpr int iLast4 = 4;
    static constexpr int iReplyCode = 32;
    static constexpr int iMessage = 1000;
};

class TLedgerSql {
public:
    explicit TLedgerSql(bool bSqlServer) : fSqlServer(bSqlServer) {}

    bool IsSqlServer() const { return fSqlServer; }
    QString Table() const;
    // The placeholder of a value for sColumn: "?", or on SQL Server "CAST(? AS VARCHAR(n))" for a
    // VARCHAR column.
    QString Param(const QString &sColumn) const;
    // "column = <placeholder>".
    QString Equals(const QString &sColumn) const;

    QString HasTable() const;
    // Run directly on the connection, never prepared: a SET inside sp_executesql ends with it.
    QString SerializableIsolation() const;
    QString ReadCommittedIsolation() const;

    QString Select(const QString &sWhere, bool bLockForClaim) const;
    // Values: (without bServerTime: time_utc,) till, os_user, reference, operation, amount_cents, last4,
    // settlement_sha256, items_sha256, state, reply_code, reply_message. bServerTime (SQL Server only):
    // the row's time is the server's clock. On SQL Server the statement is one batch that stops at the
    // first error and yields the new row's id and time, or no row.
    QString Insert(bool bServerTime) const;
    // Values: state, reply_code, reply_message, (with bAmount: amount_cents,) id. Only a sent attempt
    // takes an outcome, resolved or not: an answer that comes after a resolution is still kept.
    QString Complete(bool bAmount) const;
    // Values: (SQLite: resolved_at,) resolved_by, id.
    QString Continued() const;
    // Values: resolution, (SQLite: resolved_at,) resolved_by, resolution_note, reference, then last4
    // and operation when named, then the time an attempt still "sent" must be older than.
    QString Resolve(bool bLast4, bool bOperation, bool bSentBefore = false) const;

private:
    QString Now() const; // the server's UTC time as the table writes it
    bool fSqlServer;
};

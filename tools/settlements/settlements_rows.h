#pragma once

// The rows a report shows, read so that none is lost: a row whose time, state, resolution or amount
// cannot be read is kept with what is wrong with it, instead of ending the report.

#include "plugin/ledger/unit_settlementledger.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

struct TReportRow {
    TLedgerRow Row;
    bool bHasAmount = true; // false: the amount column is empty (a tax settlement whose tax was not known)
    QString sProblem;       // why the row cannot be read; empty when it can
    QString sStoredTime;    // time_utc and state as the table holds them
    QString sStoredState;

    bool IsReadable() const { return sProblem.isEmpty(); }
};

struct TReportRows {
    QList<TReportRow> Earlier;    // open attempts of the days before the period
    QList<TReportRow> Period;     // the period's readable rows
    QList<TReportRow> Unreadable; // of the period, of earlier days, and those whose time cannot be read
};

// Every list in the order of the rows' ids (the order they were written in). Throws Exception when
// the database cannot be asked; a ledger without its table has no rows.
TReportRows ReadReportRows(const QSqlDatabase &Database, const QDateTime &FromUtc, const QDateTime &ToUtc,
                           const QString &sTill);
// The readable open attempts of sReference, of those the options name (an empty option names every
// value), as resolve would find them.
QList<TReportRow> ReadOpenAttempts(const QSqlDatabase &Database, const QString &sReference, const QString &sLast4,
                                   const QString &sOperation);

#pragma once

// The day sheet's figures: per till and for the store, the count and amount of each operation,
// what is still open, what cannot be read, and the answers that contradict a resolution.

#include "settlements_rows.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>

struct TSettlementDays {
    QDate From;
    QDate To;      // inclusive
    QString sTill; // empty: every till
};

// How many rows, and the sum of those with an amount.
struct TOperationSum {
    int iCount = 0;
    int iWithoutAmount = 0;
    qint64 iCents = 0;

    void Add(const TReportRow &Row);
};

struct TSettlementTotals {
    TOperationSum Captured; // accepted, or resolved as taken or continued
    TOperationSum Refunded;
    TOperationSum TaxSettled;
    TOperationSum TaxRefunded;
    TOperationSum Refused;           // every operation the store said no to
    QMap<QString, int> RefusedWhy;   // the store's reply code and message, and how often
    TOperationSum Continued;         // continued by hand at the cashier's prompt
    int iOpen = 0;

    qint64 NetCents() const { return Captured.iCents - Refunded.iCents; }
    void Add(const TReportRow &Row);
};

struct TSettlementSheet {
    TSettlementTotals Store;
    QMap<QString, TSettlementTotals> Tills;
    TOperationSum EarlierOpen;
    int iUnreadable = 0;
    int iContradictions = 0;

    // Why the day cannot be closed as it is; empty when it can (exit status 0).
    QString Attention() const;
};

TSettlementSheet MakeSheet(const TReportRows &Rows);

// Counts as money the store took: its answer when one came, else the resolution.
bool CountsAsSettled(const TLedgerRow &Row);
// The contradiction of a late answer with the row's resolution; empty when there is none.
QString Contradiction(const TLedgerRow &Row);
// A value from the table on one line: line breaks and other control characters escaped as \n,
// \r, \t or \xNN (and the backslash itself as \\), so no text can start a line of its own.
QString OneLine(const QString &sText);
// The state, "OPEN" for an open attempt, and a resolution with who made it and when.
QString StateWithResolution(const TLedgerRow &Row);
QString PeriodText(const TSettlementDays &Days);
QString AmountText(const TReportRow &Row);
// The amount with the count of those without one, as "2.30" or "2.30 (1 without an amount)".
QString SumText(const TOperationSum &Sum);

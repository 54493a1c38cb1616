#pragma once

// The day's reconciliation of the settlement ledger: what each order had captured, refunded and tax
// settled, attempt by attempt, as text for a person, CSV for a spreadsheet, or a printable PDF
// through the report engine.

#include "plugin/ledger/unit_settlementledger.h"

#include <QDate>
#include <QList>
#include <QString>

struct TSettlementDays {
    QDate From;
    QDate To;      // inclusive
    QString sTill; // empty: every till
};

struct TSettlementTotals {
    qint64 iCapturedCents = 0;
    qint64 iRefundedCents = 0;
    qint64 iTaxSettledCents = 0;
    qint64 iTaxRefundedCents = 0;
    int iOpen = 0;
};

// Open attempts first (in time order), then the other attempts order by order, each order in the
// order of its first attempt.
QList<TLedgerRow> ReportOrder(const QList<TLedgerRow> &Rows);
// What the store took (or someone said it took), and how many attempts are open.
TSettlementTotals Totals(const QList<TLedgerRow> &Rows);

QString ReportText(const TSettlementDays &Days, const QList<TLedgerRow> &Rows);
// One header line and one line per attempt, in time order; RFC 4180 (CR LF, quoted where needed).
QString ReportCsv(const QList<TLedgerRow> &Rows);
QString CsvField(const QString &sValue);
// Writes the PDF through the template sTemplate. Throws Exception when the template or the file fails.
void WriteReportPdf(const TSettlementDays &Days, const QList<TLedgerRow> &Rows, const QString &sTemplate,
                    const QString &sPdfFile);

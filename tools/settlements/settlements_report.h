#pragma once

// The day sheet of the settlement ledger: what each order had captured, refunded and tax settled,
// attempt by attempt, with the totals per till and for the store, as text for a person, CSV for a
// spreadsheet, or a printable PDF through the report engine. Every form starts with what needs a
// person: the attempts still open from earlier days, then the rows that cannot be read.

#include "settlements_sheet.h"

// The period's attempts: open ones first (in time order), then the others order by order, each
// order in the order of its first attempt.
QList<TReportRow> ReportOrder(const QList<TReportRow> &Rows);

QString ReportText(const TSettlementDays &Days, const TReportRows &Rows);
// One header line and one line per row: the open attempts of earlier days, the period's rows, then
// those that cannot be read; RFC 4180 (CR LF, quoted where needed). A text field that a spreadsheet
// would take for a formula starts with an apostrophe.
QString ReportCsv(const TReportRows &Rows);
QString CsvField(const QString &sValue);
// Writes the PDF through the template sTemplate. Throws Exception when the template or the file fails.
void WriteReportPdf(const TSettlementDays &Days, const TReportRows &Rows, const QString &sTemplate,
                    const QString &sPdfFile);

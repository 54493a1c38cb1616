#pragma once

#include "report/rvbatch.h"

#include <QPageLayout>
#include <QPageSize>
#include <QString>

class QPrinter;

// The paper a print queue takes unless told otherwise (empty name: the default queue): its own
// default paper, Letter on a Letter printer; fallback when the queue names none or is unknown.
QPageSize PrinterPaper(const QString &sPrinterName, const QPageSize &fallback);

// What Output Options says about the paper of a job: "Letter, landscape", and when the report's
// page is of another size, that it is reduced to fit.
QString PaperDescription(const QPageSize &paper, const QPageLayout &reportPage);

// Sets the printer up for the report's pages on this paper, in the report's orientation, and
// returns where they go on it. Drivers with minimum margins refuse a layout without margins; the
// page then takes the driver's margins and is scaled down uniformly into what is left, so nothing
// is cut off. What the driver really took is read back.
TRvPlacement FitPagesToPrinter(QPrinter &printer, const QPageLayout &reportPage, const QPageSize &paper);

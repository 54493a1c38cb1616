#pragma once

#include <QString>

// Why the print service refused the job that this thread's last print handed it, or empty when
// it took it. Qt's print support submits the job when the painter ends and keeps the service's
// answer to itself; the service's client library keeps it per thread, and it is read from there.
// Only meaningful right after a print to a print queue (not to a PDF file) ended.
QString RefusedPrintJob();

#pragma once

#include <QString>
#include <QStringList>

#include "report/rvsettings.h"

// What a Slipwise command line asks for. Switches may stand anywhere among the order numbers:
//   Slipwise [-pdf=FILE | -printer=QUEUE [-copies=N]] [-picklist] [-debug] [-configuredb] ID...
// A switch starts with "-" or "/" and is matched without regard to case.
struct TSlipwiseOptions {
    QStringList Orders;       // every argument that is no switch, as given
    QString PdfFile;          // -pdf=FILE: batch run writing one PDF
    bool PrintToQueue = false; // -printer=QUEUE: batch run printing without a dialog
    QString PrinterQueue;     // empty with -printer=: the default queue
    int Copies = 1;           // -copies=N, only with -printer=
    bool PickList = false;    // -picklist: the warehouse pick list instead of the packing list
    bool Debug = false;       // -debug: read by the logger itself (the log level)
    bool ConfigureDB = false; // -configuredb: read by the connection wizard itself
    QString UsageError;       // why the command line cannot be run; empty when it can

    bool Batch() const { return !PdfFile.isEmpty() || PrintToQueue; }
};

// How the program is called, on one line.
QString SlipwiseUsage();

// Reads the program's arguments (program name first). Without an order number (and without
// -configuredb) the command line says nothing to do: a usage error naming how to call it.
TSlipwiseOptions ParseSlipwiseArguments(const QStringList &arguments);

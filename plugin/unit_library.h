#pragma once

// Library-wide state of TrevaliseCommerce and the routines the settle driver and the progress window
// reach it through. One instance lives from load to unload; the host calls the library one call at a
// time on its user-interface thread, so nothing here takes a lock.

#include "plugin/staging/unit_payment_plugin_shared.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class TwejAppDebugger;
class THashedStringList;

struct TLibraryState {
    QString ConnectionString;
    TKestoTransactionRecord StagedTransaction;
    std::unique_ptr<TKestoTransactionItems> StagedItems; // none until the first ConfigureTransaction
    QString LastErrorMessage;                            // sticky: never cleared by a later success
    double LookupTaxAmount = 0;
    // The tax a lookup of the staged transaction gave; none until one did, and again after the next
    // ConfigureTransaction.
    std::optional<double> StagedTaxAmount;
};

TLibraryState &LibraryState();

// The log of the settle operation that runs now, which owns it; null outside one.
void SetSettleLogger(TwejAppDebugger *pLogger);
TwejAppDebugger *SettleLogger();

// Writes through the settle logger when one exists; does nothing otherwise.
void LogToDebugger(const QString &sMessage, int iDebugLevel);
// For costly messages (masked order XML): built only when the line goes somewhere.
void LogToDebuggerDeferred(const std::function<QString()> &message, int iDebugLevel);

// Records an error for GetLastError. The message is a short string (ANSI, at most 255 bytes; a longer
// one is cut here too); it is logged as "ERROR: " + message and kept widened from the ANSI code page.
void StoreLastError(const QByteArray &sErrorMessage);
// The same for a text that has not been through a short string yet.
void StoreLastErrorText(const QString &sErrorMessage);

// The tax lookup's result callback: keeps the amount, ignores the rest.
template <typename TPOS>
void StoreLookupTaxAmount(TPOS &, double Amount, THashedStringList *, THashedStringList *)
{
    LibraryState().LookupTaxAmount = Amount;
    LibraryState().StagedTaxAmount = Amount;
}

// Six level-1 lines describing the transaction header.
void LogTransactionDetails(const TKestoTransactionRecord &transaction);

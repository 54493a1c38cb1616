/*
 * Holds the library's one state object and a borrowed pointer to the running settle's log, and
 * routes error and log text to them. StoreLastErrorText narrows its text and hands it to
 * StoreLastError, which logs it and then keeps it. With no logger set, log lines are dropped but
 * the last error is still kept.
 */
#include "unit_library.h"

#include "common/textutil.h"
#include "common/unit_debugger.h"
#include "platform/core/ansi.h"

namespace {

// Not owned: the settle session sets it back to null before destroying the logger, so it never
// dangles.
TwejAppDebugger *g_pSettleLogger = nullptr;

} // namespace

TLibraryState &LibraryState()
{
    static TLibraryState state;
    return state;
}

void SetSettleLogger(TwejAppDebugger *pLogger)
{
    g_pSettleLogger = pLogger;
}

TwejAppDebugger *SettleLogger()
{
    return g_pSettleLogger;
}

void LogToDebugger(const QString &sMessage, int iDebugLevel)
{
    if (TwejAppDebugger *logger = SettleLogger())
        logger->Debug(sMessage, iDebugLevel);
}

void LogToDebuggerDeferred(const std::function<QString()> &message, int iDebugLevel)
{
    if (TwejAppDebugger *logger = SettleLogger())
        logger->DebugDeferred(message, iDebugLevel);
}

void StoreLastError(const QByteArray &sErrorMessage)
{
    // The cut counts ANSI bytes, before widening: of 300 bytes the first 255 stay.
    const QString message = StringFromAnsi(sErrorMessage.left(255));
    LogToDebugger(QStringLiteral("ERROR: ") + message, 1);
    // Stored without the "ERROR: " prefix, which only the log line carries.
    LibraryState().LastErrorMessage = message;
}

void StoreLastErrorText(const QString &sErrorMessage)
{
    StoreLastError(ShortString(sErrorMessage));
}

void LogTransactionDetails(const TKestoTransactionRecord &transaction)
{
    LogToDebugger(QStringLiteral("Transaction Details:"), 1);
    LogToDebugger(QStringLiteral("  --> ID: ") + QString::number(transaction.ExchangeID), 1);
    LogToDebugger(QStringLiteral("  --> TransactionType: ") + QString::number(transaction.TransactionType), 1);
    LogToDebugger(QStringLiteral("  --> ReferenceNumber: ") + transaction.ReferenceNumber, 1);
    LogToDebugger(QStringLiteral("  --> ShippingCharge: ") + FloatToStr(transaction.ShippingCharge), 1);
    LogToDebugger(QStringLiteral("  --> AmountTendered: ") + FloatToStr(transaction.AmountTendered), 1);
}

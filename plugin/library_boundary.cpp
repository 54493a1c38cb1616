#include "library_boundary.h"

#include "unit_library.h"
#include "unit_settle.h"

#include "platform/core/ansi.h"
#include "platform/core/olestr.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>

namespace LibraryBoundary {

namespace {

// A null OLE string is the empty string, and stays a null QString.
QString ToQString(const char16_t *pOleStr)
{
    return pOleStr ? QString::fromUtf16(pOleStr, OleStrLen(pOleStr)) : QString();
}

void AssignOleStr(OleStr &target, const QString &sText)
{
    OleStrAssign(&target, reinterpret_cast<const char16_t *>(sText.constData()), uint32_t(sText.size()));
}

std::u16string ToU16(const QString &sText)
{
    return std::u16string(reinterpret_cast<const char16_t *>(sText.utf16()), std::size_t(sText.size()));
}

// The owner is known by a token each thread draws once from a counter, not by its thread id: the
// system hands an ended thread's id to the next thread, which would then be admitted and wait for
// ever in a window that belonged to the ended one.
std::atomic<std::uint64_t> gLastThreadToken{0};
std::atomic<std::uint64_t> gOwnerToken{0}; // 0 until the first call
thread_local std::uint64_t tThreadToken = 0;
bool gOperationRunning = false; // touched on the owner thread only
// Trivially destructible on purpose: a thread-local with a destructor would keep the library from
// ever being unloaded.
struct TRefusal {
    char16_t Text[128];
    std::size_t Length;
};
thread_local TRefusal tRefusal{};

std::uint64_t ThreadToken()
{
    if (tThreadToken == 0)
        tThreadToken = gLastThreadToken.fetch_add(1) + 1;
    return tThreadToken;
}

void SetRefusal(const QString &sText)
{
    const std::u16string text = ToU16(sText.left(qsizetype(std::size(tRefusal.Text))));
    std::copy(text.begin(), text.end(), tRefusal.Text);
    tRefusal.Length = text.size();
}

// Marks a settle operation as running for its whole length, whichever way it ends.
class TOperationRunning {
public:
    TOperationRunning() { gOperationRunning = true; }
    ~TOperationRunning() { gOperationRunning = false; }
    TOperationRunning(const TOperationRunning &) = delete;
    TOperationRunning &operator=(const TOperationRunning &) = delete;
};

} // namespace

bool AdmitCall(const char *sExport, bool bRecord) noexcept
{
    try {
        const std::uint64_t self = ThreadToken();
        std::uint64_t owner = 0;
        if (!gOwnerToken.compare_exchange_strong(owner, self) && owner != self) {
            if (bRecord || tRefusal.Length == 0) // GetLastError tells the earlier refusal
                SetRefusal(QString::fromUtf8(sExport) + QStringLiteral(" was called from another thread"));
            return false;
        }
        if (gOperationRunning) {
            const QString sBusy = QStringLiteral("The library is busy with another operation");
            SetRefusal(sBusy);
            if (bRecord)
                StoreLastErrorText(sBusy);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}

std::u16string RefusalText()
{
    return std::u16string(tRefusal.Text, tRefusal.Length);
}

void StoreConnectionString(const char16_t *sConnection)
{
    LibraryState().ConnectionString = ToQString(sConnection);
}

void StageTransaction(const PKestoTransactionRecord &transaction)
{
    TKestoTransactionRecord staged;
    staged.ExchangeID = transaction.ExchangeID;
    staged.XML = ToQString(transaction.XML);
    staged.ShippingCharge = transaction.ShippingCharge;
    staged.ReferenceNumber = ToQString(transaction.ReferenceNumber);
    staged.TransactionType = transaction.TransactionType;
    staged.AmountTendered = transaction.AmountTendered;

    TLibraryState &state = LibraryState();
    state.StagedItems.reset();
    state.StagedItems = std::make_unique<TKestoTransactionItems>();
    state.StagedTransaction = staged;
    state.StagedTaxAmount.reset();
}

int32_t StageItem(const PKestoPOSItem &item)
{
    TLibraryState &state = LibraryState();
    if (!state.StagedItems) {
        StoreLastErrorText(QStringLiteral("You must call ConfigureTransaction before you can call AddItem"));
        return -1;
    }
    auto copy = std::make_unique<TKestoPOSItem>();
    copy->ItemLookupCode = ShortString(ToQString(item.ItemLookupCode));
    copy->ID = item.ID;
    copy->QuantityPurchased = item.QuantityPurchased;
    copy->Price = item.Price;
    copy->Description = ShortString(ToQString(item.Description));
    copy->Taxable = item.Taxable;
    copy->RefundReasonCode = ShortString(ToQString(item.RefundReasonCode));
    return state.StagedItems->Add(std::move(copy));
}

bool RunSettle(const char16_t *sOperation)
{
    const TOperationRunning running;
    return SettleOperation(ToQString(sOperation));
}

double RunLookup()
{
    const TOperationRunning running;
    LibraryState().LookupTaxAmount = -1.0;
    SettleOperation(QStringLiteral("tax"));
    return LibraryState().LookupTaxAmount;
}

void CopyStagedTransaction(PKestoTransactionRecord &record)
{
    const TKestoTransactionRecord &staged = LibraryState().StagedTransaction;
    record.ExchangeID = staged.ExchangeID;
    AssignOleStr(record.XML, staged.XML);
    record.ShippingCharge = staged.ShippingCharge;
    AssignOleStr(record.ReferenceNumber, staged.ReferenceNumber);
    record.TransactionType = staged.TransactionType;
    record.AmountTendered = staged.AmountTendered;
}

std::u16string LastErrorText()
{
    const QString &message = LibraryState().LastErrorMessage;
    return ToU16(message.isEmpty() ? QStringLiteral("Unknown Error") : message);
}

void StoreUnexpectedError(const char *sExport, const char *sWhat) noexcept
{
    try {
        QString message = QString::fromUtf8(sExport) + QStringLiteral(" failed");
        if (sWhat && *sWhat)
            message += QStringLiteral(": ") + QString::fromUtf8(sWhat);
        StoreLastErrorText(message);
    } catch (...) {
        // Nothing more can be reported; the host still gets the export's failure result.
    }
}

} // namespace LibraryBoundary

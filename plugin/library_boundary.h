#pragma once

// What the exported functions call inside the library. Plain C++ with UTF-16 text as pointer and
// length: the translation unit of the exports includes only this and the public header, so it
// compiles with the host platform's own toolchain (32-bit Windows) without the rest of the library.
// Every function may throw; the exports catch everything.

#include <cstdint>
#include <string>

namespace LibraryBoundary {

struct TText {
    const char16_t *Data = nullptr;
    uint32_t Length = 0;
};

struct TTransactionFields {
    int32_t ExchangeID = 0;
    TText XML;
    double ShippingCharge = 0;
    TText ReferenceNumber;
    uint32_t TransactionType = 0;
    double AmountTendered = 0;
};

struct TItemFields {
    TText ItemLookupCode;
    int32_t ID = 0;
    double QuantityPurchased = 0;
    double Price = 0;
    TText Description;
    int32_t Taxable = 0;
    TText RefundReasonCode;
};

struct TTransactionCopy {
    int32_t ExchangeID = 0;
    std::u16string XML;
    double ShippingCharge = 0;
    std::u16string ReferenceNumber;
    uint32_t TransactionType = 0;
    double AmountTendered = 0;
};

// The library belongs to the thread that first calls it, and runs one operation at a time. Every
// export asks first: false when the call must be refused, which it then records (a call during a
// settle operation, such as a host timer firing while a window is open, sets the last error; a call
// from another thread leaves the owner's state alone and is told through that thread's GetLastError).
// With bRecord false (GetLastError itself) an earlier refusal of the thread is kept for RefusalText.
bool AdmitCall(const char *sExport, bool bRecord = true) noexcept;
// Why the last refused call of this thread was refused.
std::u16string RefusalText();

void StoreConnectionString(TText sConnection);
// Discards the staged items and stages a new transaction.
void StageTransaction(const TTransactionFields &transaction);
// The new item's index, or -1 (with the last error set) before any transaction was staged.
int32_t StageItem(const TItemFields &item);
// Runs a settle operation on the staged transaction; the Boolean outcome.
bool RunSettle(TText sOperation);
// Runs the tax lookup; the tax amount, -1.0 or -2.0.
double RunLookup();
TTransactionCopy StagedTransactionCopy();
// The last error, or "Unknown Error" when none was recorded.
std::u16string LastErrorText();
// An error that escaped the library's own handling and was caught at the boundary. Never throws.
void StoreUnexpectedError(const char *sExport, const char *sWhat) noexcept;

} // namespace LibraryBoundary

#pragma once

// What the exported functions call inside the library. Plain C++ over the public records and OLE
// strings: the translation unit of the exports includes only this and the public header, so it
// compiles with the host platform's own toolchain (32-bit Windows) without the rest of the library.
// Each record crosses here once in each direction. Every function may throw; the exports catch
// everything.

#include "plugin/staging/TrevaliseCommerce.h"

#include <cstdint>
#include <string>

namespace LibraryBoundary {

// The library belongs to the thread that first calls it, and runs one operation at a time. Every
// export asks first: false when the call must be refused, which it then records (a call during a
// settle operation, such as a host timer firing while a window is open, sets the last error; a call
// from another thread leaves the owner's state alone and is told through that thread's GetLastError).
// With bRecord false (GetLastError itself) an earlier refusal of the thread is kept for RefusalText.
bool AdmitCall(const char *sExport, bool bRecord = true) noexcept;
// Why the last refused call of this thread was refused.
std::u16string RefusalText();

void StoreConnectionString(const char16_t *sConnection);
// Discards the staged items and stages a copy of the transaction.
void StageTransaction(const PKestoTransactionRecord &transaction);
// Stages a copy of the item (its texts as short strings); the new item's index, or -1 (with the last
// error set) before any transaction was staged.
int32_t StageItem(const PKestoPOSItem &item);
// Runs a settle operation on the staged transaction; the Boolean outcome.
bool RunSettle(const char16_t *sOperation);
// Runs the tax lookup; the tax amount, -1.0 or -2.0.
double RunLookup();
// Writes the staged transaction into the caller's record, field by field in the record's order; each
// string the record held is released after its fresh copy was made.
void CopyStagedTransaction(PKestoTransactionRecord &record);
// The last error, or "Unknown Error" when none was recorded.
std::u16string LastErrorText();
// An error that escaped the library's own handling and was caught at the boundary. Never throws.
void StoreUnexpectedError(const char *sExport, const char *sWhat) noexcept;

} // namespace LibraryBoundary

// Definitions of the library's boundary interface that do nothing: enough to link the exports into a
// Windows DLL and read its export table. Never run.
#include "plugin/library_boundary.h"

namespace LibraryBoundary {

bool AdmitCall(const char *, bool) noexcept { return true; }
std::u16string RefusalText() { return {}; }
void StoreConnectionString(const char16_t *) {}
void StageTransaction(const PKestoTransactionRecord &) {}
int32_t StageItem(const PKestoPOSItem &) { return -1; }
bool RunSettle(const char16_t *) { return false; }
double RunLookup() { return -1.0; }
void CopyStagedTransaction(PKestoTransactionRecord &) {}
std::u16string LastErrorText() { return {}; }
void StoreUnexpectedError(const char *, const char *) noexcept {}

} // namespace LibraryBoundary

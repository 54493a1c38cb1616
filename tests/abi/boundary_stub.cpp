// Definitions of the library's boundary interface that do nothing: enough to link the exports into a
// Windows DLL and read its export table. Never run.
#include "plugin/library_boundary.h"

namespace LibraryBoundary {

bool AdmitCall(const char *, bool) noexcept { return true; }
std::u16string RefusalText() { return {}; }
void StoreConnectionString(TText) {}
void StageTransaction(const TTransactionFields &) {}
int32_t StageItem(const TItemFields &) { return -1; }
bool RunSettle(TText) { return false; }
double RunLookup() { return -1.0; }
TTransactionCopy StagedTransactionCopy() { return {}; }
std::u16string LastErrorText() { return {}; }
void StoreUnexpectedError(const char *, const char *) noexcept {}

} // namespace LibraryBoundary

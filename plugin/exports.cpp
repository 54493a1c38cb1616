// The ten exported functions. This translation unit stays free of Qt: it sees only the public header,
// the OLE string allocator and the library's boundary interface, so it builds with the host
// platform's toolchain and carries the stdcall argument sizes the host relies on. No exception may
// leave an export: the host only understands results, the record and the last error. Each export is
// admitted first (owner thread, no operation running) and otherwise refused with its failure result.

#include "plugin/staging/TrevaliseCommerce.h"
#include "library_boundary.h"
#include "platform/core/olestr.h"

#include <exception>

using namespace LibraryBoundary;

namespace {

void AssignOleStr(OleStr *pTarget, const std::u16string &sText)
{
    OleStrAssign(pTarget, sText.data(), uint32_t(sText.size()));
}

// Runs body; an escaping exception becomes the last error and the failure result.
template <typename TResult, typename TBody>
TResult Guarded(const char *sExport, TResult failure, TBody body) noexcept
{
    try {
        return body();
    } catch (const std::exception &e) {
        StoreUnexpectedError(sExport, e.what());
    } catch (...) {
        StoreUnexpectedError(sExport, nullptr);
    }
    return failure;
}

} // namespace

extern "C" {

TRV_EXPORT void TRV_STDCALL SetConnectionString(OleStr connection)
{
    if (!AdmitCall("SetConnectionString"))
        return;
    Guarded("SetConnectionString", 0, [&] {
        StoreConnectionString(connection);
        return 0;
    });
}

TRV_EXPORT Bool TRV_STDCALL ConfigureTransaction(PKestoTransactionRecord transaction)
{
    if (!AdmitCall("ConfigureTransaction"))
        return Bool(0);
    return Guarded("ConfigureTransaction", Bool(0), [&] {
        StageTransaction(transaction);
        return Bool(1);
    });
}

TRV_EXPORT void TRV_STDCALL ConfigureTransactionExV1(int32_t ExchangeID, OleStr XML, double ShippingCharge,
                                                      OleStr ReferenceNumber, uint32_t TransactionType,
                                                      double AmountTendered)
{
    if (!AdmitCall("ConfigureTransactionExV1"))
        return;
    PKestoTransactionRecord record{};
    record.ExchangeID = ExchangeID;
    record.XML = XML;
    record.ShippingCharge = ShippingCharge;
    record.ReferenceNumber = ReferenceNumber;
    record.TransactionType = TransactionType;
    record.AmountTendered = AmountTendered;
    ConfigureTransaction(record);
}

TRV_EXPORT int32_t TRV_STDCALL AddItem(PKestoPOSItem item)
{
    if (!AdmitCall("AddItem"))
        return -1;
    return Guarded("AddItem", int32_t(-1), [&] { return StageItem(item); });
}

// Price comes before QuantityPurchased here, although the record holds the quantity first.
TRV_EXPORT int32_t TRV_STDCALL AddItemExV1(int32_t ID, OleStr ItemLookupCode, OleStr Description, double Price,
                                            double QuantityPurchased, Bool Taxable, OleStr RefundReasonCode)
{
    if (!AdmitCall("AddItemExV1"))
        return -1;
    PKestoPOSItem item{};
    item.ItemLookupCode = ItemLookupCode;
    item.ID = ID;
    item.QuantityPurchased = QuantityPurchased;
    item.Price = Price;
    item.Description = Description;
    item.Taxable = int32_t(uint32_t(Taxable)); // the byte zero-extended: a true Boolean is 1, never -1
    item.RefundReasonCode = RefundReasonCode;
    return AddItem(item);
}

TRV_EXPORT void TRV_STDCALL Settle(OleStr operation, Bool /*reservedFlag*/, OleStr /*reservedText*/, Bool *success)
{
    if (success)
        *success = 0;
    if (!AdmitCall("Settle"))
        return;
    const bool bSuccess = Guarded("Settle", false, [&] { return RunSettle(operation); });
    if (success)
        *success = bSuccess ? 1 : 0;
}

TRV_EXPORT int32_t TRV_STDCALL SettleV2(OleStr operation, Bool reservedFlag, OleStr reservedText)
{
    if (!AdmitCall("SettleV2"))
        return -1;
    Bool bSuccess = 0;
    Settle(operation, reservedFlag, reservedText, &bSuccess);
    return bSuccess ? 0 : -1;
}

TRV_EXPORT double TRV_STDCALL Lookup(const unsigned char * /*reservedShortString*/)
{
    if (!AdmitCall("Lookup"))
        return -1.0;
    return Guarded("Lookup", -1.0, [] { return RunLookup(); });
}

// The caller's record must hold empty or caller-owned strings: each is released and replaced by a
// fresh copy the caller owns.
TRV_EXPORT PKestoTransactionRecord *TRV_STDCALL GetTransactionRecord(PKestoTransactionRecord *record)
{
    if (!record || !AdmitCall("GetTransactionRecord"))
        return record;
    Guarded("GetTransactionRecord", 0, [&] {
        CopyStagedTransaction(*record);
        return 0;
    });
    return record;
}

TRV_EXPORT OleStr *TRV_STDCALL GetLastError(OleStr *message)
{
    if (!message)
        return message;
    // a refused GetLastError answers with the reason, so a host on another thread learns it
    const bool bAdmitted = AdmitCall("GetLastError", false);
    Guarded("GetLastError", 0, [&] {
        AssignOleStr(message, bAdmitted ? LastErrorText() : RefusalText());
        return 0;
    });
    return message;
}

} // extern "C"

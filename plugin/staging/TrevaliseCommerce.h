/* The public interface of the TrevaliseCommerce library: the one header a point-of-sale host needs.
 * Valid C and C++. Strings are OLE strings (UTF-16, allocated by the host's and the library's shared
 * OLE string allocator; a null pointer is the empty string). Records keep the field order of the
 * 32-bit layout (32 and 40 bytes, 8-byte aligned there). */
#ifndef TREVALISE_COMMERCE_H
#define TREVALISE_COMMERCE_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && defined(__i386__)
#define TRV_STDCALL __attribute__((stdcall))
#elif defined(_WIN32) && defined(_M_IX86)
#define TRV_STDCALL __stdcall
#else
#define TRV_STDCALL
#endif

#if defined(_WIN32)
#define TRV_EXPORT
#else
#define TRV_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
#define TRV_ALIGN8 alignas(8)
#else
#define TRV_ALIGN8 _Alignas(8)
#endif

typedef char16_t *OleStr;
typedef uint8_t Bool;

typedef struct PKestoTransactionRecord {
    int32_t ExchangeID;              /* filled by the order lookup of a settle operation */
    OleStr XML;                      /* order XML; replaced by the order lookup */
    TRV_ALIGN8 double ShippingCharge;
    OleStr ReferenceNumber;          /* contains "Order #" for a web order */
    uint32_t TransactionType;        /* only logged */
    TRV_ALIGN8 double AmountTendered; /* > 0 capture, < 0 refund, 0 nothing to settle for tax */
} PKestoTransactionRecord;

typedef struct PKestoPOSItem {
    OleStr ItemLookupCode;
    int32_t ID;
    TRV_ALIGN8 double QuantityPurchased;
    TRV_ALIGN8 double Price;
    OleStr Description;
    int32_t Taxable;
    OleStr RefundReasonCode;
} PKestoPOSItem;

TRV_EXPORT void TRV_STDCALL SetConnectionString(OleStr connection);
TRV_EXPORT Bool TRV_STDCALL ConfigureTransaction(PKestoTransactionRecord transaction);
TRV_EXPORT void TRV_STDCALL ConfigureTransactionExV1(int32_t ExchangeID, OleStr XML, double ShippingCharge,
                                                      OleStr ReferenceNumber, uint32_t TransactionType,
                                                      double AmountTendered);
TRV_EXPORT int32_t TRV_STDCALL AddItem(PKestoPOSItem item);
TRV_EXPORT int32_t TRV_STDCALL AddItemExV1(int32_t ID, OleStr ItemLookupCode, OleStr Description, double Price,
                                            double QuantityPurchased, Bool Taxable, OleStr RefundReasonCode);
TRV_EXPORT void TRV_STDCALL Settle(OleStr operation, Bool reservedFlag, OleStr reservedText, Bool *success);
TRV_EXPORT int32_t TRV_STDCALL SettleV2(OleStr operation, Bool reservedFlag, OleStr reservedText);
TRV_EXPORT double TRV_STDCALL Lookup(const unsigned char *reservedShortString);
TRV_EXPORT PKestoTransactionRecord *TRV_STDCALL GetTransactionRecord(PKestoTransactionRecord *record);
TRV_EXPORT OleStr *TRV_STDCALL GetLastError(OleStr *message);

#ifdef __cplusplus
}
#endif

#endif

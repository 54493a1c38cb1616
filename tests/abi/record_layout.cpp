// Compiled (not run) for 32-bit targets: the records a host passes must keep their exact layout.
// The public header by the name a host includes it under.
#include "TrevaliseCommerce.h"

#include <cstddef>

// Checks the offset and the width of one field, so that a swap of equal-sized fields and a change
// of type both stop the build. The stringised names put the record and field into the message.
#define FIELD(record, field, offset, size)                                                                   \
    static_assert(offsetof(record, field) == (offset), #record "." #field " moved");                         \
    static_assert(sizeof(record::field) == (size), #record "." #field " changed width")

// The numbers below count four bytes for a pointer.
static_assert(sizeof(void *) == 4, "compile this check for a 32-bit target");

FIELD(PKestoTransactionRecord, ExchangeID, 0, 4);
FIELD(PKestoTransactionRecord, XML, 4, 4);
FIELD(PKestoTransactionRecord, ShippingCharge, 8, 8);
FIELD(PKestoTransactionRecord, ReferenceNumber, 16, 4);
FIELD(PKestoTransactionRecord, TransactionType, 20, 4);
FIELD(PKestoTransactionRecord, AmountTendered, 24, 8);
static_assert(sizeof(PKestoTransactionRecord) == 32, "PKestoTransactionRecord is 32 bytes");
static_assert(alignof(PKestoTransactionRecord) == 8, "PKestoTransactionRecord is 8-byte aligned");

FIELD(PKestoPOSItem, ItemLookupCode, 0, 4);
FIELD(PKestoPOSItem, ID, 4, 4);
FIELD(PKestoPOSItem, QuantityPurchased, 8, 8);
FIELD(PKestoPOSItem, Price, 16, 8);
FIELD(PKestoPOSItem, Description, 24, 4);
FIELD(PKestoPOSItem, Taxable, 28, 4);
FIELD(PKestoPOSItem, RefundReasonCode, 32, 4);
// The last field ends at 32 + 4 = 36; alignment to 8 bytes rounds the record up to 40.
static_assert(sizeof(PKestoPOSItem) == 40, "PKestoPOSItem is 40 bytes");
// Some 32-bit ABIs align eight-byte numbers to four bytes, which would leave this record at 36.
static_assert(alignof(PKestoPOSItem) == 8, "PKestoPOSItem is 8-byte aligned");

static_assert(sizeof(Bool) == 1, "a Boolean is one byte");

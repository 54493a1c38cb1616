/* A plain C host of the library, cross-built for 32-bit Windows and run under Wine: it loads the DLL
 * by full path with LoadLibrary (after another "Qt6Core.dll" is already in the process), resolves
 * the ten exports by their plain names through GetProcAddress, calls each one through a __stdcall
 * pointer of the documented signature and checks that it removed exactly its argument bytes, that
 * records keep their layouts and that strings come back as OLE strings the host frees with the OLE
 * allocator. Prints one line per check; the exit status is the number of failed checks.
 *
 * Usage: chost.exe LIBRARY.dll OTHER_QT.dll */
#include "TrevaliseCommerce.h"
#include "chost_system.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* With __stdcall the callee removes the arguments, so a wrong parameter list here would unbalance
   the stack. The two records travel by value, 32 and 40 bytes. */
typedef void(__stdcall *TSetConnectionString)(OleStr);
typedef Bool(__stdcall *TConfigureTransaction)(PKestoTransactionRecord);
typedef void(__stdcall *TConfigureTransactionExV1)(int32_t, OleStr, double, OleStr, uint32_t, double);
typedef int32_t(__stdcall *TAddItem)(PKestoPOSItem);
typedef int32_t(__stdcall *TAddItemExV1)(int32_t, OleStr, OleStr, double, double, Bool, OleStr);
typedef void(__stdcall *TSettle)(OleStr, Bool, OleStr, Bool *);
typedef int32_t(__stdcall *TSettleV2)(OleStr, Bool, OleStr);
typedef double(__stdcall *TLookup)(const unsigned char *);
/* A record or string result comes back through an address the caller passes, and the function
   returns that same address; main compares the two pointers. */
typedef PKestoTransactionRecord *(__stdcall *TGetTransactionRecord)(PKestoTransactionRecord *);
typedef OleStr *(__stdcall *TGetLastError)(OleStr *);

/* Doubles as the exit status, and main also reads it to stop before calling through an unresolved
   pointer. */
static int failures = 0;

static void Check(int ok, const char *what)
{
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok)
        ++failures;
}

/* The stack pointer, read around a call: a callee that removes more or fewer bytes than its
 * signature pushes leaves it moved. */
#define STACK_POINTER(out) __asm__ volatile("movl %%esp, %0" : "=r"(out)::"memory")
/* The call is pasted in as a statement, so an assignment inside it reaches the caller's variable,
   and what must be a string literal because it is joined to the text after it. For AddItem, whose
   argument is 40 bytes, a callee that removed 36 would leave the second reading 4 lower than the
   first. */
#define CALL_CHECKED(what, call)                                                                  \
    do {                                                                                          \
        unsigned long before_, after_;                                                            \
        STACK_POINTER(before_);                                                                   \
        call;                                                                                     \
        STACK_POINTER(after_);                                                                    \
        Check(before_ == after_, what " removes exactly its argument bytes");                    \
    } while (0)

/* Widens ASCII text one character at a time into a new OLE string, cutting it at 255 characters.
   The caller owns the result and releases it with HostFreeString. */
static OleStr Ole(const char *ascii)
{
    uint16_t wide[256];
    uint32_t n = 0;
    for (; ascii[n] && n < 255; ++n)
        wide[n] = (uint16_t)(unsigned char)ascii[n];
    /* The buffer has no terminator of its own; SysAllocStringLen goes by the length and adds one. */
    return (OleStr)HostAllocString(wide, n);
}

/* Compares length, characters and terminator. A null pointer counts as equal to an empty text, as
   OLE treats the two alike. */
static int OleEquals(const char16_t *text, const char *ascii)
{
    uint32_t n = (uint32_t)strlen(ascii);
    if (!text)
        return n == 0;
    /* Both lengths come from the prefix stored in front of an OLE string, so "<order/>" must
       report 8 characters and 16 bytes. */
    if (HostStringLength((const uint16_t *)text) != n || HostStringByteLength((const uint16_t *)text) != 2 * n)
        return 0;
    for (uint32_t i = 0; i < n; ++i)
        if (text[i] != (char16_t)(unsigned char)ascii[i])
            return 0;
    return text[n] == 0;
}

/* Finds an export and checks that its name carries no __stdcall decoration. It returns null when
   the export is missing, which main must not call. */
static void *Resolve(void *library, const char *name)
{
    char decorated[64];
    void *address = HostSymbol(library, name);
    char what[96];
    snprintf(what, sizeof what, "export %s by its plain name", name);
    Check(address != NULL, what);
    /* A decorated __stdcall name ends in @ and the size of the arguments, a multiple of 4 on
       32-bit Windows. The loop ends at 40 because AddItem's record is the largest argument list
       here. Just a decorated name that is found prints a line. */
    for (int bytes = 0; bytes <= 40; bytes += 4) {
        snprintf(decorated, sizeof decorated, "%s@%d", name, bytes);
        if (HostSymbol(library, decorated)) {
            snprintf(what, sizeof what, "no decorated export %s", decorated);
            Check(0, what);
        }
    }
    return address;
}

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: chost LIBRARY.dll OTHER_QT.dll\n");
        /* Wrong usage has a status of its own, well apart from a small number of failed checks. */
        return 100;
    }
    /* The layouts come first because both records are passed by value: a different size or offset
       would shift what the library reads. */
    Check(sizeof(PKestoTransactionRecord) == 32 && offsetof(PKestoTransactionRecord, AmountTendered) == 24,
          "PKestoTransactionRecord is 32 bytes, AmountTendered at 24");
    Check(sizeof(PKestoPOSItem) == 40 && offsetof(PKestoPOSItem, RefundReasonCode) == 32,
          "PKestoPOSItem is 40 bytes, RefundReasonCode at 32");

    unsigned long error = 0;
    void *otherQt = HostLoad(argv[2], &error);
    Check(otherQt != NULL && HostModuleLoaded("Qt6Core.dll"), "another plug-in's Qt6Core.dll is in the process");
    /* Nothing beside the host or in its current folder may help the library load. */
    Check(HostSetCurrentFolder("C:\\"), "current folder C:\\");
    void *library = HostLoad(argv[1], &error);
    if (!library) {
        printf("FAIL LoadLibrary(%s): error %lu\n", argv[1], error);
        /* This failure was printed without Check, so it is added to the count by hand. */
        return failures + 1;
    }
    Check(1, "LoadLibrary by full path");

    TSetConnectionString pSetConnectionString = (TSetConnectionString)Resolve(library, "SetConnectionString");
    TConfigureTransaction pConfigureTransaction = (TConfigureTransaction)Resolve(library, "ConfigureTransaction");
    TConfigureTransactionExV1 pConfigureTransactionExV1 = (TConfigureTransactionExV1)Resolve(library, "ConfigureTransactionExV1");
    TAddItem pAddItem = (TAddItem)Resolve(library, "AddItem");
    TAddItemExV1 pAddItemExV1 = (TAddItemExV1)Resolve(library, "AddItemExV1");
    TSettle pSettle = (TSettle)Resolve(library, "Settle");
    TSettleV2 pSettleV2 = (TSettleV2)Resolve(library, "SettleV2");
    TLookup pLookup = (TLookup)Resolve(library, "Lookup");
    TGetTransactionRecord pGetTransactionRecord = (TGetTransactionRecord)Resolve(library, "GetTransactionRecord");
    TGetLastError pGetLastError = (TGetLastError)Resolve(library, "GetLastError");
    /* Stops on an earlier failure too, such as a wrong layout, since the calls below depend on
       both the layouts and the pointers. */
    if (failures)
        return failures;

    /* Staging, through the record calls and the field-by-field ones. */
    PKestoTransactionRecord record;
    memset(&record, 0, sizeof record);
    record.ExchangeID = 77;
    record.XML = Ole("<order/>");
    record.ShippingCharge = 4.95;
    record.ReferenceNumber = Ole("REF-C-HOST-Order #1001");
    /* Lies above 2147483647, the largest signed 32-bit number, so the field is tried with its top
       bit set. */
    record.TransactionType = 3000000000u;
    record.AmountTendered = 27.9;
    Bool configured = 0;
    CALL_CHECKED("ConfigureTransaction", configured = pConfigureTransaction(record));
    Check(configured == 1, "ConfigureTransaction returns true");
    /* The host frees its strings right after the call, so the XML and ReferenceNumber read back
       below must come from copies the library made. */
    HostFreeString((uint16_t *)record.XML);
    HostFreeString((uint16_t *)record.ReferenceNumber);

    PKestoPOSItem item;
    memset(&item, 0, sizeof item);
    item.ItemLookupCode = Ole("TEA-EB-250");
    item.ID = 1;
    item.QuantityPurchased = 2;
    item.Price = 4.5;
    item.Description = Ole("English Breakfast Tea 250g");
    item.Taxable = 1;
    /* Starts at a value no check expects, so a result that never arrives cannot pass for index 0. */
    int32_t index = -9;
    CALL_CHECKED("AddItem", index = pAddItem(item));
    Check(index == 0, "AddItem returns index 0");
    OleStr code = Ole("MUG-STN-WHT");
    OleStr description = Ole("Stoneware Mug");
    /* Gets index 1 after the record call got 0, which shows that both ways of adding an item fill
       the same list. */
    CALL_CHECKED("AddItemExV1", index = pAddItemExV1(2, code, description, 7.95, 1, 1, NULL));
    Check(index == 1, "AddItemExV1 returns index 1");

    PKestoTransactionRecord back;
    /* The record must start zeroed because the call frees the strings it finds there, and stray
       bytes would be taken for pointers. */
    memset(&back, 0, sizeof back);
    PKestoTransactionRecord *pBack = NULL;
    CALL_CHECKED("GetTransactionRecord", pBack = pGetTransactionRecord(&back));
    Check(pBack == &back, "GetTransactionRecord returns the caller's address");
    Check(back.ShippingCharge == 4.95 && back.AmountTendered == 27.9 && back.TransactionType == 3000000000u,
          "the record's numbers come back");
    Check(OleEquals(back.ReferenceNumber, "REF-C-HOST-Order #1001"),
          "ReferenceNumber comes back as an OLE string (SysStringLen, SysStringByteLen)");
    /* The record already holds the library's strings: it replaces and frees them with the OLE allocator. */
    CALL_CHECKED("GetTransactionRecord again", pGetTransactionRecord(&back));
    Check(OleEquals(back.XML, "<order/>"), "XML comes back");
    HostFreeString((uint16_t *)back.XML);
    HostFreeString((uint16_t *)back.ReferenceNumber);

    OleStr xml = Ole("<order/>");
    OleStr reference = Ole("REF-EX-Order #1002");
    /* The two doubles differ, 1.25 and -3.5, so a swap of the shipping charge and the amount
       tendered would show in the check below. */
    CALL_CHECKED("ConfigureTransactionExV1",
                 pConfigureTransactionExV1(5, xml, 1.25, reference, 7u, -3.5));
    /* The strings of this record were freed above but its pointers still hold the old addresses;
       without zeroing, the next call would free them a second time. */
    memset(&back, 0, sizeof back);
    pGetTransactionRecord(&back);
    Check(back.ShippingCharge == 1.25 && back.AmountTendered == -3.5 && OleEquals(back.ReferenceNumber, "REF-EX-Order #1002"),
          "ConfigureTransactionExV1 staged its arguments in order");
    HostFreeString((uint16_t *)back.XML);
    HostFreeString((uint16_t *)back.ReferenceNumber);

    /* Settle operations without a connection string: refused at once, with a last error. */
    OleStr blank = Ole("");
    CALL_CHECKED("SetConnectionString", pSetConnectionString(blank));
    OleStr capture = Ole("capture");
    OleStr reserved = Ole("reserved");
    /* Preset to neither -1 nor 0, just as success below starts at 1, so a call that stores nothing
       fails its check. */
    int32_t result = 7;
    CALL_CHECKED("SettleV2", result = pSettleV2(capture, 1, reserved));
    Check(result == -1, "SettleV2 without a connection string returns -1");
    Bool success = 1;
    CALL_CHECKED("Settle", pSettle(capture, 1, reserved, &success));
    Check(success == 0, "Settle without a connection string reports failure");
    /* A length byte followed by that many characters, with no terminator: 3, then abc. */
    unsigned char shortString[4] = {3, 'a', 'b', 'c'};
    double tax = 0;
    CALL_CHECKED("Lookup", tax = pLookup(shortString));
    Check(tax == -1.0, "Lookup without a connection string returns -1.0 in the floating-point register");

    /* The variable goes in holding a string and comes back holding the library's, so the host
       frees just the one it finds afterwards. */
    OleStr message = Ole("the host's old text");
    OleStr *pMessage = NULL;
    CALL_CHECKED("GetLastError", pMessage = pGetLastError(&message));
    Check(pMessage == &message, "GetLastError returns the caller's address");
    Check(OleEquals(message, "Set connection string first!"), "GetLastError: \"Set connection string first!\"");
    HostFreeString((uint16_t *)message);

    HostFreeString((uint16_t *)code);
    HostFreeString((uint16_t *)description);
    HostFreeString((uint16_t *)xml);
    HostFreeString((uint16_t *)reference);
    HostFreeString((uint16_t *)blank);
    HostFreeString((uint16_t *)capture);
    HostFreeString((uint16_t *)reserved);
    /* Unloading comes after the last call, since the resolved pointers are no longer valid once
       the library is gone. */
    Check(HostUnload(library), "FreeLibrary");
    printf("%d failed\n", failures);
    return failures;
}

// poshost: loads TrevaliseCommerce with the system's loader, resolves its ten exports by name and drives them in
// a point-of-sale host's calling order. Output lines are stable so scripts and tests can grep them.

#include "cardmask.h"
#include "hostargs.h"
#include "utf.h"

#include "plugin/staging/host_exports.h"
#include "platform/core/olestr.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Raised by Drive when the library or one of its exports can't be had. It isn't an EHostArgs, so
// main's second handler takes it and the exit code is 1, not 2.
class EHostLoad : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

bool FileExists(const std::string &sPath)
{
    return std::ifstream(sPath).good();
}

std::string DefaultLibraryPath()
{
    const std::string sFolder = HostProgramFolder();
    const std::string sName = HostLibraryFileName();
    // On Windows the library sits beside the program; an installation elsewhere keeps it in its
    // library folder (lib/ or lib/<triplet>), the build tree in ../lib.
    if (FileExists(sFolder + sName))
        return sFolder + sName;
    std::string sInstalled = sFolder + POSHOST_LIBRARY_FROM_BIN "/" + sName;
    if (FileExists(sInstalled))
        return sInstalled;
    return sFolder + "../lib/" + sName;
}

// An OLE string this host allocated and owns for the length of one call.
class THostString {
public:
    // Empty text becomes a null pointer, not an allocated string of length zero, so an export gets
    // null for each text that was not given.
    explicit THostString(const std::u16string &sText)
        : fText(sText.empty() ? nullptr : OleStrAlloc(sText.data(), uint32_t(sText.size())))
    {
    }
    ~THostString() { OleStrFree(fText); }
    THostString(const THostString &) = delete;
    THostString &operator=(const THostString &) = delete;
    // Lends the pointer. It dies with this object, so the object must outlive the call and any
    // record that holds the pointer.
    OleStr get() const { return fText; }

private:
    OleStr fText;
};

std::string Line(const char16_t *pOleStr)
{
    return EscapeForLine(Utf8FromUtf16(pOleStr, OleStrLen(pOleStr)));
}

// What GetLastError answers while no error was recorded.
const std::string kNoErrorRecorded = "Unknown Error";

// Fifteen significant digits hide binary rounding noise: 0.1 prints as 0.1, where seventeen digits
// would give 0.10000000000000001.
std::string Number(double dValue)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", dValue);
    return text;
}

// Flushes after each line, so what was reported before a library call is already out if that call
// brings the process down.
void Print(const std::string &sLine)
{
    std::fputs((sLine + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// False when the call refused: the library then holds a last error worth reading.
bool Configure(const THostExports &e, const THostRun &run)
{
    THostString xml(run.sXML);
    THostString reference(run.sReferenceNumber);
    if (run.bExtended) {
        e.ConfigureTransactionExV1(run.iExchangeID, xml.get(), run.dShippingCharge, reference.get(),
                                   run.iTransactionType, run.dAmountTendered);
        Print("ConfigureTransactionExV1: done");
        return true;
    }
    PKestoTransactionRecord record{};
    record.ExchangeID = run.iExchangeID;
    record.XML = xml.get();
    record.ShippingCharge = run.dShippingCharge;
    record.ReferenceNumber = reference.get();
    record.TransactionType = run.iTransactionType;
    record.AmountTendered = run.dAmountTendered;
    const bool bConfigured = e.ConfigureTransaction(record);
    Print(std::string("ConfigureTransaction: ") + (bConfigured ? "true" : "false"));
    return bConfigured;
}

bool AddItems(const THostExports &e, const THostRun &run)
{
    bool bAllAdded = true;
    for (std::size_t i = 0; i < run.items.size(); ++i) {
        const THostItem &item = run.items[i];
        THostString code(item.ItemLookupCode);
        THostString description(item.Description);
        THostString reason(item.RefundReasonCode);
        int32_t iIndex;
        if (run.bExtended) {
            iIndex = e.AddItemExV1(item.ID, code.get(), description.get(), item.Price, item.QuantityPurchased,
                                   Bool(item.Taxable), reason.get());
        } else {
            PKestoPOSItem record{};
            record.ItemLookupCode = code.get();
            record.ID = item.ID;
            record.QuantityPurchased = item.QuantityPurchased;
            record.Price = item.Price;
            record.Description = description.get();
            record.Taxable = item.Taxable;
            record.RefundReasonCode = reason.get();
            iIndex = e.AddItem(record);
        }
        Print(std::string(run.bExtended ? "AddItemExV1 #" : "AddItem #") + std::to_string(i) + ": " +
              std::to_string(iIndex));
        bAllAdded = bAllAdded && iIndex >= 0;
    }
    return bAllAdded;
}

// False when the operation failed.
bool RunOperation(const THostExports &e, const THostRun &run)
{
    THostString operation(run.sOperationText);
    switch (run.operation) {
    case THostOperation::StageOnly:
        return true;
    case THostOperation::Lookup: {
        const unsigned char reserved[1] = {0}; // an empty short string
        const double dTax = e.Lookup(reserved);
        Print("Lookup: " + Number(dTax));
        return dTax != -1; // -2 is an answer (the store does not calculate this order's tax)
    }
    case THostOperation::Settle: {
        Bool bSuccess = 0;
        e.Settle(operation.get(), 0, nullptr, &bSuccess);
        Print(std::string("Settle: ") + (bSuccess ? "true" : "false"));
        return bSuccess != 0;
    }
    case THostOperation::SettleV2: {
        const int32_t iResult = e.SettleV2(operation.get(), 0, nullptr);
        Print("SettleV2: " + std::to_string(iResult));
        return iResult >= 0;
    }
    }
    return true;
}

// The last error is printed after a call that failed, or when the library recorded one (a lookup
// answered -2 because the reference is no web order). After a success the library answers its
// placeholder for "none recorded", which reads like a failure to whoever watches the output.
void ReadBack(const THostExports &e, bool bFailed)
{
    OleStr message = nullptr;
    e.GetLastError(&message);
    const std::string sMessage = Line(message);
    OleStrFree(message);
    if (bFailed || sMessage != kNoErrorRecorded)
        Print("LastError: " + sMessage);

    PKestoTransactionRecord record{};
    e.GetTransactionRecord(&record);
    Print("Record.ExchangeID: " + std::to_string(record.ExchangeID));
    Print("Record.XML: " + EscapeForLine(MaskCardDataForOutput(Utf8FromUtf16(record.XML, OleStrLen(record.XML)))));
    Print("Record.ShippingCharge: " + Number(record.ShippingCharge));
    Print("Record.ReferenceNumber: " + Line(record.ReferenceNumber));
    Print("Record.TransactionType: " + std::to_string(record.TransactionType));
    Print("Record.AmountTendered: " + Number(record.AmountTendered));
    OleStrFree(record.XML);
    OleStrFree(record.ReferenceNumber);
}

int Drive(const THostRun &run)
{
    const std::string sPath = run.sLibrary.empty() ? DefaultLibraryPath() : run.sLibrary;
    std::string sError;
    void *pLibrary = HostLoadLibrary(sPath, sError);
    if (!pLibrary)
        throw EHostLoad("cannot load " + sPath + ": " + sError);
    THostExports e;
    if (const char *sMissing = ResolveHostExports(pLibrary, e))
        throw EHostLoad(sPath + " has no export " + sMissing);
    Print("Library: " + sPath);

    if (run.sConnection) {
        THostString connection(*run.sConnection);
        e.SetConnectionString(connection.get());
        Print("SetConnectionString: done");
    }
    bool bFailed = false;
    if (run.bConfigure)
        bFailed = !Configure(e, run);
    bFailed = !AddItems(e, run) || bFailed;
    bFailed = !RunOperation(e, run) || bFailed;
    ReadBack(e, bFailed);
    // The library stays loaded until the process ends, as it does in a host.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        const THostRun run = ParseHostArgs(std::vector<std::string>(argv + 1, argv + argc));
        if (run.bHelp) {
            std::fputs(HostUsage(), stdout);
            return 0;
        }
        return Drive(run);
    } catch (const EHostArgs &e) {
        std::fprintf(stderr, "poshost: %s\n", e.what());
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "poshost: %s\n", e.what());
        return 1;
    }
}

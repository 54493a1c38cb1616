#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What one poshost run does, read from its command line.

struct THostItem {
    std::u16string ItemLookupCode;
    int32_t ID = 0;
    double QuantityPurchased = 0;
    double Price = 0;
    std::u16string Description;
    int32_t Taxable = 0;
    std::u16string RefundReasonCode;
};

enum class THostOperation { StageOnly, Lookup, Settle, SettleV2 };

struct THostRun {
    bool bHelp = false;
    std::string sLibrary;                     // empty: next to the program
    std::optional<std::u16string> sConnection; // SetConnectionString only when given
    bool bConfigure = true;
    bool bExtended = false;                   // the ...ExV1 exports
    int32_t iExchangeID = 0;
    std::u16string sXML;
    double dShippingCharge = 0;
    std::u16string sReferenceNumber;
    uint32_t iTransactionType = 0;
    double dAmountTendered = 0;
    std::vector<THostItem> items;
    THostOperation operation = THostOperation::StageOnly;
    std::u16string sOperationText;            // for settle / settlev2
};

// Bad arguments: the message is one line fit for the user.
class EHostArgs : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

THostRun ParseHostArgs(const std::vector<std::string> &args);
const char *HostUsage();

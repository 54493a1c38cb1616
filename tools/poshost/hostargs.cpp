/*
 * Turns the host's argument list into one THostRun and throws EHostArgs, with a message naming the
 * option or item field, for input it cannot use. ParseHostArgs walks the list once: single values
 * are converted and stored on the spot, while item texts and bare words are set aside. Items are
 * parsed after the walk because their rules depend on --ex, and the command last because its
 * meaning depends on how many bare words there were. Text, Integer and Number do the conversions
 * and take a label that ends up in the message.
 */
#include "hostargs.h"

#include "utf.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// sWhat is the label the user sees, so callers pass the option name or the item field. Empty text
// passes, unlike in Integer and Number.
std::u16string Text(const std::string &sValue, const std::string &sWhat)
{
    std::optional<std::u16string> text = Utf16FromUtf8(sValue);
    if (!text)
        throw EHostArgs(sWhat + " is not valid UTF-8");
    return *text;
}

long long Integer(const std::string &sValue, const std::string &sWhat, long long iMin, long long iMax)
{
    // strtoll sets errno only on failure, so a value left from an earlier call would otherwise
    // look like an overflow here.
    errno = 0;
    char *end = nullptr;
    const long long value = std::strtoll(sValue.c_str(), &end, 10);
    // Empty text needs its own test: end then points at the closing zero, just as after a complete
    // number. "12x" leaves end at the x and is refused. The range test is what lets callers cast
    // the result to 32 bits without loss.
    if (sValue.empty() || *end != 0 || errno == ERANGE || value < iMin || value > iMax)
        throw EHostArgs(sWhat + " must be an integer from " + std::to_string(iMin) + " to " + std::to_string(iMax) +
                        ", not '" + sValue + "'");
    return value;
}

double Number(const std::string &sValue, const std::string &sWhat)
{
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(sValue.c_str(), &end);
    // strtod also accepts "inf" and "nan", which isfinite turns away. "1e999" is refused through
    // ERANGE.
    if (sValue.empty() || *end != 0 || errno == ERANGE || !std::isfinite(value))
        throw EHostArgs(sWhat + " must be a number such as 12.5, not '" + sValue + "'");
    return value;
}

std::vector<std::string> SplitFields(const std::string &sItemArg)
{
    // Starting with one empty field makes the count one more than the number of bars.
    // "A|1|2|9.5|Tea|1" gives six fields, and a bar at the end gives a seventh, empty one. There
    // is no escape for a bar, so a description cannot contain one.
    std::vector<std::string> fields(1);
    for (const char c : sItemArg) {
        if (c == '|')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

THostItem Item(const std::string &sItemArg, bool bExtended)
{
    const std::vector<std::string> fields = SplitFields(sItemArg);
    if (fields.size() != 6 && fields.size() != 7)
        throw EHostArgs("--item takes CODE|ID|QUANTITY|PRICE|DESCRIPTION|TAXABLE[|REASON], not '" + sItemArg + "'");
    THostItem item;
    item.ItemLookupCode = Text(fields[0], "item code");
    item.ID = int32_t(Integer(fields[1], "item ID", INT32_MIN, INT32_MAX));
    item.QuantityPurchased = Number(fields[2], "item quantity");
    item.Price = Number(fields[3], "item price");
    item.Description = Text(fields[4], "item description");
    // With --ex the flag is later converted to Bool for AddItemExV1, so just 0 and 1 are let
    // through. The record used by AddItem carries the whole 32-bit number, so there any int32_t
    // value can be passed on.
    item.Taxable = bExtended ? int32_t(Integer(fields[5], "item taxable flag (with --ex)", 0, 1))
                             : int32_t(Integer(fields[5], "item taxable flag", INT32_MIN, INT32_MAX));
    if (fields.size() == 7)
        item.RefundReasonCode = Text(fields[6], "item refund reason");
    return item;
}

} // namespace

// Returns a string literal, so the caller must not free it. The exit statuses and defaults in the
// text have to be kept in step with main and THostRun by hand.
const char *HostUsage()
{
    return "Usage: poshost [options] [lookup | settle OPERATION | settlev2 OPERATION]\n"
           "\n"
           "Loads TrevaliseCommerce as a point-of-sale host does and calls its exports in the host's\n"
           "order: SetConnectionString, ConfigureTransaction (or ConfigureTransactionExV1), AddItem (or\n"
           "AddItemExV1) once per item, then Lookup, Settle or SettleV2 when asked (otherwise the\n"
           "transaction is only staged), and finally GetLastError (printed when a call failed or an\n"
           "error was recorded) and GetTransactionRecord.\n"
           "Every call and its result is printed on a line of its own; card numbers, expiry dates and\n"
           "security codes in the order XML read back are masked.\n"
           "\n"
           "Options:\n"
           "  --library PATH      library to load (default: the library beside poshost, or in ../lib:\n"
           "                      TrevaliseCommerce.dll on Windows, libTrevaliseCommerce.so elsewhere)\n"
           "  --connection TEXT   database connection string (SetConnectionString is not called without it)\n"
           "  --reference TEXT    ReferenceNumber; a web order's contains \"Order #\"\n"
           "  --exchange-id N     ExchangeID (default 0)\n"
           "  --xml TEXT          order XML (default empty)\n"
           "  --shipping AMOUNT   ShippingCharge (default 0)\n"
           "  --type N            TransactionType, unsigned (default 0)\n"
           "  --tendered AMOUNT   AmountTendered: > 0 capture, < 0 refund (default 0)\n"
           "  --item ITEM         one item, repeatable, kept in order:\n"
           "                      CODE|ID|QUANTITY|PRICE|DESCRIPTION|TAXABLE[|REASON]\n"
           "  --ex                use ConfigureTransactionExV1 and AddItemExV1 (TAXABLE then 0 or 1)\n"
           "  --no-configure      do not call ConfigureTransaction (as a host that forgot to)\n"
           "  --help              show this text\n"
           "\n"
           "An error prompt of the library waits for the cashier. For unattended runs (no display, scripts)\n"
           "set TREVALISE_PROMPT_ANSWER=cancel (or continue) and the library answers every prompt so.\n"
           "\n"
           "Amounts use a decimal point. Exit status: 0 when the calls were made (whatever their\n"
           "results), 1 when the library or an export cannot be loaded, 2 for bad arguments.\n";
}

THostRun ParseHostArgs(const std::vector<std::string> &args)
{
    THostRun run;
    std::vector<std::string> itemArgs;
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Takes the next argument as the option's value and moves i onto it, so the loop goes on
        // behind it. The value may begin with a dash, which "--tendered -12.5" needs for a refund.
        // arg was bound before i moves and still names the option in messages.
        auto value = [&]() -> const std::string & {
            if (i + 1 >= args.size())
                throw EHostArgs(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--help" || arg == "-h")
            run.bHelp = true;
        else if (arg == "--library")
            run.sLibrary = value();
        else if (arg == "--connection")
            run.sConnection = Text(value(), "--connection");
        else if (arg == "--reference")
            run.sReferenceNumber = Text(value(), "--reference");
        else if (arg == "--exchange-id")
            run.iExchangeID = int32_t(Integer(value(), "--exchange-id", INT32_MIN, INT32_MAX));
        else if (arg == "--xml")
            run.sXML = Text(value(), "--xml");
        else if (arg == "--shipping")
            run.dShippingCharge = Number(value(), "--shipping");
        else if (arg == "--type")
            run.iTransactionType = uint32_t(Integer(value(), "--type", 0, UINT32_MAX));
        else if (arg == "--tendered")
            run.dAmountTendered = Number(value(), "--tendered");
        else if (arg == "--item")
            itemArgs.push_back(value());
        else if (arg == "--ex")
            run.bExtended = true;
        else if (arg == "--no-configure")
            run.bConfigure = false;
        else if (arg.size() > 1 && arg[0] == '-')
            throw EHostArgs("unknown option " + arg + " (see --help)");
        else
            positional.push_back(arg);
    }
    // Help wins over bad items and a bad command, which are checked below. An unknown option or a
    // bad single value has already thrown in the loop.
    if (run.bHelp)
        return run;
    // --ex may stand after an --item it applies to, so bExtended is final only here. The order on
    // the command line is kept.
    for (const std::string &sItem : itemArgs)
        run.items.push_back(Item(sItem, run.bExtended));

    // Without a command the operation keeps its default, StageOnly.
    if (positional.empty())
        return run;
    const std::string &command = positional[0];
    // The word count is part of each match: "settle capture" has two words and is accepted, while
    // "settle" alone falls through to the branches below, which just choose the fitting message.
    if (command == "lookup" && positional.size() == 1) {
        run.operation = THostOperation::Lookup;
    } else if ((command == "settle" || command == "settlev2") && positional.size() == 2) {
        run.operation = command == "settle" ? THostOperation::Settle : THostOperation::SettleV2;
        run.sOperationText = Text(positional[1], "the operation");
    } else if (command == "lookup") {
        throw EHostArgs("lookup takes no further argument");
    } else if (command == "settle" || command == "settlev2") {
        throw EHostArgs(command + " takes exactly one OPERATION (for example: " + command + " capture)");
    } else {
        throw EHostArgs("unexpected argument '" + command + "': expected lookup, settle OPERATION or settlev2 OPERATION");
    }
    return run;
}

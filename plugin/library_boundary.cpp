#include "library_boundary.h"

#include "unit_library.h"
#include "unit_settle.h"

#include "platform/core/ansi.h"

namespace LibraryBoundary {

namespace {

QString ToQString(TText text)
{
    return text.Data ? QString::fromUtf16(text.Data, text.Length) : QString();
}

std::u16string ToU16(const QString &sText)
{
    return std::u16string(reinterpret_cast<const char16_t *>(sText.utf16()), std::size_t(sText.size()));
}

} // namespace

void StoreConnectionString(TText sConnection)
{
    LibraryState().ConnectionString = ToQString(sConnection);
}

void StageTransaction(const TTransactionFields &transaction)
{
    TKestoTransactionRecord staged;
    staged.ExchangeID = transaction.ExchangeID;
    staged.XML = ToQString(transaction.XML);
    staged.ShippingCharge = transaction.ShippingCharge;
    staged.ReferenceNumber = ToQString(transaction.ReferenceNumber);
    staged.TransactionType = transaction.TransactionType;
    staged.AmountTendered = transaction.AmountTendered;

    TLibraryState &state = LibraryState();
    state.StagedItems.reset();
    state.StagedItems = std::make_unique<TKestoTransactionItems>();
    state.StagedTransaction = staged;
}

int32_t StageItem(const TItemFields &item)
{
    TLibraryState &state = LibraryState();
    if (!state.StagedItems) {
        StoreLastErrorText(QStringLiteral("You must call ConfigureTransaction before you can call AddItem"));
        return -1;
    }
    auto copy = std::make_unique<TKestoPOSItem>();
    copy->ItemLookupCode = ShortString(ToQString(item.ItemLookupCode));
    copy->ID = item.ID;
    copy->QuantityPurchased = item.QuantityPurchased;
    copy->Price = item.Price;
    copy->Description = ShortString(ToQString(item.Description));
    copy->Taxable = item.Taxable;
    copy->RefundReasonCode = ShortString(ToQString(item.RefundReasonCode));
    return state.StagedItems->Add(copy.release());
}

bool RunSettle(TText sOperation)
{
    return SettleOperation(ToQString(sOperation));
}

double RunLookup()
{
    LibraryState().LookupTaxAmount = -1.0;
    SettleOperation(QStringLiteral("tax"));
    return LibraryState().LookupTaxAmount;
}

TTransactionCopy StagedTransactionCopy()
{
    const TKestoTransactionRecord &staged = LibraryState().StagedTransaction;
    TTransactionCopy copy;
    copy.ExchangeID = staged.ExchangeID;
    copy.XML = ToU16(staged.XML);
    copy.ShippingCharge = staged.ShippingCharge;
    copy.ReferenceNumber = ToU16(staged.ReferenceNumber);
    copy.TransactionType = staged.TransactionType;
    copy.AmountTendered = staged.AmountTendered;
    return copy;
}

std::u16string LastErrorText()
{
    const QString &message = LibraryState().LastErrorMessage;
    return ToU16(message.isEmpty() ? QStringLiteral("Unknown Error") : message);
}

void StoreUnexpectedError(const char *sExport, const char *sWhat) noexcept
{
    try {
        QString message = QString::fromUtf8(sExport) + QStringLiteral(" failed");
        if (sWhat && *sWhat)
            message += QStringLiteral(": ") + QString::fromUtf8(sWhat);
        StoreLastErrorText(message);
    } catch (...) {
        // Nothing more can be reported; the host still gets the export's failure result.
    }
}

} // namespace LibraryBoundary

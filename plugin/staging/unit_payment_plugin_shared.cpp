/*
 * Turns a staged item's ANSI texts into QString and fills the owning and the borrowing item list,
 * whose Add returns the index Get takes.
 */
#include "unit_payment_plugin_shared.h"

#include "platform/core/ansi.h"

QString TKestoPOSItem::ItemLookupCodeText() const { return StringFromAnsi(ItemLookupCode); }
QString TKestoPOSItem::DescriptionText() const { return StringFromAnsi(Description); }
QString TKestoPOSItem::RefundReasonCodeText() const { return StringFromAnsi(RefundReasonCode); }

TKestoTransactionItems::~TKestoTransactionItems()
{
    Clear();
}

int TKestoTransactionItems::Add(std::unique_ptr<TKestoPOSItem> pItem)
{
    fItems.push_back(std::move(pItem));
    return int(fItems.size()) - 1;
}

void TKestoTransactionItems::Clear()
{
    // Popping from the back fixes the last-to-first order, which the vector's own clear() does not
    // promise.
    while (!fItems.empty())
        fItems.pop_back();
}

int TKestoSharedItems::Add(TKestoPOSItem *pItem)
{
    // Nothing checks for duplicates: a pointer added twice takes two indexes.
    fItems.push_back(pItem);
    return int(fItems.size()) - 1;
}

#include "unit_payment_plugin_shared.h"

#include "platform/core/ansi.h"
#include "platform/core/olestr.h"

QString OleStrToQString(const char16_t *p)
{
    return p ? QString::fromUtf16(p, OleStrLen(p)) : QString();
}

QString TKestoPOSItem::ItemLookupCodeText() const { return StringFromAnsi(ItemLookupCode); }
QString TKestoPOSItem::DescriptionText() const { return StringFromAnsi(Description); }
QString TKestoPOSItem::RefundReasonCodeText() const { return StringFromAnsi(RefundReasonCode); }

TKestoTransactionItems::~TKestoTransactionItems()
{
    Clear();
}

int TKestoTransactionItems::Add(const PKestoPOSItem &item)
{
    auto copy = std::make_unique<TKestoPOSItem>();
    copy->ItemLookupCode = ShortString(OleStrToQString(item.ItemLookupCode));
    copy->ID = item.ID;
    copy->QuantityPurchased = item.QuantityPurchased;
    copy->Price = item.Price;
    copy->Description = ShortString(OleStrToQString(item.Description));
    copy->Taxable = item.Taxable;
    copy->RefundReasonCode = ShortString(OleStrToQString(item.RefundReasonCode));
    return Add(std::move(copy));
}

int TKestoTransactionItems::Add(std::unique_ptr<TKestoPOSItem> pItem)
{
    fItems.push_back(std::move(pItem));
    return int(fItems.size()) - 1;
}

void TKestoTransactionItems::Clear()
{
    while (!fItems.empty())
        fItems.pop_back();
}

int TKestoSharedItems::Add(TKestoPOSItem *pItem)
{
    fItems.push_back(pItem);
    return int(fItems.size()) - 1;
}

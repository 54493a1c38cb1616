#pragma once

#include "TrevaliseCommerce.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

// The library's own copy of one staged item. Texts are short strings: ANSI, at most 255 bytes.
class TKestoPOSItem {
public:
    QByteArray ItemLookupCode;
    int32_t ID = 0;
    double QuantityPurchased = 0;
    double Price = 0;
    QByteArray Description;
    int32_t Taxable = 0;
    QByteArray RefundReasonCode;

    QString ItemLookupCodeText() const;
    QString DescriptionText() const;
    QString RefundReasonCodeText() const;
};

// Ordered list of items that owns them: destroying the list destroys every item, last to first.
class TKestoTransactionItems {
public:
    TKestoTransactionItems() = default;
    ~TKestoTransactionItems();
    TKestoTransactionItems(const TKestoTransactionItems &) = delete;
    TKestoTransactionItems &operator=(const TKestoTransactionItems &) = delete;

    int Add(std::unique_ptr<TKestoPOSItem> pItem);
    TKestoPOSItem *Get(int i) const { return fItems.at(size_t(i)).get(); }
    int Count() const { return int(fItems.size()); }
    void Clear(); // destroys the items

private:
    std::vector<std::unique_ptr<TKestoPOSItem>> fItems;
};

// Items another list owns, in the order they were added; they must outlive this list, which never
// destroys them.
class TKestoSharedItems {
public:
    int Add(TKestoPOSItem *pItem);
    TKestoPOSItem *Get(int i) const { return fItems.at(size_t(i)); }
    int Count() const { return int(fItems.size()); }
    void Clear() { fItems.clear(); } // forgets the items

private:
    std::vector<TKestoPOSItem *> fItems;
};

// The library's Qt-side copy of PKestoTransactionRecord, held by value.
struct TKestoTransactionRecord {
    int32_t ExchangeID = 0;
    QString XML;
    double ShippingCharge = 0;
    QString ReferenceNumber;
    uint32_t TransactionType = 0;
    double AmountTendered = 0;
};


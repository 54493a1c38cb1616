#pragma once

#include "TrevaliseCommerce.h"

#include <QByteArray>
#include <QList>
#include <QString>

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
// Add(TKestoPOSItem *) stores a pointer without copying; a list that only shares its items is
// emptied with ReleaseAll() before it goes.
class TKestoTransactionItems {
public:
    TKestoTransactionItems() = default;
    ~TKestoTransactionItems();
    TKestoTransactionItems(const TKestoTransactionItems &) = delete;
    TKestoTransactionItems &operator=(const TKestoTransactionItems &) = delete;

    int Add(const PKestoPOSItem &item);
    int Add(TKestoPOSItem *pItem);
    TKestoPOSItem *Get(int i) const { return fItems.at(i); }
    int Count() const { return int(fItems.size()); }
    void Clear();      // destroys the items
    void ReleaseAll(); // forgets the items without destroying them

private:
    QList<TKestoPOSItem *> fItems;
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

QString OleStrToQString(const char16_t *p);

#pragma once

#include "picklist/binorder.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

// Quantities of the pick list in thousandths, so that sums are exact to three decimal places
// (1.6 + 3.2 is 4.8, not 4.800000000000001).
qint64 QuantityThousandths(double dQuantity);
QString ThousandthsText(qint64 iThousandths); // "4.8", "12", "0.125"

// One line of the pick list: an item across all the orders, or one line of an order whose item
// is unknown.
struct TPickLine {
    QString LookupCode;
    QString Description;
    QString Bin;
    qint64 Thousandths = 0;
    QList<QPair<int, qint64>> Orders; // exchange ID and its quantity, in the order the orders came
    bool Unknown = false;

    QString OrdersText() const; // "1001×2, 1004×1"
};

// The orders as the pick list names them: runs of consecutive numbers shortened ("1001–1004, 1007").
QString OrderNumbersText(QList<int> orderIDs);

// Adds up the lines of many orders into the morning's pick list.
class TPickListBuilder {
public:
    void Add(int iExchangeID, const TOrderLine &line);
    // Known items in bin order (then by lookup code), those without a bin after them as they
    // first came; then the unknown items, one line per order line, by description.
    QList<TPickLine> Lines() const;

private:
    QList<TPickLine> fLines;
    QHash<QString, qsizetype> fByCode;
};

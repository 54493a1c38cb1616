#pragma once

#include <QList>
#include <QString>

// One line of a web order as the packing list and the pick list read it.
struct TOrderLine {
    QString LookupCode; // "?" for an item the item table does not know
    QString Description;
    QString Bin; // empty when the item has no bin
    double Quantity = 0;
};

// Natural order of bin names: runs of digits compare by their value ("A2" before "A10"), the rest
// case-insensitively. Returns <0, 0 or >0.
int CompareNaturally(const QString &sLeft, const QString &sRight);
// A bin that is empty or only blanks is no bin.
bool HasBin(const QString &sBin);
// Lines with a bin in natural bin order, then by lookup code; lines without a bin after them in
// the order they came.
void SortByBin(QList<TOrderLine> &lines);

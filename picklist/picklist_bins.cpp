// Bin order of the packing list: the item query names BinLocation by its table, and the lines of
// an order are read once and put in bin order before the report reads them.

#include "picklist/form_a4picklist.h"

#include "platform/core/errors.h"

#include <memory>

namespace {

// Whether a table has a column, asked without reading a row; a missing table has none.
bool TableHasColumn(TADOConnection *connection, const QString &sTable, const QString &sColumn)
{
    const auto probe = std::make_unique<TADODataSet>();
    probe->SetConnection(connection);
    probe->SetCommandText(QStringLiteral("SELECT * FROM %1 WHERE 1=0").arg(sTable));
    try {
        probe->Open();
    } catch (const Exception &) {
        return false;
    }
    return probe->FieldNames().contains(sColumn, Qt::CaseInsensitive);
}

} // namespace

// RMS keeps the bin on the item itself (Item.BinLocation, edited in the item screens); some
// deployments keep it in the plug-in's marlowen_pamtable instead. SQL Server refuses the bare name
// where both tables have it, so it is always qualified: Item's bin wins, the plug-in's fills in
// where Item's is blank.
QString TfrmA4PickList::BinLocationColumn()
{
    const bool bItem = TableHasColumn(KestoDBConnection1, QStringLiteral("Item"), QStringLiteral("BinLocation"));
    const bool bPam = TableHasColumn(KestoDBConnection1, QStringLiteral("marlowen_pamtable"), QStringLiteral("BinLocation"));
    QString sColumn = QStringLiteral("NULL");
    if (bItem && bPam)
        sColumn = QStringLiteral("COALESCE(NULLIF(LTRIM(RTRIM(Item.BinLocation)), ''), marlowen_pamtable.BinLocation)");
    else if (bItem)
        sColumn = QStringLiteral("Item.BinLocation");
    else if (bPam)
        sColumn = QStringLiteral("marlowen_pamtable.BinLocation");
    Log(QStringLiteral("Bin location read from ") + sColumn);
    return sColumn;
}

QString TfrmA4PickList::ItemQueryText() const
{
    const QString sBin = fBinColumn.isEmpty() ? QStringLiteral("BinLocation") : fBinColumn + QStringLiteral(" as BinLocation");
    return QStringLiteral("SELECT COALESCE(ItemLookupCode, '?') as ItemLookupCode, %1, Trevalise_WebOrderDetail.*  "
                          "FROM Trevalise_WebOrderDetail  LEFT JOIN item ON Trevalise_WebOrderDetail.ItemID=item.id  "
                          "LEFT JOIN marlowen_pamtable ON marlowen_pamtable.ItemID=Item.ID  WHERE weborderid=?")
        .arg(sBin);
}

// Every line of the open item query, in the order the database gave them.
QList<TOrderLine> TfrmA4PickList::ReadItemQuery()
{
    QList<TOrderLine> lines;
    lines.reserve(qryPickListItem->RecordCount());
    for (qryPickListItem->First(); !qryPickListItem->Eof(); qryPickListItem->Next()) {
        TOrderLine line;
        line.LookupCode = qryPickListItem->FieldByName(QStringLiteral("ItemLookupCode")).AsString();
        line.Description = qryPickListItem->FieldByName(QStringLiteral("Description")).AsString();
        line.Bin = qryPickListItem->FieldByName(QStringLiteral("BinLocation")).AsString();
        line.Quantity = qryPickListItem->FieldByName(QStringLiteral("Quantity")).AsFloat();
        lines << line;
    }
    return lines;
}

// The report's data connections: RvOrderVars delivers the one row of order-level values,
// RvItems one row per order line; both read the queries printA4Picklist prepared.

#include "picklist/form_a4picklist.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

namespace {

// A part of an address counts only when it has more than one character.
bool Counts(const QString &sPart) { return sPart.size() > 1; }

// A query without rows gives an empty text, and its fields are not read at all. RvOrderVarsGetRow
// relies on this to deliver its single row even when the store or order query found nothing: the
// values concerned come out blank.
QString TextOf(const TADODataSet *dataSet, const QString &sField)
{
    return dataSet->RecordCount() > 0 ? dataSet->FieldByName(sField).AsString() : QString();
}


// Shortest general form with 15 significant digits and the locale's decimal separator: 2 gives
// "2", 1.5 gives "1.5".
QString QuantityText(double dQuantity)
{
    // Without the group separator, 1250 prints as "1250" and not as "1,250", which some locales
    // could take for a decimal number. The 15 digits also hide binary rounding: a sum stored as
    // 0.30000000000000004 prints as "0.3".
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(dQuantity, 'g', 15);
}

// Declares a text column. Dates and quantities are text too, so their formatting has to be
// finished before the value is written to the row.
void DeclareColumn(TRvCustomConnection *connection, const QString &sName, int iWidth, const QString &sFullName)
{
    connection->WriteField(sName, dtString, iWidth, sFullName, QString());
}

} // namespace

// Short date and long time of the locale; the long time format's time-zone name is left out, as
// the packing list prints local time only.
QString PackingDateText(const QDateTime &now)
{
    const QLocale locale;
    QString sTimeFormat = locale.timeFormat(QLocale::LongFormat);
    // Only a "t" standing alone is removed, together with the spaces around it: "h:mm:ss AP t"
    // becomes "h:mm:ss AP". The lookarounds keep a "t" that touches another letter or a quote, so
    // quoted words in a locale's format stay whole.
    sTimeFormat.remove(QRegularExpression(QStringLiteral("\\s*(?<![A-Za-z'])t(?![A-Za-z'])\\s*")));
    return locale.toString(now.date(), QLocale::ShortFormat) + u' ' + locale.toString(now.time(), sTimeFormat.trimmed());
}

// Connects the report engine's callbacks to this form. The handlers capture the form by pointer
// and read its queries and fOrderLines, so they must not be called once the form is gone.
void TfrmA4PickList::BindReportConnections()
{
    // Accepts each row; the report gets no filtering here, so what the queries select is what is
    // listed.
    const TRvValidateRowEvent validRow = [](TRvCustomConnection *, bool &bValidRow) { bValidRow = true; };

    // Tag serves as the cursor of a one-row table: 0 after opening means the row is still to be
    // read, 1 after the first Next means the end. The end does not depend on the order query, so
    // the row is delivered even if that query is empty.
    RvOrderVars->OnOpen = [](TRvCustomConnection *connection) { connection->Tag = 0; };
    RvOrderVars->OnNext = [](TRvCustomConnection *connection) { connection->Tag = 1; };
    RvOrderVars->OnEOF = [](TRvCustomConnection *connection, bool &bEof) { bEof = connection->Tag == 1; };
    RvOrderVars->OnGetCols = [this](TRvCustomConnection *connection) { RvOrderVarsGetCols(connection); };
    RvOrderVars->OnGetRow = [this](TRvCustomConnection *connection) { RvOrderVarsGetRow(connection); };
    RvOrderVars->OnValidateRow = validRow;

    RvItems->OnOpen = [this](TRvCustomConnection *connection) { RvItemsOpen(connection); };
    RvItems->OnFirst = [this](TRvCustomConnection *connection) { RvItemsFirst(connection); };
    RvItems->OnNext = [this](TRvCustomConnection *connection) { RvItemsNext(connection); };
    RvItems->OnEOF = [this](TRvCustomConnection *connection, bool &bEof) { RvItemsEOF(connection, bEof); };
    RvItems->OnGetCols = [this](TRvCustomConnection *connection) { RvItemsGetCols(connection); };
    RvItems->OnGetRow = [this](TRvCustomConnection *connection) { RvItemsGetRow(connection); };
    RvItems->OnValidateRow = validRow;
}

void TfrmA4PickList::RvOrderVarsGetCols(TRvCustomConnection *Connection)
{
    Log(QStringLiteral("RvCustomConnection1GetCols"));
    DeclareColumn(Connection, QStringLiteral("OrderDate"), 500, QStringLiteral("Order Date"));
    DeclareColumn(Connection, QStringLiteral("PackingDate"), 500, QStringLiteral("Packing Date"));
    DeclareColumn(Connection, QStringLiteral("StoreName"), 500, QStringLiteral("Store Name"));
    DeclareColumn(Connection, QStringLiteral("StoreAddress"), 500, QStringLiteral("Store Address"));
    DeclareColumn(Connection, QStringLiteral("ShipAddress"), 500, QStringLiteral("Shipping Address"));
    DeclareColumn(Connection, QStringLiteral("BillAddress"), 500, QStringLiteral("Billing Address"));
    DeclareColumn(Connection, QStringLiteral("OrderNumber"), 500, QStringLiteral("Order Number"));
    DeclareColumn(Connection, QStringLiteral("ReferenceNumber"), 500, QStringLiteral("Reference Number"));
    DeclareColumn(Connection, QStringLiteral("lblQtyRTD"), 20, QStringLiteral("Header Title for QtyRTD"));
    DeclareColumn(Connection, QStringLiteral("lblBillTo"), 30, QStringLiteral("Header Title for Bill To"));
    DeclareColumn(Connection, QStringLiteral("lblShipTo"), 30, QStringLiteral("Header Title for Ship To"));
    DeclareColumn(Connection, QStringLiteral("ReprintMark"), 200, QStringLiteral("Reprint Mark"));
    DeclareColumn(Connection, QStringLiteral("ExchangeID"), 20, QStringLiteral("Exchange ID"));
}

// Writes the values in the same sequence in which RvOrderVarsGetCols declares the columns. Keep
// the two lists in step when adding or moving a column.
void TfrmA4PickList::RvOrderVarsGetRow(TRvCustomConnection *Connection)
{
    Connection->WriteStrData(QStringLiteral("OrderDate"), QStringLiteral("OrderDate1"));
    Connection->WriteStrData(PackingDateText(Now()), QStringLiteral("PackingDate"));
    Connection->WriteStrData(TextOf(qryPickListStore, QStringLiteral("StoreName")), QStringLiteral("StoreName"));
    // Every store field is read before the phone setting is looked up.
    const QString sAddress1 = TextOf(qryPickListStore, QStringLiteral("StoreAddress1"));
    const QString sAddress2 = TextOf(qryPickListStore, QStringLiteral("StoreAddress2"));
    const QString sCity = TextOf(qryPickListStore, QStringLiteral("StoreCity"));
    const QString sState = TextOf(qryPickListStore, QStringLiteral("StoreState"));
    const QString sZip = TextOf(qryPickListStore, QStringLiteral("StoreZip"));
    const QString sCountry = TextOf(qryPickListStore, QStringLiteral("StoreCountry"));
    const QString sPhone = TextOf(qryPickListStore, QStringLiteral("StorePhone"));
    // Name and company are passed empty because the store's name travels in its own column;
    // FormatAddress leaves out the empty parts.
    Connection->WriteStrData(FormatAddress(QString(), QString(), sAddress1, sAddress2, sCity, sState, sZip, sCountry,
                                           GetPhoneIfEnabled(QStringLiteral("PackingListDisplayStorePhone"), sPhone)),
                             QStringLiteral("StoreAddress"));
    Connection->WriteStrData(QStringLiteral(" "), QStringLiteral("ShipAddress"));
    // Only the customer's name goes into the billing address, which is why the label written for
    // it below reads "Customer Name:".
    Connection->WriteStrData(TextOf(qryPickListOrder, QStringLiteral("WebOrderFullName")), QStringLiteral("BillAddress"));
    Connection->WriteStrData(TextOf(qryPickListOrder, QStringLiteral("Comment")), QStringLiteral("OrderNumber"));
    // "N/A" stands unless the order has a row, the query has the field and its text is at least
    // three characters long: "12" still gives "N/A", "A17" is printed. FindField lets the field be
    // absent from the query.
    QString sReference = QStringLiteral("N/A");
    if (qryPickListOrder->RecordCount() > 0)
        if (const std::optional<TField> field = qryPickListOrder->FindField(QStringLiteral("MarketPlaceOrderNumber")))
            if (field->AsString().size() >= 3)
                sReference = field->AsString();
    Connection->WriteStrData(sReference, QStringLiteral("ReferenceNumber"));
    Connection->WriteStrData(QStringLiteral("  "), QStringLiteral("lblQtyRTD"));
    Connection->WriteStrData(QStringLiteral("Customer Name:"), QStringLiteral("lblBillTo"));
    Connection->WriteStrData(QStringLiteral(" "), QStringLiteral("lblShipTo"));
    Connection->WriteStrData(ReprintMark(), QStringLiteral("ReprintMark"));
    // The key the barcode carries: short enough for a hand scanner at any print quality, and what
    // Slipwise and the pick list name the order by (the web order's ID is its Exchange ID).
    Connection->WriteStrData(TextOf(qryPickListOrder, QStringLiteral("WebOrderID")), QStringLiteral("ExchangeID"));
}

// Opening loads the whole order into fOrderLines, and the other item callbacks work on that list
// by index. The query must be open before ReadItemQuery walks it, and sorting has to come last, as
// it rearranges the finished list. With fSortByBin off, the lines keep the database's order.
void TfrmA4PickList::RvItemsOpen(TRvCustomConnection *)
{
    Log(QStringLiteral("RvitemsOpen!"));
    fItemRow = 0;
    qryPickListItem->Open();
    fOrderLines = ReadItemQuery();
    if (fSortByBin)
        SortByBin(fOrderLines);
}

// Rewinds the index only; the list read and sorted by RvItemsOpen is kept, so a second pass shows
// the same lines in the same order.
void TfrmA4PickList::RvItemsFirst(TRvCustomConnection *)
{
    Log(QStringLiteral("RvItemsFirst!"));
    fItemRow = 0;
}

void TfrmA4PickList::RvItemsNext(TRvCustomConnection *)
{
    Log(QStringLiteral("RvItemsNext"));
    ++fItemRow;
}

void TfrmA4PickList::RvItemsEOF(TRvCustomConnection *, bool &bEof)
{
    // With three lines, indexes 0 to 2 are rows and the third Next, giving 3, is the end. An order
    // without lines is at its end right after opening, as 0 >= 0.
    bEof = fItemRow >= fOrderLines.size();
    Log(QStringLiteral("Processing Item EOF? true/false was %1 .. on item %2 of %3")
            .arg(bEof ? 1 : 0)
            .arg(fItemRow)
            .arg(qryPickListItem->RecordCount()));
}

void TfrmA4PickList::RvItemsGetCols(TRvCustomConnection *Connection)
{
    Log(QStringLiteral("RvItemsGetCols!"));
    DeclareColumn(Connection, QStringLiteral("ItemLookupCode"), 40, QStringLiteral("Item Lookup Code"));
    DeclareColumn(Connection, QStringLiteral("Description"), 40, QStringLiteral("Description"));
    DeclareColumn(Connection, QStringLiteral("OrderQuantity"), 40, QStringLiteral("Order Quantity"));
    DeclareColumn(Connection, QStringLiteral("OrderQuantityRTD"), 40, QStringLiteral("Order Quantity RTD"));
    DeclareColumn(Connection, QStringLiteral("BinLocation"), 40, QStringLiteral("Bin Location"));
}

void TfrmA4PickList::RvItemsGetRow(TRvCustomConnection *Connection)
{
    // The index must be inside the list, since at() does not tolerate one past the end; RvItemsEOF
    // has to be asked before a row is fetched.
    const TOrderLine &line = fOrderLines.at(fItemRow);
    // The log counts items from 1 while fItemRow counts from 0, so the first row logs
    // "RvItemsGetRow:0" and then "Getting Item 1 ILC".
    const QString sRow = QString::number(fItemRow + 1);
    Log(QStringLiteral("RvItemsGetRow:") + QString::number(fItemRow));
    Log(QStringLiteral("Getting Item ") + sRow + QStringLiteral(" ILC"));
    Connection->WriteStrData(line.LookupCode, QStringLiteral("ItemLookupCode"));
    Log(QStringLiteral("Getting Item ") + sRow + QStringLiteral(" Description"));
    Connection->WriteStrData(line.Description, QStringLiteral("Description"));
    Log(QStringLiteral("Getting Item ") + sRow + QStringLiteral(" Order Quantity"));
    Connection->WriteStrData(QuantityText(line.Quantity), QStringLiteral("OrderQuantity2"));
    Connection->WriteStrData(QStringLiteral(" "), QStringLiteral("QuantityRTD"));
    Connection->WriteStrData(line.Bin.trimmed(), QStringLiteral("BinLocation"));
    Log(QStringLiteral("Finished getting item row..."));
}

// Builds the address as lines of text, skipping parts that do not count, so a missing second
// address line leaves no gap. City "Springfield", state "IL", zip "62701" and country "USA" give
// "Springfield", "IL 62701" and "USA" on three lines.
QString TfrmA4PickList::FormatAddress(const QString &sName, const QString &sCompany, const QString &sAddress1,
                                      const QString &sAddress2, const QString &sCity, const QString &sState,
                                      const QString &sZip, const QString &sCountry, const QString &sPhone) const
{
    QString sResult;
    for (const QString &sPart : {sName, sCompany, sAddress1, sAddress2, sCity})
        if (Counts(sPart))
            sResult += sPart + u'\n';
    // The state alone decides about this line; the zip is added to it without a check of its own.
    if (Counts(sState))
        sResult += sState + u' ' + sZip + u'\n';
    if (Counts(sCountry))
        sResult += sCountry;
    // The country ends without a line break, so the phone brings its own in front. When there is
    // no country, the preceding line has already ended and this break shows as an empty line above
    // the phone.
    if (Counts(sPhone))
        sResult += QStringLiteral("\nPhone: ") + sPhone + u'\n';
    return sResult;
}

// The phone is shown unless the setting turns it off, as the default is true. The empty text
// returned otherwise makes FormatAddress drop the whole "Phone:" line.
QString TfrmA4PickList::GetPhoneIfEnabled(const QString &sSettingKey, const QString &sPhone)
{
    return GetSettingBool(sSettingKey, true) ? sPhone : QString();
}

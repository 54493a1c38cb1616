// What Slipwise does for a warehouse beside the packing list itself: the morning's pick list ahead
// of the packing lists, and a ledger of printed lists so that a reprint says so.

#include "picklist/form_a4picklist.h"

#include <QFileInfo>
#include <memory>

namespace {

const QString kPickListTemplate = QStringLiteral("pick-list.rav");
const QString kPickListReport = QStringLiteral("PickList");

void DeclareColumn(TRvCustomConnection *connection, const QString &sName, int iWidth, const QString &sFullName)
{
    connection->WriteField(sName, dtString, iWidth, sFullName, QString());
}

} // namespace

void TfrmA4PickList::CreateWarehouseParts()
{
    Q_INIT_RESOURCE(picklist); // the built-in pick-list template lives in this static library
    RvPickList = new TRvCustomConnection(this);
    RvPickList->setObjectName(QStringLiteral("RvPickList"));
    RvPickList->OnOpen = [this](TRvCustomConnection *) { fPickRow = 0; };
    RvPickList->OnFirst = [this](TRvCustomConnection *) { fPickRow = 0; };
    RvPickList->OnNext = [this](TRvCustomConnection *) { ++fPickRow; };
    RvPickList->OnEOF = [this](TRvCustomConnection *, bool &bEof) { bEof = fPickRow >= fPickLines.size(); };
    RvPickList->OnGetCols = [this](TRvCustomConnection *connection) { RvPickListGetCols(connection); };
    RvPickList->OnGetRow = [this](TRvCustomConnection *connection) { RvPickListGetRow(connection); };

    RvPickListInfo = new TRvCustomConnection(this);
    RvPickListInfo->setObjectName(QStringLiteral("RvPickListInfo"));
    RvPickListInfo->OnOpen = [](TRvCustomConnection *connection) { connection->Tag = 0; };
    RvPickListInfo->OnNext = [](TRvCustomConnection *connection) { connection->Tag = 1; };
    RvPickListInfo->OnEOF = [](TRvCustomConnection *connection, bool &bEof) { bEof = connection->Tag == 1; };
    RvPickListInfo->OnGetCols = [](TRvCustomConnection *connection) {
        DeclareColumn(connection, QStringLiteral("PickLineCount"), 20, QStringLiteral("Number of Pick Lines"));
        DeclareColumn(connection, QStringLiteral("OrderCount"), 20, QStringLiteral("Number of Orders"));
        DeclareColumn(connection, QStringLiteral("OrderNumbers"), 500, QStringLiteral("Orders"));
        DeclareColumn(connection, QStringLiteral("PrintDate"), 40, QStringLiteral("Printed"));
        DeclareColumn(connection, QStringLiteral("RefundNote"), 500, QStringLiteral("Orders Not Picked"));
    };
    RvPickListInfo->OnGetRow = [this](TRvCustomConnection *connection) { RvPickListInfoGetRow(connection); };

    RvPickListProject = new TRvProject(this);
    RvPickListProject->setObjectName(QStringLiteral("RvPickListProject"));
    RvPickListProject->SetEngine(RvSystem1);
}

// A store may put its own pick-list template beside the packing-list template; otherwise the one
// built into the program is used.
QString TfrmA4PickList::PickListTemplate() const
{
    const QString sBeside = GetReportDirectory() + QStringLiteral("/") + kPickListTemplate;
    // isFile() is false for a folder of that name as well as for a missing file, and both lead to
    // the built-in template.
    return QFileInfo(sBeside).isFile() ? sBeside : QStringLiteral(":/picklist/") + kPickListTemplate;
}

// Offered whenever several orders are printed; printed when asked for (switch or check box).
void TfrmA4PickList::AddPickList(TRvReportBatch &batch)
{
    RvSystem1->LeadingPartCaption = fOrderIDs.size() > 1 ? QStringLiteral("Pic&k list first") : QString(); // Alt+K
    RvSystem1->LeadingPart = fPickListFirst;
    if (fOrderIDs.size() > 1 || fPickListFirst)
        batch.Add(QStringLiteral("Pick list"), [this]() { return PreparePickList(); });
}

// Reads one order's lines through qryPickListItem, with the exchange ID as the only parameter. The
// query is closed before it gets its new text and again after reading, so each order starts from a
// closed query.
QList<TOrderLine> TfrmA4PickList::OrderLines(int iExchangeID)
{
    qryPickListItem->Close();
    qryPickListItem->SetCommandText(ItemQueryText(), {iExchangeID});
    qryPickListItem->Open();
    QList<TOrderLine> lines = ReadItemQuery();
    qryPickListItem->Close();
    return lines;
}

std::unique_ptr<TRvReportRenderer> TfrmA4PickList::PreparePickList()
{
    if (!RvSystem1->LeadingPart)
        return nullptr;
    fRefundOrders = OrdersBeingRefunded();
    fPickOrders.clear();
    for (int iID : std::as_const(fOrderIDs))
        if (!fRefundOrders.contains(iID))
            fPickOrders << iID;
    Log(QStringLiteral("Pick list of %1 orders").arg(fPickOrders.size()));
    TPickListBuilder builder;
    for (int iID : std::as_const(fPickOrders))
        for (const TOrderLine &line : OrderLines(iID))
            builder.Add(iID, line);
    fPickLines = builder.Lines();
    const QString sTemplate = PickListTemplate();
    if (RvPickListProject->ProjectFile() != sTemplate || !RvPickListProject->Active()) {
        RvPickListProject->Close();
        RvPickListProject->SetProjectFile(sTemplate);
        RvPickListProject->Open();
    }
    return RvPickListProject->CreateRenderer(kPickListReport);
}

void TfrmA4PickList::RvPickListGetCols(TRvCustomConnection *Connection)
{
    DeclareColumn(Connection, QStringLiteral("BinLocation"), 40, QStringLiteral("Bin Location"));
    DeclareColumn(Connection, QStringLiteral("ItemLookupCode"), 40, QStringLiteral("Item Lookup Code"));
    DeclareColumn(Connection, QStringLiteral("Description"), 40, QStringLiteral("Description"));
    DeclareColumn(Connection, QStringLiteral("TotalQuantity"), 40, QStringLiteral("Total Quantity"));
    DeclareColumn(Connection, QStringLiteral("Orders"), 500, QStringLiteral("Orders and Quantities"));
}

void TfrmA4PickList::RvPickListGetRow(TRvCustomConnection *Connection)
{
    // fPickRow must be below fPickLines.size() here, which the OnEOF callback tells the report.
    // The names written below have to match those declared in RvPickListGetCols.
    const TPickLine &line = fPickLines.at(fPickRow);
    Connection->WriteStrData(line.Bin, QStringLiteral("BinLocation"));
    Connection->WriteStrData(line.LookupCode, QStringLiteral("ItemLookupCode"));
    Connection->WriteStrData(line.Description, QStringLiteral("Description"));
    Connection->WriteStrData(ThousandthsText(line.Thousandths), QStringLiteral("TotalQuantity"));
    Connection->WriteStrData(line.OrdersText(), QStringLiteral("Orders"));
}

void TfrmA4PickList::RvPickListInfoGetRow(TRvCustomConnection *Connection)
{
    Connection->WriteStrData(QString::number(fPickLines.size()), QStringLiteral("PickLineCount"));
    Connection->WriteStrData(QString::number(fPickOrders.size()), QStringLiteral("OrderCount"));
    Connection->WriteStrData(OrderNumbersText(fPickOrders), QStringLiteral("OrderNumbers"));
    Connection->WriteStrData(PackingDateText(Now()), QStringLiteral("PrintDate"));
    Connection->WriteStrData(fRefundOrders.isEmpty() ? QString()
                                                     : QStringLiteral("Not to pick, being refunded: ") + OrderNumbersText(fRefundOrders),
                             QStringLiteral("RefundNote"));
}

// The orders of this run that a till has started to refund (a refund in the settlement ledger):
// their goods come back, so there is nothing to pick. One query for the whole run; a database
// that has never settled has no ledger, and then no order is being refunded.
QList<int> TfrmA4PickList::OrdersBeingRefunded()
{
    QList<int> refunds;
    try {
        TADODataSet query;
        query.SetConnection(KestoDBConnection1);
        query.SetCommandText(QStringLiteral("SELECT DISTINCT Exchange.ID FROM Exchange INNER JOIN trevalise_settlements ON "
                                            "trevalise_settlements.reference = Exchange.Comment WHERE "
                                            "trevalise_settlements.operation IN ('refund', 'tax refund')"));
        query.Open();
        for (query.First(); !query.Eof(); query.Next()) {
            const int iID = query.FieldByName(QStringLiteral("ID")).AsInteger();
            if (fOrderIDs.contains(iID))
                refunds << iID;
        }
    } catch (const Exception &error) {
        Log(QStringLiteral("No settlement ledger to read refunds from: ") + error.Message());
    }
    return refunds;
}

void TfrmA4PickList::OpenReprintLedger()
{
    // The callback holds this form, so the ledger must not outlive it. A failed Open() leaves the
    // object in place but closed, and the methods below cope with that.
    fLedger = std::make_unique<TReprintLedger>(KestoDBConnection1, [this](const QString &sMessage) { Log(sMessage); });
    fLedger->Open();
}

QString TfrmA4PickList::ReprintMark() const
{
    // An order number of 0 or less means no order is current, and the answer is then an empty
    // text, as it is for a first print.
    if (!fLedger || fCurrentOrder <= 0)
        return {};
    const std::optional<TFirstPrint> first = fLedger->FirstPrint(fCurrentOrder);
    return first ? ReprintMarkText(*first) : QString();
}

// Every packing list with a page in the output is recorded with those pages; the pick list, orders
// that failed and orders none of whose pages were printed (a page range, the current page) are not.
void TfrmA4PickList::RecordOutput(TReportDest dest, const QString &sTarget, const TRvReportBatch &batch)
{
    if (!fLedger || !fLedger->IsOpen())
        return;
    QList<TOrderOutput> printed;
    for (const TRvPartOutput &part : batch.PartsOut()) {
        bool bOk = false;
        const int iID = part.Label.toInt(&bOk, 10);
        if (bOk && fOrderIDs.contains(iID))
            printed << TOrderOutput{iID, part.Pages, part.PageCount};
    }
    fLedger->Record(printed, dest == rdPrinter ? QStringLiteral("Printer") : QStringLiteral("PDF"), sTarget);
}

#pragma once

#include "dbsetup/kestodbconnection.h"
#include "dbsetup/kestodbwizard.h"
#include "picklist/binorder.h"
#include "picklist/picklistsummary.h"
#include "picklist/reprintledger.h"
#include "platform/db/adodb.h"
#include "report/rvconnection.h"
#include "report/rvproject.h"
#include "report/rvsystem.h"

#include <QString>
#include <QStringList>
#include <QDateTime>
#include <functional>
#include <memory>
#include <QWidget>

class TwejAppDebugger;

// The hidden driver form of Slipwise: owns the report project and engine, the two report data
// connections, the database connection with its wizard and the three queries of one packing list.
// It is created at start and never shown.
class TfrmA4PickList : public QWidget {
    Q_OBJECT
public:
    explicit TfrmA4PickList(QWidget *parent = nullptr);
    ~TfrmA4PickList() override;

    TRvProject *RvProject1;
    TRvSystem *RvSystem1;
    TRvCustomConnection *RvOrderVars;
    TRvCustomConnection *RvItems;
    TKestoDBConnection *KestoDBConnection1;
    TKestoDBWizard *KestoDBWizard1;
    TADODataSet *qryPickListOrder;
    TADODataSet *qryPickListItem;
    TADODataSet *qryPickListStore;
    // The morning's pick list, printed ahead of the packing lists (picklist_warehouse.cpp).
    TRvProject *RvPickListProject;
    TRvCustomConnection *RvPickList;     // one row per pick line
    TRvCustomConnection *RvPickListInfo; // one row: the number of pick lines and of orders

    // The logger is not owned; the program frees it after the form.
    void SetDebugger(TwejAppDebugger *debugger) { fDebugger = debugger; }

    // Batch mode: write the packing list to this PDF file without the engine's windows and without
    // the connection wizard. Empty (the default) is the interactive run.
    void SetPdfOutput(const QString &sFileName) { fPdfOutput = sFileName; }
    // Batch mode: print to this print queue (empty: the default queue) without any window.
    void SetPrinterOutput(const QString &sQueue, int iCopies);
    bool IsBatch() const { return !fPdfOutput.isEmpty() || fPrintToQueue; }
    // What went wrong in the last run, one text per problem (an order that could not be printed,
    // or in batch mode why nothing was printed); empty after full success.
    QStringList FailureMessages() const { return fFailureMessages; }
    // True when the user cancelled the connection wizard of the last run: nothing was tried or printed.
    bool Cancelled() const { return fCancelled; }
    // Print the pick list of the run's orders before their packing lists (the "-picklist" switch);
    // with several orders Output Options offers it either way.
    void SetPickListFirst(bool bPickListFirst) { fPickListFirst = bPickListFirst; }
    // Where the dates printed on the lists come from; the local time unless set (a fixed time makes
    // the documentation's pictures the same on every run).
    void SetClock(std::function<QDateTime()> clock) { fClock = std::move(clock); }
    QDateTime Now() const { return fClock ? fClock() : QDateTime::currentDateTime(); }

    void printA4Picklist(int iExchangeID);
    // Several orders in one job: one output options dialog, one preview, one print job or PDF;
    // each order starts on a new page with its own page numbers. The texts are the order
    // arguments as given (the first is the exchange ID of printA4Picklist); an order that cannot
    // be printed is reported by number while the others are printed.
    void printA4Picklists(const QStringList &orderArguments);
    void Log(const QString &sMessage) const;
    QString GetPOSCode();
    QString GetSetting(const QString &sKey, const QString &sDefault);
    bool GetSettingBool(const QString &sKey, bool bDefault);
    QString GetReportDirectory() const;
    bool ExecuteReport();

    QString FormatAddress(const QString &sName, const QString &sCompany, const QString &sAddress1,
                          const QString &sAddress2, const QString &sCity, const QString &sState, const QString &sZip,
                          const QString &sCountry, const QString &sPhone) const;
    QString GetPhoneIfEnabled(const QString &sSettingKey, const QString &sPhone);

    QString POSCode() const { return fPOSCode; }
    void SetPOSCode(const QString &sPOSCode) { fPOSCode = sPOSCode; }

private:
    void BindReportConnections();
    bool ConnectDatabase();
    void Fail(const QString &sMessage);
    void ReportOrderFailures();
    QList<int> ExistingOrders(const QStringList &orderArguments);
    void SetOrderQueries(int iExchangeID);
    std::unique_ptr<TRvReportRenderer> PrepareOrder(int iExchangeID);
    bool RunReport();
    void ShowMissingTemplate(const QString &sPath);
    void ShowTemplateFault(const QString &sPath, const QString &sMessage);
    QString TemplateHint() const;
    void RvOrderVarsGetCols(TRvCustomConnection *Connection);
    void RvOrderVarsGetRow(TRvCustomConnection *Connection);
    void RvItemsOpen(TRvCustomConnection *Connection);
    void RvItemsFirst(TRvCustomConnection *Connection);
    void RvItemsNext(TRvCustomConnection *Connection);
    void RvItemsEOF(TRvCustomConnection *Connection, bool &bEof);
    void RvItemsGetCols(TRvCustomConnection *Connection);
    void RvItemsGetRow(TRvCustomConnection *Connection);
    // Bin order (picklist_bins.cpp): which table's BinLocation the item query reads, and the lines
    // of the current order as the packing list shows them.
    QString BinLocationColumn();
    QString ItemQueryText() const;
    QList<TOrderLine> ReadItemQuery();
    // Pick list and reprint marks (picklist_warehouse.cpp).
    void CreateWarehouseParts();
    void OpenReprintLedger();
    QString ReprintMark() const;
    void RecordOutput(TReportDest dest, const QString &sTarget, const TRvReportBatch &batch);
    void AddPickList(TRvReportBatch &batch);
    std::unique_ptr<TRvReportRenderer> PreparePickList();
    QString PickListTemplate() const;
    QList<TOrderLine> OrderLines(int iExchangeID);
    void RvPickListGetCols(TRvCustomConnection *Connection);
    void RvPickListGetRow(TRvCustomConnection *Connection);
    void RvPickListInfoGetRow(TRvCustomConnection *Connection);
    QList<int> OrdersBeingRefunded();

    TwejAppDebugger *fDebugger = nullptr;
    QString fPOSCode;
    int fItemRow = 0;
    QList<TOrderLine> fOrderLines; // the current order's lines, in the order the list shows them
    bool fSortByBin = true;
    QString fBinColumn;    // the item query's BinLocation, qualified by its table
    int fCurrentOrder = 0; // the order whose packing list is being made
    bool fPickListFirst = false;
    QList<TPickLine> fPickLines;
    QList<int> fPickOrders;     // the orders the pick list is for
    QList<int> fRefundOrders;   // orders of the run being refunded: kept out of the pick list
    std::function<QDateTime()> fClock;
    int fPickRow = 0;
    std::unique_ptr<TReprintLedger> fLedger;
    QString fPdfOutput;
    bool fPrintToQueue = false;
    QString fPrinterQueue;
    int fCopies = 1;
    QStringList fFailureMessages;
    bool fCancelled = false;
    QList<int> fOrderIDs;           // the orders of this run that exist
    QStringList fOrderFailures;     // orders that cannot be printed, one text each
};

// The date and time printed on the lists: the locale's short date and its time without a zone.
QString PackingDateText(const QDateTime &now);

// The default PDF file of a run: "packing-list-<order>.pdf" in the user's documents folder.
QString DefaultPdfFileName(const QList<int> &orderIDs);

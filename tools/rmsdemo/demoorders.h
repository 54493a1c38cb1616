#pragma once

#include <QList>
#include <QString>

// What the demo database is built from: the item catalogue and the sample web orders.

struct TDemoItem {
    int ID;
    QString ItemLookupCode;
    QString Description;
    QString BinLocation;
    int HQID;
    double Price;
    bool Taxable;
    int ConsignmentItem; // flag column of marlowen_pamtable, splits the two-card order
};

struct TDemoLine {
    int ItemID; // may name no item (an unknown line on the packing list)
    QString Description;
    double Quantity;
    double Price;
    bool Taxable;
};

struct TDemoCard {
    int TenderID;
    QString CardNumber;
    QString Expiry;
    QString LastDigits;
    QString Additional;
    QString FilterValue;   // "itemfiltervalue" on card and settlement data; empty = attribute absent
    QString FilterField;   // "itemfilterfield" on the settlement data; empty = absent
    QString TransactionID; // the web store's authorisation being captured or refunded
    QString AuthCode;
    double Authorised;     // amount authorised on this card ("ordertotal" of the settlement data)
    bool Purged;           // settlement data text "purged"
};

struct TDemoOrder {
    int ID;                // Exchange.ID and Trevalise_WebOrder.WebOrderID
    QString Reference;     // Exchange.Comment, contains "Order #"
    QString TaxModule;
    QString Edition;
    bool Encrypted;        // card number, expiry, additional data and settlement data encrypted
    QString CustomerName;
    QString MarketPlaceOrderNumber;
    double Shipping;
    QList<TDemoLine> Lines;
    QList<TDemoCard> Cards;
    QString Shows;         // what the sample is for (README and --list)
};

QList<TDemoItem> DemoItems();
QList<TDemoOrder> DemoOrders();

struct TWebOrderSettings {
    QString Domain;   // "domain" attribute of every order
    QString StoreUrl; // "apiurl" of every settlement document
    QString IV;       // SegmentIV; empty = encrypted samples cannot be written
};

// The order document as the web store writes it into Exchange.Data.
QString WebOrderDocument(const TDemoOrder &order, const TWebOrderSettings &settings);

// The inner settlement document of one card (the plain text of its "TransactionData").
QString SettlementDocument(const TDemoOrder &order, const TDemoCard &card, const TWebOrderSettings &settings);

double OrderTotal(const TDemoOrder &order);

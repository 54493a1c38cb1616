#pragma once

// One web order as the staged transaction carries it, read once per settle operation: the order
// document, its options, its domain and card tenders, and the transaction's reference and amounts.
// The steps of the operation read it; none changes it (a request is built on a copy of the document).

#include "unit_shared.h"

#include "common/hashedstringlist.h"
#include "plugin/staging/unit_payment_plugin_shared.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>

#include <exception>
#include <functional>

using TLogDebugFunc = std::function<void(const QString &sMessage, int iDebugLevel)>;

// The message for a web order no "Order" element could be read from: "... (why), <consequence>", or
// "...: why" without a consequence.
QString UnreadableOrderMessage(const QString &sConsequence = QString());

class TWebOrder {
public:
    // Reads the record's XML, logging each stage on Log (card data masked). Never throws: an order that
    // cannot be read gives a value without an order, and a card whose data cannot be decrypted makes
    // Cards() raise why.
    static TWebOrder Read(const TKestoTransactionRecord &Record, const TLogDebugFunc &Log);

    TWebOrder(TWebOrder &&) = default;
    TWebOrder &operator=(TWebOrder &&) = default;

    bool HasOrder() const { return !fOrder.isNull(); }
    // True when the XML was a document, even one without an order.
    bool HasDocument() const { return !fDocument.isNull(); }
    // Names lower-cased, in document order; empty without an order.
    const THashedStringList &Options() const { return fOptions; }
    QString Option(const QString &sName) const { return fOptions.Values(sName); }
    QString Domain() const;
    // The card tenders in document order, their texts decrypted. Raises what decrypting a card raised.
    const TTrevaliseCardList &Cards() const;
    // A copy of the document for one request to fill in (its items and shipping line); null without one.
    QDomDocument RequestDocument() const;

    const QString &ReferenceNumber() const { return fReferenceNumber; }
    double AmountTendered() const { return fAmountTendered; }
    double ShippingCharge() const { return fShippingCharge; }

private:
    TWebOrder() = default;
    void ReadCards(const TLogDebugFunc &Log);

    QDomDocument fDocument; // null when the XML was no document
    QDomElement fOrder;     // null when there is no order
    THashedStringList fOptions;
    TTrevaliseCardList fCards;
    std::exception_ptr fCardFailure;
    QString fReferenceNumber;
    double fAmountTendered = 0;
    double fShippingCharge = 0;
};

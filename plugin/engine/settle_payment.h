#pragma once

// The payment part of a settle step: captures or refunds every card tender of the order with the
// settlement data the web store left in it, one claimed request per card.

#include "settle_context.h"

#include <QDomDocument>
#include <QDomElement>
#include <QString>

// The line a payment prompt adds about its card: "card 2 of 2, ending 4444, 26.50" (iCard counts from 1).
QString CardPromptLine(int iCard, int iCards, const QString &sLast4, double dAmount);

class TPaymentSettler {
public:
    explicit TPaymentSettler(TSettleContext &Context) : fContext(Context) {}

    TStepOutcome performOfflineSettlement();

private:
    // What one card's settlement data gave: the decrypted text, why it could not be read, and the
    // cashier's answer when it was purged.
    struct TSettlementData {
        QString sPlainText;
        QString sFailure;
        TStepOutcome PurgeAnswer = TStepOutcome::Cancelled;
    };
    // How one card ended, and whether the settlement ends with it (purged data).
    struct TCardOutcome {
        TStepOutcome Outcome;
        bool bEndsSettlement = false;
    };
    TCardOutcome SettleCard(int iCard, int iCards, const TTrevaliseCreditCard &Card);
    // Reads the card's settlement data into transactionXML. True when the data was purged.
    bool ParseTransactionData(const QDomElement &Node, TSettlementData &Data);
    // Why card #iCard+1 was not captured, its settlement data being unreadable.
    static QString UnreadableCardReason(int iCard, const TSettlementData &Data);
    TStepOutcome SendPaymentRequest(int iCard, const QDomElement &Node, const TLedgerKey &Key);
    TLedgerKey PaymentLedgerKey(const TTrevaliseCreditCard &Card, const TSettlementData &Data) const;
    TSettleContext::TClaimed ClaimPayment(int iCard, const TLedgerKey &Key);
    static void RequireHttpsPaymentAddress(const QString &sAddress);
    void Debug(const QString &s, int level) const { fContext.Debug(s, level); }

    TSettleContext &fContext;
    int iOrderTenderElementIndex = -1;
    int nAPIVersion = 1;
    QDomDocument transactionXML; // the card's settlement data; null when none
};

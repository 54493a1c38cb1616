#pragma once

// TSettleEngine runs one settle step (tax lookup, payment or tax settlement) on a web order read
// before it: it builds the tax and payment requests, claims each one that moves money in the
// settlement ledger and sends it through the settlement clients. What the cashier sees (progress, the
// request delay, error prompts, the gateway logo and order comments) goes through an ISettleWindow.
//
// The engine is three parts over one context: the shared context (settle_context: window, hooks,
// clients, ledger, log, prompts), the tax part (settle_tax) and the payment part (settle_payment).
// The order itself is a TWebOrder value (weborder).

#include "settle_hooks.h"
#include "settle_window.h"
#include "weborder.h"

#include "plugin/staging/unit_payment_plugin_shared.h"

#include <QByteArray>
#include <QDomDocument>
#include <QString>

#include <memory>

class TPaymentSettler;
class TSettleContext;
class TSettlementLedger;
class TTaxSettler;

class TSettleEngine {
public:
    // Ready to run a step on Order and the staged Items, shared, claiming in Ledger (the order, the
    // items, the window and the ledger must outlive the engine).
    TSettleEngine(ISettleWindow &Window, TSettleHooks Hooks, TSettlementLedger &Ledger, const TWebOrder &Order,
                  const TKestoTransactionItems &Items);
    ~TSettleEngine();
    TSettleEngine(const TSettleEngine &) = delete;
    TSettleEngine &operator=(const TSettleEngine &) = delete;

    // --- steps ------------------------------------------------------------------------------
    // "lookup", "authorizeandcapture" or "refund" of the order's tax.
    TStepOutcome performTaxRequest(const QString &sRequestType);
    // Captures or refunds every card tender of the order.
    TStepOutcome performOfflineSettlement();
    // Logs the error, hands it to the last-error hook and prompts the cashier (see
    // ISettleWindow::ErrorPrompt for what a prompt during a request gives).
    TStepOutcome throwErrorPrompt(const QString &sMessage);

    // --- what the settlement clients ask -----------------------------------------------------
    // Answers "referencenumber" and "ordertotal" from the transaction, as short strings.
    QByteArray GetOrderDetail(const QByteArray &sRequestedKey);
    // Shows every alert of a web store reply ("alerts"/"alert" with "title" and "text" children);
    // texts of two characters or fewer are not worth showing. Nothing without a document.
    void CheckForOrderComments(const QDomDocument *pResponse);
    // The tax endpoint of an order domain (deployment settings SecureBaseURL, InternalDomainSuffix).
    static QString TaxSettleURL(const QString &sDomain);

    // --- what a step left -------------------------------------------------------------------
    int GatewayPluginID() const; // of the last payment sent; 0 before one
    int StagedItemCount() const;

private:
    // The parts go before the context they work on.
    std::unique_ptr<TSettleContext> fContext;
    std::unique_ptr<TTaxSettler> fTax;
    std::unique_ptr<TPaymentSettler> fPayment;
};

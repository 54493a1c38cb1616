// TSettleEngine: a step's context and its tax and payment parts, built together.
#include "settle_engine.h"

#include "settle_context.h"
#include "settle_payment.h"
#include "settle_tax.h"

// Builds one shared context first, then a tax part and a payment part on top of it, so what one
// part leaves in the context is there for the other. The public methods only forward: tax requests
// to the tax part, card settlement to the payment part, and prompts, order details, comments and
// read-outs to the context.
TSettleEngine::TSettleEngine(ISettleWindow &Window, TSettleHooks Hooks, TSettlementLedger &Ledger,
                             const TWebOrder &Order, const TKestoTransactionItems &Items)
    : fContext(std::make_unique<TSettleContext>(Window, std::move(Hooks), Ledger, Order, Items)),
      fTax(std::make_unique<TTaxSettler>(*fContext)), fPayment(std::make_unique<TPaymentSettler>(*fContext))
{
}

// Defined here because unique_ptr needs the complete types of the three parts to delete them, and
// the header only forward-declares them.
TSettleEngine::~TSettleEngine() = default;

TStepOutcome TSettleEngine::performTaxRequest(const QString &sRequestType)
{
    return fTax->performTaxRequest(sRequestType);
}

TStepOutcome TSettleEngine::performOfflineSettlement()
{
    return fPayment->performOfflineSettlement();
}

TStepOutcome TSettleEngine::throwErrorPrompt(const QString &sMessage)
{
    return fContext->throwErrorPrompt(sMessage);
}

QByteArray TSettleEngine::GetOrderDetail(const QByteArray &sRequestedKey)
{
    return fContext->GetOrderDetail(sRequestedKey);
}

void TSettleEngine::CheckForOrderComments(const QDomDocument *pResponse)
{
    fContext->CheckForOrderComments(pResponse);
}

QString TSettleEngine::TaxSettleURL(const QString &sDomain)
{
    return TTaxSettler::TaxSettleURL(sDomain);
}

int TSettleEngine::GatewayPluginID() const
{
    return fContext->GatewayPluginID();
}

int TSettleEngine::StagedItemCount() const
{
    return fContext->Items().Count();
}

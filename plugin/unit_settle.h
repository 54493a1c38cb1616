#pragma once

#include <QString>

class TfrmPaymentPlugin;

// Runs one settle operation on the staged transaction: "tax" (exactly) is the tax lookup, any other
// text the payment followed by the tax settlement. Returns the success result; failures leave their
// message in the library's last error.
bool SettleOperation(const QString &sOperation);

// Prepares a freshly created window for one step ("Lookup", "PaymentCapture", "TaxSettlement"): the
// settle logger, a copy of the staged record, the library's callbacks and the staged items, shared.
bool setupPaymentForm(TfrmPaymentPlugin *Form, const QString &sOperationName);

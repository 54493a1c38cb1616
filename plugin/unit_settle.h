#pragma once

#include <QString>

// Runs one settle operation on the staged transaction: "tax" (exactly) is the tax lookup, any other
// text the payment followed by the tax settlement. Returns the success result; failures leave their
// message in the library's last error.
bool SettleOperation(const QString &sOperation);

#pragma once

// The amount tendered as the ledger records it and the request carries it: whole cents, checked
// before anything is claimed or sent.

#include <QString>

#include <optional>

// The amount in cents with its sign, or std::nullopt with sProblem saying why it cannot be settled:
// not a finite number, beyond ±999,999,999.99, or not a whole number of cents.
std::optional<qint64> TenderedCents(double dAmount, QString &sProblem);
// The amount of iCents as the request's "ordertotal" writes it.
double AmountOfCents(qint64 iCents);

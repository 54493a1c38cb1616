#pragma once

#include <QString>

// Card numbers, expiry dates and security codes never reach a log file, whether plain or
// encrypted. These helpers work on the raw text (no parsing), so a document that is not well-formed
// is masked as well and everything else stays exactly as written.

// A web order: every "CreditCard" element's text keeps only the last four digits of a plain number
// (an encrypted one is masked whole), its "expiration" and "additional" attributes are masked, and
// card-like elements inside settlement data (see MaskSettlementDataForLog) are masked too.
QString MaskCardDataForLog(const QString &sOrderXML);

// Settlement data (XML, possibly entity-escaped inside an order): values of elements whose names
// suggest card data (card number, CVV, expiry and the like) are masked.
QString MaskSettlementDataForLog(const QString &sXML);

// True when MaskSettlementDataForLog would change the text.
bool ContainsCardDataForLog(const QString &sXML);

// A card number with all but its last four digits replaced by '*'; an encrypted number is masked whole.
QString MaskCardNumber(const QString &sCardNumber);

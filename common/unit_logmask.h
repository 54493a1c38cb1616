#pragma once

#include <QString>

// Card numbers, expiry dates and security codes never reach a log file or any other output, whether
// plain or encrypted. The masker reads the text with a streaming XML parse (linear, no recursion on
// the document's nesting) and replaces only what it masks, so everything else stays as written:
// - a card element's text ("CreditCard", and the card-number names payment gateways use in
//   settlement data) keeps only the last four digits of a plain number; an encrypted one is masked
//   whole;
// - "expiration" and "additional" attributes, and security-code and expiry elements and attributes,
//   are masked whole;
// - settlement data carried as text (the text of "TransactionData", or entity-escaped or CDATA XML
//   inside any element) is masked the same way, or by its shape when it is no XML.
// Text that does not parse as XML is masked by its shape: every run of 12 or more digits (blanks or
// hyphens between them allowed) keeps only its last four, and every expiration= and additional=
// value (or "expiration": value) is masked whole.
QString MaskCardDataForLog(const QString &sOrderXML);

// Settlement data on its own (an XML fragment, or any text): masked as above.
QString MaskSettlementDataForLog(const QString &sXML);

// A card number with all but its last four digits replaced by '*'; an encrypted number is masked whole.
QString MaskCardNumber(const QString &sCardNumber);

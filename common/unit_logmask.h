#pragma once

#include <QString>

// Card numbers, expiry dates and security codes never reach a log file or any other output, whether
// plain or encrypted. The masker reads the text with a streaming XML parse (linear, no recursion on
// the document's nesting) and replaces only what it masks, so everything else stays as written:
// - a card element's text ("CreditCard", and the card-number names payment gateways use in
//   settlement data) keeps only the last four digits of a plain number; an encrypted one is masked
//   whole;
// - "expiration" and "additional" attributes, and security-code and expiry elements and attributes,
//   are masked whole; names match in any case, with or without '_' or '-', and under a "card" or
//   "cc" prefix ("card-number", "card_cvv");
// - settlement data carried as text (the text of "TransactionData", or entity-escaped or CDATA XML
//   inside any element) is masked the same way;
// - every other text, attribute value, comment and processing instruction is masked by its shape.
// A document with a DTD is written again without it, its entities expanded, before it is masked.
// Text that does not parse as XML is masked by its shape alone.
//
// Masking by shape: a card-shaped number keeps only its last four digits. That is a run of 12 to 19
// digits, or 12 or more digits in groups of three or more joined by single blanks, dots, dashes or
// character references to them ("4111 1111 1111 1111", "3782-822463-10005", "4111&#32;1111...").
// Not card-shaped: a run glued to a letter (order references such as "WEBSTORE2026121401001"), one
// unbroken run of more than 19 digits (tracking and reference numbers), and numbers written in
// groups of one or two digits (dates, times, telephone numbers). The values of card fields written
// by name are masked too: "name=value", "name: value", JSON keys ("cvv", "card_number", "pan", ...
// in any case), tags of XML that did not parse, and a security code or expiry beside its name in
// free text ("cvc 321", "exp 11/28").
QString MaskCardDataForLog(const QString &sOrderXML);

// Settlement data on its own (an XML fragment, or any text): masked as above.
QString MaskSettlementDataForLog(const QString &sXML);

// A named value (a request parameter, a form field) as a log may show it: a card field's value masked
// by its name, any other value masked as settlement data.
QString MaskNamedValueForLog(const QString &sName, const QString &sValue);

// A card number with all but its last four digits replaced by '*'; an encrypted number is masked whole.
QString MaskCardNumber(const QString &sCardNumber);

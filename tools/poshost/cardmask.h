#pragma once

#include <string>

// The order XML poshost prints must not show card data: a CreditCard element's number keeps its last
// four digits (anything else in it is masked whole), its "expiration" and "additional" attributes are
// masked, and any other run of 12 or more digits (a card number inside settlement data) keeps only its
// last four. Works on the raw text, so a document that is not well-formed is masked as well.
std::string MaskCardDataForOutput(const std::string &sXml);

#pragma once

// The address of the tax endpoint of an order's "domain": plain HTTP only for a host inside the
// internal network, judged on the host the address names, not on the text it was built from.

#include <QString>

#include <optional>

// "http://" + sDomain + sPath when sDomain is exactly a host name (with an optional port) that ends
// with sInternalSuffix at a label boundary, compared in its ASCII form without case or the closing
// dot; nothing for anything else (user info, a path, query or fragment, an address literal of IPv6,
// text that is no host), which must then go over HTTPS.
std::optional<QString> InternalTaxAddress(const QString &sDomain, const QString &sInternalSuffix, const QString &sPath);

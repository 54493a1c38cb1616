#pragma once

// Helpers shared by the tax and payment code of TSettleEngine; not part of its interface.

#include <QString>

// Base64 (standard alphabet, "=" padding, no line breaks) of the text taken one byte per character:
// characters below 128 as themselves, every other one as '?', which is what the web store expects
// inside "orderxml".
QString OrderXmlToBase64(const QString &sXML);

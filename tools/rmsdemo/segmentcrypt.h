#pragma once

#include <QByteArray>
#include <QString>

// Encrypts one order segment the way the web store does: "ENCRYPTED:" + Base64 of AES-192-CBC
// cipher text. Key = the reference number's text before its first "-" (17 to 24 characters),
// zero-padded to 24 bytes; IV = the shared 16-character SegmentIV; the UTF-8 plain text is filled
// with zero bytes to a whole block and no other padding is added. Throws Exception for a reference
// prefix outside 17..24 characters or an IV that is not 16 characters long.
QString EncryptSegment(const QString &sReferenceNumber, const QString &sPlainText, const QString &sIV);

// The 24-byte key of a reference number (exposed for the checks that decrypt independently).
QByteArray SegmentKey(const QString &sReferenceNumber);

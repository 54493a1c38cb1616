#pragma once

#include <QByteArray>
#include <QString>

// Decrypts an order segment that starts with "ENCRYPTED:" (case-sensitive) in place: AES-CBC with a
// key built from the reference number's part before its first "-" and the SegmentIV deployment
// setting as IV. The plain text is every decrypted byte read as UTF-8 (fill bytes at the end stay).
// pAnsiCopy, when given, receives the plain text in the ANSI code page. A segment without the marker
// is left alone, and so is pAnsiCopy. Raises Exception for invalid Base64, a partial block, a key the
// reference number cannot give (prefixes outside 17..24 characters) and a missing or malformed IV.
void doDecryptSegment(const QString &sReferenceNumber, QString &sSegment, QByteArray *pAnsiCopy = nullptr);

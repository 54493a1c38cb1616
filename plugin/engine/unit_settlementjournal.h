#pragma once

// The settlement journal: one JSON object a line in $XDG_DATA_HOME/trevalise/settlements.jsonl for
// every capture, refund and tax settlement the web store accepted. Before a request is sent again
// (a host retrying a settle that failed later on) the journal tells whether the store already took
// it, so that a card is never charged twice. The file holds no card number, expiry or security code:
// only the last four digits and SHA-256 digests of the settlement data and of the staged items.
// Records are appended under an exclusive flock and never rewritten; removing a record's line is how
// an order is settled again on purpose.

#include <QDateTime>
#include <QString>

#include <optional>

struct TSettlementRecord {
    QString sReferenceNumber;
    QString sOperation;        // "capture", "refund", "tax authorizeandcapture", "tax refund"
    double dAmount = 0;
    QString sLast4;            // empty for the tax settlement
    QString sSettlementHash;   // SHA-256 (hex) of the decrypted settlement data; empty for the tax settlement
    QString sItemsHash;        // SHA-256 (hex) of the staged items
    QString sReplyCode;        // the store's result_code
    QDateTime Time;            // UTC
};

class TSettlementJournal {
public:
    // The journal at its usual place.
    TSettlementJournal();
    explicit TSettlementJournal(const QString &sPath);

    static QString DefaultPath();
    QString Path() const { return fPath; }

    // The time of an accepted record of the last 24 hours with the same reference, operation,
    // amount, settlement-data hash and items hash; nullopt when there is none. Throws Exception
    // when the journal exists but cannot be read.
    std::optional<QDateTime> FindAccepted(const TSettlementRecord &Key) const;
    // Appends the record (its Time is set to now when invalid). Throws Exception on failure.
    void Append(TSettlementRecord Record) const;

private:
    QString fPath;
};

// SHA-256 (lower-case hex) of the UTF-8 bytes of sText.
QString Sha256Hex(const QString &sText);

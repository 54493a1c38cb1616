#pragma once

// The settlement ledger: the table trevalise_settlements in the RMS database, which every till of a
// store shares. Each capture, refund and tax settlement is claimed there (state "sent") in its own
// committed transaction before its request leaves, and then set to "accepted", "refused" or
// "unanswered" from what came back. Attempts are matched by order, operation and card (its
// settlement data), whatever their amount or items: a capture is sent again only when every earlier
// attempt was refused or resolved as not taken. An accepted attempt (or one resolved "taken" or
// "continued") of the same amount counts as settled, one of another amount and a repeated refund are
// the cashier's to decide, and so is an open one ("sent" or "unanswered" with no resolution). The
// claim holds across processes and tills: of two claiming the same request at once exactly one may send.
//
// A row holds no card number, expiry or security code: the last four digits, SHA-256 digests of the
// settlement data and of the staged items, and the store's reply code and (masked) message. Rows are
// never deleted; a resolution is written into the row it resolves.

#include "ledger_sql.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

class QJsonObject;

inline const QString kLedgerTable = QStringLiteral("trevalise_settlements");

// The largest amount a row holds: 999,999,999.99.
inline constexpr qint64 kMaxAmountCents = 99'999'999'999;
// Whole cents of an amount, without its sign.
qint64 LedgerAmountCents(double dAmount);

// One request to the store. The amount is kept in cents, without its sign (the operation says
// which way the money goes). Reference, operation and settlement data say which attempts are the
// same card's; amount and items are recorded and weighed, not matched.
struct TLedgerKey {
    QString sReference;
    QString sOperation; // "capture", "refund", "tax authorizeandcapture", "tax refund"
    double dAmount = 0;
    QString sLast4;          // empty for the tax settlement; recorded, not part of the match
    QString sSettlementHash; // SHA-256 (hex) of the decrypted settlement data; empty for the tax settlement
    QString sItemsHash;      // LedgerItemsHash of the staged items
    bool bAmountKnown = true; // false: a tax settlement whose tax is not known yet (the row holds none)
};

// States and resolutions as the table and the tool's CSV write them.
enum TLedgerState { lsSent,
                    lsAccepted,
                    lsRefused,
                    lsUnanswered };
enum TLedgerResolution { lrNone,
                         lrContinued,
                         lrTaken,
                         lrNotTaken };

QString LedgerStateText(TLedgerState State);
QString LedgerResolutionText(TLedgerResolution Resolution);

struct TLedgerRow {
    qint64 iId = 0;
    QDateTime Time; // UTC
    QString sTill;
    QString sUser;
    QString sReference;
    QString sOperation;
    qint64 iAmountCents = 0; // 0 when there is none
    bool bHasAmount = true;  // false: a tax settlement whose tax nobody stated (the column is NULL)
    QString sLast4;
    QString sSettlementHash;
    QString sItemsHash;
    TLedgerState State = lsSent;
    QString sReplyCode;
    QString sReplyMessage;
    TLedgerResolution Resolution = lrNone;
    QDateTime ResolvedAt; // UTC; invalid while unresolved
    QString sResolvedBy;
    QString sNote;

    // Sent or unanswered, and nobody said what became of it.
    bool IsOpen() const { return (State == lsSent || State == lsUnanswered) && Resolution == lrNone; }
    // The store took it, or someone said so.
    bool IsSettled() const
    {
        return State == lsAccepted || Resolution == lrTaken || Resolution == lrContinued;
    }
};

// What a claim decided.
struct TLedgerClaim {
    enum TKind {
        lcSend,           // the request may leave: Row is the new "sent" row
        lcAlreadySettled, // not sent: Row is the attempt that settled it
        lcOpenAttempt,    // not sent: Row is the attempt whose outcome nobody knows
        lcUnwritable,     // not sent: nothing could be recorded; sReason says why
        lcOtherAmount,    // not sent: Row was accepted for another amount than this one asks for
        lcRepeatedRefund, // not sent: Row is a refund of the same amount already made, or the last
                          // refund when this one would take the refunds past the captures
    };
    TKind Kind = lcUnwritable;
    TLedgerRow Row;
    QString sReason;
    qint64 iAskedCents = 0;    // the amount of this request (lcOtherAmount, lcRepeatedRefund)
    qint64 iCapturedCents = 0; // accepted captures of the card (lcRepeatedRefund)
    qint64 iRefundedCents = 0; // refunds made on the card so far (lcRepeatedRefund)
    bool bExceedsCaptures = false; // lcRepeatedRefund: no refund of the same amount, but too much in all
};

// What a claim decides from the earlier attempts of the same card (or, for the tax, order): lcSend
// with no row, or why nothing may be sent.
TLedgerClaim DecideAttempt(const QList<TLedgerRow> &lstAttempts, const TLedgerKey &Key);

// One staged item as the items digest reads it.
struct TLedgerItem {
    QString sLookupCode;
    double dQuantity = 0;
    double dPrice = 0;
};

// SHA-256 (lower-case hex) of the items' lookup codes, quantities and prices, whatever their order.
QString LedgerItemsHash(const QList<TLedgerItem> &Items);
// SHA-256 (lower-case hex) of the UTF-8 bytes of sText.
QString LedgerSha256Hex(const QString &sText);

// The cashier's prompts for an open attempt and for a ledger that cannot be written. iCard counts
// from 1; amounts have two decimals, times are local "YYYY-MM-DD HH:MM".
QString PaymentOpenAttemptPrompt(int iCard, const TLedgerRow &Row);
QString TaxOpenAttemptPrompt(const TLedgerRow &Row);
QString PaymentOtherAmountPrompt(int iCard, const TLedgerClaim &Claim);
QString TaxOtherAmountPrompt(const TLedgerClaim &Claim);
QString PaymentRepeatedRefundPrompt(int iCard, const TLedgerClaim &Claim);
QString TaxRepeatedRefundPrompt(const TLedgerClaim &Claim);
QString PaymentLedgerUnwritablePrompt(const QString &sReason);
QString TaxLedgerUnwritablePrompt(const QString &sReason);
QString LedgerLocalTimeText(const QDateTime &Time);
QString LedgerAmountText(qint64 iAmountCents);

// What an import of a journal file did.
struct TLedgerImport {
    int iAdded = 0;
    int iAlreadyThere = 0;      // records an earlier import took over
    QList<int> lstDamagedLines; // 1-based lines with a fragment that is no record
};

class TSettlementLedger {
public:
    // Works on an open connection (QSQLITE, or QODBC to SQL Server), not owned. Till, user and
    // clock default to this machine, this account and the current time.
    explicit TSettlementLedger(const QSqlDatabase &Database);

    void SetTill(const QString &sTill) { fTill = sTill; }
    void SetUser(const QString &sUser) { fUser = sUser; }
    void SetClock(std::function<QDateTime()> Clock) { fClock = std::move(Clock); }
    bool IsSqlServer() const;

    // Creates the table and its index when missing. Throws Exception naming the table and the
    // database's reason when that fails (a read-only database, a login without CREATE TABLE).
    void EnsureTable();
    // Whether the table exists. Throws Exception when the database cannot be asked.
    bool HasTable() const;

    // Decides, in one committed transaction, whether this request may be sent and, when it may,
    // records the attempt as "sent". Never throws: a database that cannot take the row is lcUnwritable.
    TLedgerClaim Claim(const TLedgerKey &Key);
    // Records the outcome of a sent attempt: accepted or refused with the store's result code and
    // message (masked), or unanswered (the message may say why; no reply code is kept); AmountCents,
    // when given, replaces the row's amount (a tax settlement's tax as the store's answer states it).
    // An attempt is completed once, resolved or not: an answer that comes after a resolution is kept.
    // Throws Exception when the row cannot be written or is not a sent attempt.
    void Complete(qint64 iRowId, TLedgerState State, const QString &sReplyCode, const QString &sReplyMessage,
                  std::optional<qint64> AmountCents = std::nullopt);
    // The claimed request never left this machine (no connection to the store, a check before sending
    // failed): recorded as refused with no reply code and "not sent: " and the reason, so that a retry
    // sends it. Only for failures that certainly happened before any byte reached the store.
    void RecordNotSent(qint64 iRowId, const QString &sReason);
    // The cashier continued at the prompt of an open attempt: it counts as settled from now on.
    void RecordContinued(qint64 iRowId);
    // The cashier continued at a prompt that sent nothing (a repeated refund, made by hand in the web
    // store): a row of its own, not sent and continued, so that it counts. Returns its id; throws
    // Exception when it cannot be written.
    qint64 RecordContinuedUnsent(const TLedgerKey &Key, const QString &sReason);

    // Sets the resolution of every open attempt of the reference, or of those the options name (an
    // empty option names every value). Returns the rows resolved. With a valid SentBefore, an attempt
    // still "sent" at or after that time is left alone: its till may be waiting for the answer.
    int Resolve(const QString &sReference, TLedgerResolution Resolution, const QString &sLast4,
                const QString &sOperation, const QString &sNote, const QDateTime &SentBefore = QDateTime());

    // Rows of [FromUtc, ToUtc), optionally of one till, in time order.
    QList<TLedgerRow> Rows(const QDateTime &FromUtc, const QDateTime &ToUtc, const QString &sTill = QString()) const;
    TLedgerRow Row(qint64 iRowId) const;

    // Takes over a settlement journal file (one JSON object a line, each an accepted request) in one
    // transaction. Records already taken over are skipped, so a second import adds nothing. A line
    // that holds no readable record (a write torn by a full disk) is skipped and listed; a record
    // with a missing or malformed value stops the import with the file and line, adding nothing.
    TLedgerImport ImportJournal(const QString &sPath);

private:
    QDateTime Now() const;
    void Exec(const QString &sStatement, const QVariantList &Values) const;
    int ExecCount(const QString &sStatement, const QVariantList &Values) const;
    // Runs a statement as it is, unprepared, on the connection itself.
    void ExecDirect(const QString &sStatement) const;
    void UpgradeSqliteTable();
    void UpgradeSqlServerTable() const;
    void CheckLimits(const TLedgerRow &Row) const;
    TLedgerRow NewRow(const TLedgerKey &Key, TLedgerState State) const;
    void Begin();
    void Commit();
    void Rollback();
    QList<TLedgerRow> Select(const QString &sWhere, const QVariantList &Values, bool bLockForClaim) const;
    // Writes Row and returns its id; Row takes the server's time unless bTimeGiven.
    qint64 Insert(TLedgerRow &Row, bool bTimeGiven = false);
    TLedgerClaim Decide(const TLedgerKey &Key);
    void ImportRecord(const QJsonObject &Record, const QString &sPath, int iLine, TLedgerImport &Result);

    QSqlDatabase fDatabase;
    TLedgerSql fSql;
    QString fTill;
    QString fUser;
    std::function<QDateTime()> fClock;
    bool fTableReady = false;
};

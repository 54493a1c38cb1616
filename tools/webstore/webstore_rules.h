#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

// One scripted fault from the --rules file. Filters pick the requests it concerns; the rest says what
// goes wrong with them.
struct TFaultRule {
    // Filters: reference number ("*" = any), optional path part, request type and transaction id
    // (the "transactionid" parameter of a payment request: one card of an order).
    QString sReferenceNumber;
    QString sPathContains;
    QString sRequestType;
    QString sTransactionId;
    int iNth = 0;  // apply only to the Nth request this rule's filters match (1-based); 0 = every one

    int iStatus = 0;  // HTTP status to answer with; 0 = the normal status
    QByteArray Reason;
    int iDelayMs = 0;
    bool bSilence = false;
    bool bDrop = false;
    bool bCutAfterStatus = false;
    int iCutBodyAfter = -1; // >= 0: the whole head and this many bytes of the body, then the end of the stream
    bool bHasBody = false;
    QByteArray Body;  // raw reply body instead of the store's reply
    bool bRefuse = false;
    int iRefuseCode = 0;
    QString sRefuseMessage;
    QList<QPair<QString, QString>> Alerts;  // title, text

    int iMatched = 0;  // requests matched so far
};

class TFaultRules {
public:
    // Reads a rules file: {"rules": [ {...}, ... ]} or the bare array. False with sError on failure.
    bool Load(const QString &sPath, QString &sError);

    // The rule that applies to this request (first in file order), or nullptr. Counts the request for
    // every rule whose filters match, so "only the Nth request" means the Nth such request.
    const TFaultRule *Match(const QString &sReferenceNumber, const QString &sPath, const QString &sRequestType,
                            const QString &sTransactionId = QString());

    qsizetype IndexOf(const TFaultRule *Rule) const;

private:
    QList<TFaultRule> fRules;
};

// Appends one JSON object per line, flushed after each, so a reader sees every request at once.
class TJournal {
public:
    bool Open(const QString &sPath, QString &sError);
    void Write(const QJsonObject &Entry);
    void Close();

private:
    QFile fFile;
};

#pragma once

// Fixture of the end-to-end settle tests: the shared store environment (a private home, registry and
// desktop; the local HTTPS web store with its test CA and journal; the deployment settings) with the
// library's own settings; the demo RMS database with a few extra Exchange rows and the settlement
// ledger; and a script answering the library's prompts from inside this process.

#include "plugin/ledger/unit_settlementledger.h"
#include "tests/support/modalscript.h"
#include "tests/support/store_environment.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The value of a request parameter in a web store journal entry; empty when it has none.
QString JournalParameter(const QJsonObject &Entry, const QString &sName);
// The requests of journal entries as "payment TX-1 27.9" or "tax lookup /host/store/go/tax-settle/";
// with sReference, only those of that order.
QStringList JournalRequests(const QList<QJsonObject> &lstEntries, const QString &sReference = QString());

class TSettleEnvironment {
public:
    TSettleEnvironment() = default;
    TSettleEnvironment(const TSettleEnvironment &) = delete;
    TSettleEnvironment &operator=(const TSettleEnvironment &) = delete;

    // Sets up everything; false with sError when a part cannot be made. sRulesJson: the web store's
    // scripted faults.
    bool Start(const QString &sRulesJson, QString &sError);

    QString Path(const QString &sName) const { return fStore.Path(sName); }
    QString DatabaseFile() const { return Path(QStringLiteral("rms.db")); }
    QString ConnectionString() const;
    QString LogFile() const { return Path(QStringLiteral("home/Desktop/VYNLib.log")); }
    quint16 Port() const { return fStore.Port(); }
    QString CaFile() const { return fStore.CaFile(); } // the test CA the web store's certificate is signed by
    // Environment for a child process (poshost) that shares this fixture.
    QProcessEnvironment ProcessEnvironment() const;

    // Adds an Exchange row; returns its ID, or -1.
    int AddExchangeRow(const QString &sComment, const QString &sData);
    // The ID of the row with that Comment, added with sData when there is none.
    int AddExchangeRowOnce(const QString &sComment, const QString &sData);
    // The settlement ledger's rows in the database, in id order.
    QList<TLedgerRow> LedgerRows() const;
    // Removes the ledger's table, so that a test settles its orders from scratch (its rows are never
    // deleted; the next settle creates the table again).
    void ClearLedger();
    QString ExchangeData(int iID) const;
    int ExchangeRowCount() const;

    // Rewrites the machine hive with another SegmentIV (the empty text: the one the orders use).
    void SetSegmentIV(const QString &sIV)
    {
        fSegmentIV = sIV;
        WriteSettings();
    }
    // Writes the RequestTimeoutMs setting (0: not set, the default of 60 s).
    void SetRequestTimeoutMs(int iMs)
    {
        fRequestTimeoutMs = iMs;
        WriteSettings();
    }
    // Turns the library's debug log (VYNLib.log, on from the start) off or on again.
    void SetDebugLog(bool bOn)
    {
        fDebugLog = bOn;
        WriteSettings();
    }

    QList<QJsonObject> Journal() const { return fStore.Journal(); }
    // Journal entries from index iFrom on, reduced to "tax:<requesttype>" or "payment:<ordertotal>".
    QStringList JournalSummary(qsizetype iFrom = 0) const;
    // The message part of every line of the library's log file ("[date time] message").
    QStringList LoggedMessages() const;

private:
    bool RunTool(const QString &sProgram, const QStringList &args, QString &sError);
    // Rewrites the machine hive: the store environment's settings with this fixture's changes to them.
    void WriteSettings() const;

    TStoreEnvironment fStore;
    QString fSegmentIV; // empty: the store environment's
    bool fDebugLog = true;
    int fRequestTimeoutMs = 0;
};

// The library's modal windows answered in the order given, through the shared modal script:
// "Continue" (then the confirmation needs "Yes" or "No"), "Cancel" for an error prompt. The library's
// classes are behind its boundary, so its windows are known by their object names. Windows nobody
// scripted are cancelled and listed in Unexpected, so that no test can hang. Counts every progress
// window shown.
class TSettleAnswers : public TModalScript {
public:
    explicit TSettleAnswers(const QStringList &lstAnswers = {});
    ~TSettleAnswers() override;

    QStringList Prompts;      // lblInfo text of every error prompt answered
    QStringList Unexpected;
    int WindowsShown = 0;

protected:
    bool eventFilter(QObject *pWatched, QEvent *pEvent) override;

private:
    TStep Answer(const QString &sAnswer);
    void AnswerPrompt(QWidget *pForm, const QString &sAnswer);
    void AnswerBox(QMessageBox *pBox, bool bYes);
    void AnswerUnexpected(QWidget *pWindow);
};

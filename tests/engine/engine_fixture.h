#pragma once

// Shared fixture of the engine tests: the shared store environment (a private registry and home, the
// local HTTPS web store with a CA made at test time, the deployment settings) with the settlement
// ledger, and a window for the engine that answers its prompts from a script.

#include "plugin/engine/settle_engine.h"
#include "plugin/engine/settle_window.h"
#include "plugin/ledger/unit_settlementledger.h"
#include "tests/support/store_environment.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The store environment of the program, its folders redirected from the start (the store runs once a
// test class starts it), and the settlement ledger's SQLite file in its folder; created once per program.
class TEngineEnvironment : public TStoreEnvironment {
public:
    static TEngineEnvironment &Instance();
    ~TEngineEnvironment();
    // The ledger every engine of the program claims in, and its rows (all of them, in id order).
    TSettlementLedger &Ledger() { return *fLedger; }
    QString LedgerPath() const { return fLedgerPath; }
    QList<TLedgerRow> LedgerRows() const;
    // Each test settles its orders from scratch: what the ledger holds is not carried over (engines
    // built before use the old one, so this goes before the next engine is built).
    void ClearLedger();

private:
    TEngineEnvironment();
    void CloseLedger();
    int fLedgerNumber = 0;
    QString fConnectionName;
    QString fLedgerPath;
    std::unique_ptr<TSettlementLedger> fLedger;
};

// The engine's window without a screen. Requests are sent at once; prompts take their answers from
// the script in order: "Continue" (then "Yes" or "No" for its confirmation; "No" leaves the prompt
// waiting for the next answer), "Cancel" or "Escape". A prompt the script has no answer for is
// cancelled and listed in Unexpected.
class TScriptedWindow : public ISettleWindow {
public:
    void Script(const QStringList &lstAnswers) { fAnswers = lstAnswers; }
    int Remaining() const { return int(fAnswers.size()); }

    QStringList Progress;     // progress texts shown
    QStringList Prompts;      // every error prompt's text
    QStringList Comments;     // "title|text" of every order comment shown
    QList<int> Logos;         // gateway logos asked for
    int Requests = 0;         // requests run
    int Confirmations = 0;    // Continue confirmations asked
    QStringList Unexpected;   // what the script did not foresee

    void ShowProgress(const QString &sText) override { Progress.append(sText); }
    TStepOutcome RunRequest(const std::function<bool()> &PerformRequest) override;
    TStepOutcome ErrorPrompt(const QString &sMessage) override;
    void ShowGatewayLogo(int iPluginID) override { Logos.append(iPluginID); }
    void ShowOrderComment(const QString &sText, const QString &sTitle) override { Comments.append(sTitle + u'|' + sText); }

private:
    TStepOutcome AnswerPrompt();

    QStringList fAnswers;
    bool fInRequest = false;
    bool fPromptInRequest = false;
};

// Hooks that record every log line, last error and stored tax amount.
TSettleHooks RecordingHooks(QStringList &Log, QStringList &LastErrors, QList<double> &TaxAmounts);

// An engine built the way the settle driver builds it, on a scripted window, with the staged items
// shared and every log line, last error and stored tax amount recorded. Order() reads the web order
// from Record on first use, and Engine() builds the engine on it; Rebuild() drops both, so that the
// next use takes a changed Record.
struct TPreparedEngine {
    explicit TPreparedEngine(TKestoTransactionItems &Staged, const TKestoTransactionRecord &Record = {});
    const TWebOrder &Order();
    TSettleEngine &Engine();
    void Rebuild()
    {
        fEngine.reset();
        fOrder.reset();
    }

    QStringList Log;
    QStringList LastErrors;
    QList<double> TaxAmounts;
    TKestoTransactionRecord Record;
    TScriptedWindow Window;
    TSettlementLedger *pLedger = &TEngineEnvironment::Instance().Ledger(); // not owned; the current one

private:
    TKestoTransactionItems &fStaged;
    std::optional<TWebOrder> fOrder;
    std::unique_ptr<TSettleEngine> fEngine; // goes first, while the log still listens
};

#pragma once

// Shared fixture of the engine tests: a private registry and home, the local HTTPS web store with a
// CA made at test time, and a window for the engine that answers its prompts from a script.

#include "plugin/engine/settle_engine.h"
#include "plugin/engine/settle_window.h"
#include "plugin/ledger/unit_settlementledger.h"
#include "tests/support/webstore_fixture.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

// Temporary folder holding the registry hives, the redirected home and the settlement ledger's SQLite
// file; created once per program.
class TEngineEnvironment {
public:
    static TEngineEnvironment &Instance();
    ~TEngineEnvironment();
    bool Ready() const { return fDir.isValid(); }
    // The ledger every engine of the program claims in, and its rows (all of them, in id order).
    TSettlementLedger &Ledger() { return *fLedger; }
    QString LedgerPath() const { return fLedgerPath; }
    QList<TLedgerRow> LedgerRows() const;
    // Each test settles its orders from scratch: what the ledger holds is not carried over (engines
    // built before use the old one, so this goes before the next engine is built).
    void ClearLedger();
    QString Path(const QString &sName) const { return fDir.filePath(sName); }

    // Rewrites machine.reg: the Commerce settings, and the logo folder when given.
    void WriteMachineHive(const QMap<QString, QString> &Commerce, const QString &sLogoDir = QString());
    // The settings the engine needs, with SecureBaseURL pointing at a web store on iPort.
    QMap<QString, QString> DefaultSettings(quint16 iPort = 1) const;
    // Starts the store with the DigestSalt of DefaultSettings() and these scripted faults ("[]" for none).
    static bool StartWebStore(TWebStoreProcess &Store, const QString &sRulesJson, QString &sError);

private:
    TEngineEnvironment();
    QTemporaryDir fDir;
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

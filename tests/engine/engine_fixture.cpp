#include "engine_fixture.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

TEngineEnvironment &TEngineEnvironment::Instance()
{
    static TEngineEnvironment Environment;
    return Environment;
}

TEngineEnvironment::TEngineEnvironment()
{
    RedirectUserFolders();
    ClearLedger();
}

TEngineEnvironment::~TEngineEnvironment()
{
    CloseLedger();
}

void TEngineEnvironment::CloseLedger()
{
    // The ledger goes first, because Qt wants a connection unused when it is removed.
    fLedger.reset();
    // True on the constructor's first ClearLedger, when nothing has been opened yet.
    if (fConnectionName.isEmpty())
        return;
    QSqlDatabase::database(fConnectionName, false).close();
    QSqlDatabase::removeDatabase(fConnectionName);
}

QList<TLedgerRow> TEngineEnvironment::LedgerRows() const
{
    if (!fLedger->HasTable())
        return {};
    const QDateTime Now = QDateTime::currentDateTimeUtc();
    // A day on either side of now takes in the rows a test has just written.
    return fLedger->Rows(Now.addDays(-1), Now.addDays(1));
}

void TEngineEnvironment::ClearLedger()
{
    // Rows are never deleted: a fresh database file instead.
    CloseLedger();
    // The number goes into both names, so the first ledger is engine-ledger-1 in ledger-1.db and
    // the next shares neither. Pointers to the previous ledger are no longer valid.
    ++fLedgerNumber;
    fConnectionName = QStringLiteral("engine-ledger-%1").arg(fLedgerNumber);
    fLedgerPath = Path(QStringLiteral("ledger-%1.db").arg(fLedgerNumber));
    QSqlDatabase Database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), fConnectionName);
    Database.setDatabaseName(fLedgerPath);
    if (!Database.open())
        qFatal("The test ledger cannot be opened: %s", qPrintable(Database.lastError().text()));
    fLedger = std::make_unique<TSettlementLedger>(Database);
}

TStepOutcome TScriptedWindow::RunRequest(const std::function<bool()> &PerformRequest)
{
    ++Requests;
    fInRequest = true;
    fPromptInRequest = false;
    const bool bAccepted = PerformRequest();
    fInRequest = false;
    if (bAccepted)
        return TStepOutcome::Accepted;
    // A request that fails must have called ErrorPrompt.
    if (!fPromptInRequest) {
        Unexpected.append(QStringLiteral("a failed request raised no prompt"));
        return TStepOutcome::Cancelled;
    }
    return AnswerPrompt();
}

TStepOutcome TScriptedWindow::ErrorPrompt(const QString &sMessage)
{
    Prompts.append(sMessage);
    // During a request the prompt is only noted; RunRequest takes the answer once the request has
    // returned, so no answer is used twice.
    if (fInRequest) {
        fPromptInRequest = true;
        return TStepOutcome::Cancelled;
    }
    return AnswerPrompt();
}

TStepOutcome TScriptedWindow::AnswerPrompt()
{
    // No at the confirmation returns to the prompt: Continue, No, Cancel counts one confirmation
    // and cancels, while Continue, Yes goes on after the failure.
    while (!fAnswers.isEmpty()) {
        const QString sAnswer = fAnswers.takeFirst();
        if (sAnswer == QLatin1String("Cancel") || sAnswer == QLatin1String("Escape"))
            return TStepOutcome::Cancelled;
        if (sAnswer != QLatin1String("Continue")) {
            Unexpected.append(QStringLiteral("prompt answered ") + sAnswer);
            return TStepOutcome::Cancelled;
        }
        ++Confirmations;
        const QString sConfirmation = fAnswers.isEmpty() ? QString() : fAnswers.takeFirst();
        if (sConfirmation == QLatin1String("Yes"))
            return TStepOutcome::ContinuedAfterFailure;
        if (sConfirmation != QLatin1String("No")) {
            Unexpected.append(QStringLiteral("confirmation answered ") + sConfirmation);
            return TStepOutcome::Cancelled;
        }
    }
    // Both callers get here only after a prompt was recorded, so last has an entry.
    Unexpected.append(QStringLiteral("prompt: ") + Prompts.last());
    return TStepOutcome::Cancelled;
}

TSettleHooks RecordingHooks(QStringList &Log, QStringList &LastErrors, QList<double> &TaxAmounts)
{
    TSettleHooks Hooks;
    // The hooks refer to the caller's lists, which must outlive them.
    Hooks.Log = [&Log](const QString &sMessage, int) { Log.append(sMessage); };
    Hooks.SetLastError = [&LastErrors](const QByteArray &sMessage) { LastErrors.append(QString::fromLatin1(sMessage)); };
    Hooks.StoreTax = [&TaxAmounts](TPOSObject &, double dAmount, THashedStringList *, THashedStringList *) {
        TaxAmounts.append(dAmount);
    };
    return Hooks;
}

TPreparedEngine::TPreparedEngine(TKestoTransactionItems &Staged, const TKestoTransactionRecord &Record)
    : Record(Record), fStaged(Staged)
{
}

const TWebOrder &TPreparedEngine::Order()
{
    // The record is read on first use; later changes to it do not reach the order.
    if (!fOrder)
        fOrder = TWebOrder::Read(Record, RecordingHooks(Log, LastErrors, TaxAmounts).Log);
    return *fOrder;
}

TSettleEngine &TPreparedEngine::Engine()
{
    // pLedger must be set before the first call, which dereferences it.
    if (!fEngine)
        fEngine = std::make_unique<TSettleEngine>(Window, RecordingHooks(Log, LastErrors, TaxAmounts), *pLedger,
                                                  Order(), fStaged);
    return *fEngine;
}

#include "engine_fixture.h"

#include "tests/support/hive.h"
#include "tests/support/userfolders.h"

TEngineEnvironment &TEngineEnvironment::Instance()
{
    static TEngineEnvironment Environment;
    return Environment;
}

TEngineEnvironment::TEngineEnvironment()
{
    RedirectUserFolders(fDir.path());
}

QMap<QString, QString> TEngineEnvironment::DefaultSettings(quint16 iPort) const
{
    return {
        {QStringLiteral("StoreDomain"), QStringLiteral("example.test")},
        {QStringLiteral("DigestSalt"), QStringLiteral("TestSalt.1234")},
        {QStringLiteral("SecureBaseURL"), QStringLiteral("https://127.0.0.1:%1/").arg(iPort)},
        {QStringLiteral("InternalDomainSuffix"), QStringLiteral(".internal.test")},
        {QStringLiteral("SegmentIV"), QStringLiteral("0123456789abcdef")},
        {QStringLiteral("WebAddress"), QStringLiteral("www.trevalise.test")},
    };
}

void TEngineEnvironment::WriteMachineHive(const QMap<QString, QString> &Commerce, const QString &sLogoDir)
{
    QList<QPair<QString, QString>> lstCommerce;
    for (auto it = Commerce.cbegin(); it != Commerce.cend(); ++it)
        lstCommerce.append({it.key(), it.value()});
    QString sAppDirs;
    if (!sLogoDir.isEmpty())
        sAppDirs = QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\AppDirs]\r\n\"VYNLogoDir\"=")
            + HiveString(sLogoDir) + QStringLiteral("\r\n");
    ::WriteMachineHive(Path(QStringLiteral("registry/machine.reg")), lstCommerce, sAppDirs);
}

bool TEngineEnvironment::StartWebStore(TWebStoreProcess &Store, const QString &sRulesJson, QString &sError)
{
    TWebStoreProcess::TOptions Options;
    Options.sSalt = Instance().DefaultSettings().value(QStringLiteral("DigestSalt"));
    Options.sRulesJson = sRulesJson;
    return Store.StartWithTestCa(Options, sError);
}

bool TScriptedWindow::RunRequest(const std::function<bool()> &PerformRequest)
{
    ++Requests;
    fInRequest = true;
    fPromptInRequest = false;
    const bool bAccepted = PerformRequest();
    fInRequest = false;
    if (bAccepted)
        return true;
    if (!fPromptInRequest) {
        Unexpected.append(QStringLiteral("a failed request raised no prompt"));
        return false;
    }
    return AnswerPrompt();
}

bool TScriptedWindow::ErrorPrompt(const QString &sMessage)
{
    Prompts.append(sMessage);
    if (fInRequest) {
        fPromptInRequest = true;
        return false;
    }
    return AnswerPrompt();
}

bool TScriptedWindow::AnswerPrompt()
{
    while (!fAnswers.isEmpty()) {
        const QString sAnswer = fAnswers.takeFirst();
        if (sAnswer == QLatin1String("Cancel") || sAnswer == QLatin1String("Escape"))
            return false;
        if (sAnswer != QLatin1String("Continue")) {
            Unexpected.append(QStringLiteral("prompt answered ") + sAnswer);
            return false;
        }
        ++Confirmations;
        const QString sConfirmation = fAnswers.isEmpty() ? QString() : fAnswers.takeFirst();
        if (sConfirmation == QLatin1String("Yes"))
            return true;
        if (sConfirmation != QLatin1String("No")) {
            Unexpected.append(QStringLiteral("confirmation answered ") + sConfirmation);
            return false;
        }
    }
    Unexpected.append(QStringLiteral("prompt: ") + Prompts.last());
    return false;
}

TPreparedEngine::TPreparedEngine(TKestoTransactionItems &Staged)
{
    Engine.DebugLogFunc = [this](const QString &sMessage, int) { Log.append(sMessage); };
    Engine.initializeForm(nullptr);
    Engine.GetOrderDetail = [this](const QByteArray &sKey) { return Engine.GetOrderDetailFromTransactionRecord(sKey); };
    Engine.SetLastErrorFunc = [this](const QByteArray &sMessage) { LastErrors.append(QString::fromLatin1(sMessage)); };
    Engine.setTransactionTaxAsItemFunc = [this](TPOSObject &, double dAmount, THashedStringList *, THashedStringList *) {
        TaxAmounts.append(dAmount);
    };
    for (int i = 0; i < Staged.Count(); ++i)
        Engine.TransactionItems->Add(Staged.Get(i));
}

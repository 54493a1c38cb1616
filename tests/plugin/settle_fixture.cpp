/*
 * Builds the surroundings a settle runs in and answers its windows. Start() brings up the web
 * store, writes the settings and then has another program make the database, as the later steps
 * use the store's port and default settings. From then on the database is reached through short
 * private connections, while the store's journal and the library's log are reduced to lists of
 * short texts that tests can compare. TSettleAnswers turns a list of words into steps of the modal
 * script, which press the matching buttons as windows come up.
 */
#include "tests/plugin/settle_fixture.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace {

// Runs fn on a private connection to the database file.
template <typename TFunction>
auto WithDatabase(const QString &sFile, TFunction fn)
{
    // Qt registers connections by name, and adding a name again replaces the earlier connection. A
    // random name keeps this one apart from the default connection and from nested calls.
    const QString sName = QUuid::createUuid().toString();
    // Declared before db so that it is destroyed after it: Qt warns when a connection is removed
    // while a QSqlDatabase still uses it. For the same reason fn must return plain values, not a
    // query.
    struct TRemove {
        QString sName;
        ~TRemove() { QSqlDatabase::removeDatabase(sName); }
    } remove{sName};
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sName);
    db.setDatabaseName(sFile);
    db.open();
    auto result = fn(db);
    db.close();
    return result;
}

} // namespace

bool TSettleEnvironment::Start(const QString &sRulesJson, QString &sError)
{
    qunsetenv("TREVALISE_PROMPT_ANSWER");
    if (!fStore.Start(sRulesJson, sError))
        return false;
    WriteSettings();
    // This is the default value even when SetSegmentIV() ran before Start(), so a changed setting
    // differs from what the orders were made with.
    const QString sSegmentIV = fStore.DefaultSettings().value(QStringLiteral("SegmentIV")); // the orders' IV
    return RunTool(QStringLiteral(RMSDEMO_PATH),
                   {QStringLiteral("--out"), DatabaseFile(), QStringLiteral("--iv"), sSegmentIV, QStringLiteral("--domain"),
                    QStringLiteral("demo.example.test"), QStringLiteral("--store-url"),
                    QStringLiteral("https://127.0.0.1:%1/demo.example.test/store/go/payment-settle/").arg(Port())},
                   sError);
}

bool TSettleEnvironment::RunTool(const QString &sProgram, const QStringList &args, QString &sError)
{
    QProcess process;
    process.start(sProgram, args);
    // False after 60 s, and also when the program could not be started; the error text then has
    // nothing after "failed: ".
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    sError = sProgram + QStringLiteral(" failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return false;
}

void TSettleEnvironment::WriteSettings() const
{
    // Starts from the defaults and lays the fields on top, so one setter keeps what another set: a
    // timeout of 500 is still written after SetDebugLog(false), and a timeout of 0 leaves the
    // entry out again.
    TStoreEnvironment::TSettings Settings = fStore.DefaultSettings();
    if (!fSegmentIV.isEmpty())
        Settings.insert(QStringLiteral("SegmentIV"), fSegmentIV);
    if (fRequestTimeoutMs > 0)
        Settings.insert(QStringLiteral("RequestTimeoutMs"), QString::number(fRequestTimeoutMs));
    fStore.WriteSettings(Settings, fDebugLog ? QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Debug]\r\n"
                                                              "\"VYNLib\"=dword:00000001\r\n")
                                             : QString());
}

QList<TLedgerRow> TSettleEnvironment::LedgerRows() const
{
    // A database without the table, as after ClearLedger(), gives an empty list. The range of two
    // days either side of now leaves a wide margin around rows a test has just written.
    return WithDatabase(DatabaseFile(), [](const QSqlDatabase &db) {
        const TSettlementLedger Ledger(db);
        if (!Ledger.HasTable())
            return QList<TLedgerRow>();
        const QDateTime Now = QDateTime::currentDateTimeUtc();
        return Ledger.Rows(Now.addDays(-2), Now.addDays(2));
    });
}

void TSettleEnvironment::ClearLedger()
{
    WithDatabase(DatabaseFile(), [](const QSqlDatabase &db) {
        return QSqlQuery(db).exec(QStringLiteral("DROP TABLE IF EXISTS ") + kLedgerTable);
    });
}

QString TSettleEnvironment::ConnectionString() const
{
    return QStringLiteral("Provider=SQLite;Data Source=") + DatabaseFile();
}

QProcessEnvironment TSettleEnvironment::ProcessEnvironment() const
{
    return QProcessEnvironment::systemEnvironment(); // the variables Start() set are inherited
}

int TSettleEnvironment::AddExchangeRow(const QString &sComment, const QString &sData)
{
    return WithDatabase(DatabaseFile(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // The placeholders take Data first and Comment second, the reverse of this method's
        // parameters.
        query.prepare(QStringLiteral("INSERT INTO Exchange (ID, StoreID, Type, Status, Data, Comment) "
                                     "VALUES ((SELECT MAX(ID) + 1 FROM Exchange), 1, 0, 0, ?, ?)"));
        query.addBindValue(sData);
        query.addBindValue(sComment);
        // The new row got the highest ID plus one, so the maximum read back is its own: with 7 as
        // the highest before, the row is 8 and 8 is returned. This holds as long as nobody else
        // inserts in between.
        if (!query.exec() || !query.exec(QStringLiteral("SELECT MAX(ID) FROM Exchange")) || !query.next())
            return -1;
        return query.value(0).toInt();
    });
}

int TSettleEnvironment::AddExchangeRowOnce(const QString &sComment, const QString &sData)
{
    const int iFound = WithDatabase(DatabaseFile(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT ID FROM Exchange WHERE Comment = ?"));
        query.addBindValue(sComment);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    });
    // A row that is already there keeps its old Data; sData is not compared or written.
    return iFound >= 0 ? iFound : AddExchangeRow(sComment, sData);
}

QString TSettleEnvironment::ExchangeData(int iID) const
{
    return WithDatabase(DatabaseFile(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT Data FROM Exchange WHERE ID = ?"));
        query.addBindValue(iID);
        return query.exec() && query.next() ? query.value(0).toString() : QString();
    });
}

int TSettleEnvironment::ExchangeRowCount() const
{
    return WithDatabase(DatabaseFile(), [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // An empty table gives 0, a failed query -1.
        return query.exec(QStringLiteral("SELECT COUNT(*) FROM Exchange")) && query.next() ? query.value(0).toInt() : -1;
    });
}

QString JournalParameter(const QJsonObject &Entry, const QString &sName)
{
    for (const auto &Pair : Entry.value(QStringLiteral("parameters")).toArray())
        if (Pair.toObject().value(QStringLiteral("name")).toString() == sName)
            return Pair.toObject().value(QStringLiteral("value")).toString();
    return {};
}

QStringList JournalRequests(const QList<QJsonObject> &lstEntries, const QString &sReference)
{
    QStringList lstRequests;
    for (const QJsonObject &Entry : lstEntries) {
        // Only a null reference turns the filter off. An empty one that is not null picks the
        // entries whose reference number is empty or absent, since Qt compares null and empty
        // strings as equal.
        if (!sReference.isNull() && JournalParameter(Entry, QStringLiteral("referencenumber")) != sReference)
            continue;
        const QString sPath = Entry.value(QStringLiteral("path")).toString();
        if (sPath.endsWith(QLatin1String("/tax-settle/")))
            lstRequests << QStringLiteral("tax ") + JournalParameter(Entry, QStringLiteral("requesttype")) + u' ' + sPath;
        else
            lstRequests << QStringLiteral("payment ") + JournalParameter(Entry, QStringLiteral("transactionid")) + u' '
                               + JournalParameter(Entry, QStringLiteral("ordertotal"));
    }
    return lstRequests;
}

QStringList TSettleEnvironment::JournalSummary(qsizetype iFrom) const
{
    QStringList summary;
    const QList<QJsonObject> entries = Journal();
    // With five entries and iFrom 3, entries 3 and 4 are summarised; an iFrom at or past the end
    // gives an empty list.
    for (qsizetype i = iFrom; i < entries.size(); ++i) {
        QString sType, sTotal;
        for (const auto &pair : entries[i].value(QStringLiteral("parameters")).toArray()) {
            const QString sName = pair.toObject().value(QStringLiteral("name")).toString();
            if (sName == QLatin1String("requesttype") && sType.isEmpty())
                sType = pair.toObject().value(QStringLiteral("value")).toString();
            if (sName == QLatin1String("ordertotal") && sTotal.isEmpty())
                sTotal = pair.toObject().value(QStringLiteral("value")).toString();
        }
        const bool bTax = entries[i].value(QStringLiteral("path")).toString().contains(QLatin1String("/tax-settle/"));
        summary << (bTax ? QStringLiteral("tax:") + sType : QStringLiteral("payment:") + sTotal);
    }
    return summary;
}

QStringList TSettleEnvironment::LoggedMessages() const
{
    QFile file(LogFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QRegularExpression reLine(QStringLiteral("^\\[[^\\]]*\\] (.*)$"));
    QStringList messages;
    // Lines without a leading bracketed part are dropped, so only the first line of a multi-line
    // message is kept. Latin-1 turns each byte into one character, whatever the log's encoding.
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QRegularExpressionMatch match = reLine.match(QString::fromLatin1(line));
        if (match.hasMatch())
            messages << match.captured(1);
    }
    return messages;
}

namespace {

const QString kProgressWindow = QStringLiteral("frmPaymentPlugin");

QPushButton *Button(QWidget *pForm, const char *pszName)
{
    return pForm->findChild<QPushButton *>(QString::fromLatin1(pszName));
}

void Click(TModalScript &Script, QAbstractButton *pButton)
{
    if (pButton)
        Script.Deliver(pButton, [pButton] { pButton->click(); });
}

} // namespace

TSettleAnswers::TSettleAnswers(const QStringList &lstAnswers) : TModalScript(0)
{
    qApp->installEventFilter(this);
    SetSameWindowAsksAgain(true);
    // The progress window counts as busy until its Continue button is visible, which keeps the
    // script from using up an answer before there is a prompt. Other windows, message boxes among
    // them, are not held back.
    SetBusy([](QWidget *pWindow) {
        if (pWindow->objectName() != kProgressWindow)
            return false;
        const QPushButton *pContinue = Button(pWindow, "btnContinue");
        return !pContinue || !pContinue->isVisible(); // a request is running
    });
    SetUnexpected([this](QWidget *pWindow) { AnswerUnexpected(pWindow); });
    for (const QString &sAnswer : lstAnswers)
        Then(Answer(sAnswer));
}

TSettleAnswers::~TSettleAnswers()
{
    // Done before the members go, as eventFilter() changes WindowsShown.
    qApp->removeEventFilter(this);
}

bool TSettleAnswers::eventFilter(QObject *pWatched, QEvent *pEvent)
{
    if (pEvent->type() == QEvent::Show && pWatched->objectName() == kProgressWindow)
        ++WindowsShown;
    return TModalScript::eventFilter(pWatched, pEvent);
}

// Turns one word into a step. The step returns false and touches nothing when the window is of the
// other kind, for example a message box when "Continue" is next.
TModalScript::TStep TSettleAnswers::Answer(const QString &sAnswer)
{
    if (sAnswer == QLatin1String("Continue") || sAnswer == QLatin1String("Cancel"))
        return [this, sAnswer](QWidget *pWindow) {
            if (pWindow->objectName() != kProgressWindow)
                return false;
            AnswerPrompt(pWindow, sAnswer);
            return true;
        };
    if (sAnswer == QLatin1String("Yes") || sAnswer == QLatin1String("No"))
        return [this, sAnswer](QWidget *pWindow) {
            auto *pBox = qobject_cast<QMessageBox *>(pWindow);
            if (pBox)
                AnswerBox(pBox, sAnswer == QLatin1String("Yes"));
            return pBox != nullptr;
        };
    // qFatal() ends the program, so a misspelt answer stops the test as soon as the script is
    // built.
    qFatal("no such answer: %s", qPrintable(sAnswer));
    return {};
}

void TSettleAnswers::AnswerPrompt(QWidget *pForm, const QString &sAnswer)
{
    // The text is taken before the click, which may close the form or change what it shows.
    Prompts << pForm->findChild<QPlainTextEdit *>(QStringLiteral("lblInfo"))->toPlainText();
    Click(*this, Button(pForm, sAnswer == QLatin1String("Continue") ? "btnContinue" : "btnCancel"));
}

void TSettleAnswers::AnswerBox(QMessageBox *pBox, bool bYes)
{
    Click(*this, pBox->button(bYes ? QMessageBox::Yes : QMessageBox::No));
}

void TSettleAnswers::AnswerUnexpected(QWidget *pWindow)
{
    if (pWindow->objectName() == kProgressWindow) {
        Unexpected << QStringLiteral("prompt: ") + pWindow->findChild<QPlainTextEdit *>(QStringLiteral("lblInfo"))->toPlainText();
        // Going through AnswerPrompt() also adds the text to Prompts, so an unscripted prompt
        // appears in both lists.
        AnswerPrompt(pWindow, QStringLiteral("Cancel"));
    } else if (auto *pBox = qobject_cast<QMessageBox *>(pWindow)) {
        Unexpected << QStringLiteral("box: ") + pBox->text();
        AnswerBox(pBox, false);
    } else {
        Unexpected << QStringLiteral("window: ") + pWindow->objectName();
        // The window's class is unknown here, so the slot is called by name. Queued, it runs from
        // the event loop after the current handler has returned.
        QMetaObject::invokeMethod(pWindow, "reject", Qt::QueuedConnection);
    }
}

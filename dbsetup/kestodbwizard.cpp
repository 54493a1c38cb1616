#include "dbsetup/kestodbwizard.h"

#include "dbsetup/form_datalink.h"
#include "dbsetup/form_dbsetup.h"
#include "dbsetup/form_wizard_dbconfig.h"
#include "dbsetup/kestodbconnection.h"
#include "platform/core/cmdline.h"
#include "platform/core/registry.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QWidget>

namespace {

// Both places end in a backslash; SamePlace depends on it when it cuts the last character off.
const QString CurrentPlace = QStringLiteral("Software\\Trevalise Limited\\");
const QString FormerPlace = QStringLiteral("Software\\Marlowen Technology Group\\");
const QString DatabaseEntry = QStringLiteral("Database");

// The registry accessor is used like an ini file: a section is a subkey of the open key and an
// entry is a string value in it.
QString SectionPath(const TRegistry &registry, const QString &sSection)
{
    return registry.CurrentPath() + u'\\' + sSection;
}

QString ReadIniString(const TRegistry &registry, const QString &sSection, const QString &sEntry)
{
    // A separate accessor opens the section, so the caller's registry object stays on its own key.
    // A section that can't be opened reads the same as an empty entry.
    TRegistry section(registry.RootKey());
    if (!section.OpenKeyReadOnly(SectionPath(registry, sSection)))
        return {};
    return section.ReadString(sEntry);
}

void WriteIniString(const TRegistry &registry, const QString &sSection, const QString &sEntry, const QString &sValue)
{
    TRegistry section(registry.RootKey());
    // Creates the section when it is missing. A failure is thrown, and SaveConnectionString turns
    // it into a logged false.
    if (!section.OpenKey(SectionPath(registry, sSection), true))
        throw Exception(QStringLiteral("Unable to create the registry key %1").arg(SectionPath(registry, sSection)));
    section.WriteString(sEntry, sValue);
}

void DeleteIniEntry(const TRegistry &registry, const QString &sSection, const QString &sEntry)
{
    TRegistry section(registry.RootKey());
    // Opened without creating, so deleting from a missing section leaves no empty key behind.
    if (section.OpenKey(SectionPath(registry, sSection), false))
        section.DeleteValue(sEntry);
}

bool SamePlace(const QString &sOpenPath, const QString &sPlace)
{
    return sOpenPath.compare(QString(sPlace).remove(sPlace.size() - 1, 1), Qt::CaseInsensitive) == 0;
}

// "-configuredb" or "/CONFIGUREDB": letter case is ignored, as with every switch of the programs.
bool HasCommandLineSwitch(const QString &sSwitch)
{
    const QStringList args = ProcessArguments();
    // Starts at 1 because the first argument is the program itself. The size test keeps an empty
    // argument from being indexed and skips a lone "-" or "/".
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &sArg = args[i];
        if (sArg.size() > 1 && (sArg[0] == u'-' || sArg[0] == u'/') && sArg.mid(1).compare(sSwitch, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Strings for the UnifyPOS provider need the schema its tables live in.
QString WithDefaultSchema(const QString &sConnectionString)
{
    if (!sConnectionString.contains(u"UnifyPOS", Qt::CaseInsensitive) || sConnectionString.contains(u"defaultSchema=", Qt::CaseInsensitive))
        return sConnectionString;
    // The separator is added only when needed: "...;" gets "defaultSchema=pub" and "...=x" gets
    // ";defaultSchema=pub". A string that already names a schema was returned unchanged above, so
    // repeated saves don't add a second one.
    return sConnectionString + (sConnectionString.endsWith(u';') ? QStringLiteral("defaultSchema=pub") : QStringLiteral(";defaultSchema=pub"));
}

// A data-link result like "...;Data Source=x" stripped to its last key is not a usable string.
bool IsUsableDataLinkString(const QString &s)
{
    return !s.isEmpty() && !(s.size() >= 2 && s.at(s.size() - 2) == u'=');
}

} // namespace

TKestoDBWizard::TKestoDBWizard(QObject *owner) : QObject(owner), FRegistry(std::make_unique<TRegistry>(HKEY_CURRENT_USER)) {}

TKestoDBWizard::~TKestoDBWizard() = default;

void TKestoDBWizard::SetAppname(const QString &sAppname)
{
    FAppname = sAppname;
    // The cached string belongs to the section of the previous name; emptying it makes the next
    // GetConnectionString read the new section.
    FConnectionString.clear();
}

void TKestoDBWizard::SetAutoConfigure(bool bAutoConfigure)
{
    FAutoConfigure = bAutoConfigure;
    if (!bAutoConfigure || FAutoConfigureQueued)
        return;
    // The attempt is queued, so properties set after this one in the same run of code are in place
    // when it starts. The flag keeps on, off, on from queuing a second attempt.
    FAutoConfigureQueued = true;
    QMetaObject::invokeMethod(this, &TKestoDBWizard::RunAutoConfigure, Qt::QueuedConnection);
}

void TKestoDBWizard::RunAutoConfigure()
{
    // Cleared before the attempt, whose dialogs run their own event loop: switching AutoConfigure
    // on again in there can queue a new attempt. If it was switched off while the call waited,
    // nothing runs and no signal is sent.
    FAutoConfigureQueued = false;
    if (FAutoConfigure)
        emit AutoConfigured(AttemptConnection(true));
}

void TKestoDBWizard::Log(const QString &sMessage) const
{
    // Every message goes through the masking here, so callers can append whole connection strings.
    // Without a handler the message is dropped.
    if (FOnLogMessage)
        FOnLogMessage(MaskConnectionStringPassword(sMessage));
}

bool TKestoDBWizard::DBConnectionOpen() const
{
    // The QPointer turns null when the connection object is destroyed, so the first test also
    // covers a connection that was deleted elsewhere.
    return FDBConnection && FDBConnection->Connected();
}

// Windows open centred on what the user sees: the modal window in front (the setup dialog when
// it runs the wizard), else the owner form when it is visible, else the screen. The owner form of
// a program like Slipwise is never shown, and a window centred on it would sit in the corner.
QWidget *TKestoDBWizard::OwnerWindow() const
{
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    auto *owner = qobject_cast<QWidget *>(parent());
    return owner && owner->isVisible() ? owner : nullptr;
}

bool TKestoDBWizard::AskRetry() const
{
    return QMessageBox::warning(OwnerWindow(), QStringLiteral("Warning"), QStringLiteral("Failed to connect to database server! Try Again?"),
                                QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
        == QMessageBox::Yes;
}

// ---------------------------------------------------------------------------------------------
// Storage

QString TKestoDBWizard::GetConnectionString()
{
    // Empty doubles as "not loaded", so while nothing is stored each call reads the registry
    // again.
    if (FConnectionString.isEmpty())
        FConnectionString = LoadConnectionString();
    return FConnectionString;
}

QString TKestoDBWizard::LoadConnectionString()
{
    FRegistry->CloseKey();
    // The former place is read first, and a string found there wins: it replaces whatever the
    // current place already holds.
    QString sFormer = TakeFormerPlaceString();
    try {
        OpenCurrentPlace();
    } catch (const Exception &error) {
        Log(QStringLiteral("LoadConnectionString FAILED: ") + error.Message());
        // The former string is still usable for this run, and since it was not removed the next
        // load tries the move again.
        return sFormer;
    }
    if (sFormer.isEmpty())
        return ReadIniString(*FRegistry, FAppname, DatabaseEntry);
    // The former place is emptied only once the current place holds the string, so an interrupted
    // move never loses it.
    if (SaveConnectionString(sFormer)) {
        TRegistry former(HKEY_CURRENT_USER);
        if (former.OpenKey(FormerPlace, false))
            DeleteIniEntry(former, FAppname, DatabaseEntry);
    }
    return sFormer;
}

// Only reads, despite its name; LoadConnectionString deletes the entry once the string has been
// saved. The key is opened without creating it and is closed again before returning.
QString TKestoDBWizard::TakeFormerPlaceString()
{
    if (!FRegistry->OpenKey(FormerPlace, false)) {
        Log(QStringLiteral("No old style key exists."));
        return {};
    }
    QString sFormer = ReadIniString(*FRegistry, FAppname, DatabaseEntry);
    if (!sFormer.isEmpty())
        Log(QStringLiteral("Found old style key: ") + sFormer);
    FRegistry->CloseKey();
    return sFormer;
}

void TKestoDBWizard::OpenCurrentPlace()
{
    if (!FRegistry->OpenKey(CurrentPlace, true))
        throw Exception(QStringLiteral("Unable to open the registry key HKEY_CURRENT_USER\\%1").arg(CurrentPlace));
}

bool TKestoDBWizard::SaveConnectionString(const QString &sConnectionString)
{
    Log(QStringLiteral("SaveConnectionString: ") + sConnectionString);
    // The cache is set before the registry is written, so this run goes on with the new string
    // even when the write fails and the result is false.
    FConnectionString = sConnectionString;
    try {
        // Sections are addressed relative to the open key, so the write must not start while the
        // registry object is closed or stands on another key.
        if (!SamePlace(FRegistry->CurrentPath(), CurrentPlace))
            OpenCurrentPlace();
        WriteIniString(*FRegistry, FAppname, DatabaseEntry, WithDefaultSchema(sConnectionString));
    } catch (const Exception &error) {
        Log(QStringLiteral("SaveConnectionString FAILED: ") + error.Message());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Connecting

void TKestoDBWizard::SetConnectionString(const QString &sConnectionString)
{
    Log(QStringLiteral("SetConnectionString: ") + sConnectionString);
    if (FDBConnection)
        FDBConnection->SetConnectionString(sConnectionString);
    // Records what was last applied, for the shortcut in ConnectWithString. Neither the cache nor
    // the registry changes here.
    FAppliedConnectionString = sConnectionString;
}

bool TKestoDBWizard::ConnectWithString(const QString &sConnectionString)
{
    Log(QStringLiteral("ConnectWithString: ") + sConnectionString);
    if (!FDBConnection) {
        FLastConnectError = QStringLiteral("no database connection is assigned to the wizard");
        Log(QStringLiteral("ConnectWithString FAILED: ") + FLastConnectError);
        return false;
    }
    FLastConnectError.clear();
    // Both parts are needed: an open connection may have been set up with another string, and an
    // applied string may have failed to open.
    if (FDBConnection->Connected() && FAppliedConnectionString == sConnectionString) {
        Log(QStringLiteral("It appears the database is connected and already configured like this."));
        return true;
    }
    Log(QStringLiteral("RECONFIGURATION - disconnecting"));
    // The old connection is closed before the new string is set. If the new string then fails, the
    // old connection is not restored.
    FDBConnection->Close();
    SetConnectionString(sConnectionString);
    try {
        FDBConnection->Open();
    } catch (const Exception &error) {
        // Masked here as well, because this text bypasses Log: it is shown on the wizard's first
        // page and returned by LastConnectError.
        FLastConnectError = MaskConnectionStringPassword(error.Message());
        Log(QStringLiteral("ConnectWithString FAILED: ") + error.Message());
        return false;
    }
    Log(QStringLiteral("ConnectWithString SUCCESS!!"));
    return true;
}

QString TKestoDBWizard::GetConnectionStringValue(const QString &sKey) const
{
    // Reads the string set on the connection, not the stored one; the two differ until a stored
    // string has been applied.
    return FDBConnection ? ConnectionStringSubstringValue(FDBConnection->ConnectionString(), sKey) : QString();
}

bool TKestoDBWizard::AttemptConnection(bool bShowRetryPrompt)
{
    const QString sStored = GetConnectionString();
    Log(QStringLiteral("AttemptConnection() Called - Stored Connection String is: ") + sStored);
    FCancelled = false;
    bool bResult = true;
    if (sStored.isEmpty() || !ConnectWithString(sStored)) {
        Log(QStringLiteral("Connect FAILED"));
        do {
            Log(QStringLiteral("No connection - attempting to launch configuration"));
            bResult = ConfigureDatabase();
            // A cancelled wizard tried nothing: there is no failure to retry.
        } while (!bResult && !FCancelled && bShowRetryPrompt && AskRetry());
    }
    if (HasCommandLineSwitch(QStringLiteral("configuredb"))) {
        ShowDatabaseSetup();
        bResult = true;
    }
    return bResult;
}

// ---------------------------------------------------------------------------------------------
// Dialogs

bool TKestoDBWizard::ConfigureDatabase()
{
    Log(QStringLiteral("ConfigureDatabase() Called"));
    FCancelled = false;
    TfrmDBWizard dialog(OwnerWindow());
    dialog.SetAdvancedHandler([this](QWidget *parentWindow, const QString &sTyped) {
        return ShowAdvancedConfiguration(parentWindow, sTyped);
    });
    dialog.SetDatabaseRestriction(FDatabaseRestriction);
    if (FForceSQLAuthOnly)
        dialog.chkAuthWindows->setEnabled(false);
    // Only a server name belongs in the host name; the data source of an embedded database is a file.
    if (DBConnectionOpen() && FDBConnection->IsSqlServer())
        dialog.txtHostname->setText(GetConnectionStringValue(QStringLiteral("Data Source")));
    if (!FLastConnectError.isEmpty())
        dialog.SetConnectionFailure(FLastConnectError);
    const int iResult = dialog.exec();
    if (iResult == mrIgnore)
        return true;
    if (iResult == mrCancel) {
        Log(QStringLiteral("ConfigureDatabase cancelled by the user"));
        FCancelled = true;
        return false;
    }
    if (iResult != mrOk)
        return false;
    const QString sConnectionString = dialog.BuildConnectionString();
    SaveConnectionString(sConnectionString);
    return ConnectWithString(sConnectionString);
}

bool TKestoDBWizard::ShowAdvancedConfiguration(QWidget *parentWindow, const QString &sTyped)
{
    Log(QStringLiteral("ShowAdvancedConfiguration() Called"));
    const QString sCurrent = FDBConnection ? FDBConnection->ConnectionString() : QString();
    // The connection's own string keeps its other properties when it names the server typed.
    const bool bSameServer = ConnectionStringSubstringValue(sCurrent, QStringLiteral("Data Source"))
        == ConnectionStringSubstringValue(sTyped, QStringLiteral("Data Source"));
    const QString sInitial = sTyped.isEmpty() || bSameServer ? sCurrent : sTyped;
    const QString sConnectionString = TfrmDataLink::PromptDataSource(parentWindow, sInitial);
    // Unchanged from what the wizard's page holds: nothing new to store (the wizard still has it).
    if (!IsUsableDataLinkString(sConnectionString) || (sInitial != sCurrent && sConnectionString == sInitial))
        return false;
    SaveConnectionString(sConnectionString);
    return ConnectWithString(sConnectionString);
}

TDBSetupActions TKestoDBWizard::SetupActions()
{
    // The callbacks capture this object, so it must outlive any window that holds them.
    return {[this](const QString &sKey) { return GetConnectionStringValue(sKey); },
            [this] { return ConfigureDatabase(); },
            [this] { return DBConnectionOpen(); }};
}

bool TKestoDBWizard::ShowDatabaseSetup()
{
    TfrmDBSetup dialog(OwnerWindow());
    dialog.SetActions(SetupActions());
    dialog.RefreshDetails();
    dialog.exec();
    return true;
}

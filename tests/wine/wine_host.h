#pragma once

// Running the Windows build's programs under Wine from a Linux test: paths as Wine sees them, .reg
// texts, and one program run in a private prefix (scripts/wine-run.sh) with the test's environment.

#include <QString>
#include <QStringList>

// The Unix path as a Windows program sees it (Wine maps / to drive Z:).
QString WinePath(const QString &sUnixPath);
// A text as a quoted value of a .reg file.
QString RegText(QString sText);

struct TWineRun {
    int iExit = -1; // -1: it did not end normally (or in time)
    QString sOutput;
    QString sError;
};

// Writes sSections (.reg text after its first line) into sRegFile and imports it into the prefix's
// registry with regedit /S.
TWineRun ImportIntoWineRegistry(const QString &sPrefix, const QString &sRegFile, const QString &sSections);

// Runs sProgram (a Windows program's path, or a Wine tool such as "regedit") in the prefix with
// those arguments. The Windows side never gets the test's QT_QPA_PLATFORM (its windows open on the
// X display) and gets TREVALISE_PROMPT_ANSWER only when sPromptAnswer is given. A run that fails
// leaves its standard error in the test's log.
TWineRun RunUnderWine(const QString &sPrefix, const QString &sProgram, const QStringList &args,
                      const QString &sPromptAnswer = QString());

// "operation state" of each ledger row of that order in the SQLite database, in id order (rows of
// the last two days and the next two); empty without a ledger.
QStringList LedgerStatesOf(const QString &sDatabaseFile, const QString &sReference);

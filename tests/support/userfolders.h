#pragma once

// Keeps a test, and the programs it starts, away from the real user's files.

#include <QProcessEnvironment>
#include <QString>

// Points the registry, HOME, the XDG folders and the runtime folder of this process at sub-folders
// of sRoot (registry/, home/ with a Desktop, runtime/), so that hives and desktop log files of a test
// never touch the real user's.
void RedirectUserFolders(const QString &sRoot);

// The environment of this process with the same folders under sRoot (created), for a child process.
QProcessEnvironment RedirectedEnvironment(const QString &sRoot);

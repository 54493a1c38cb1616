/*
 * Builds one private folder tree and points the registry, home and XDG variables at it, for this
 * process or for a child. Both public functions take their list from PrepareUserFolders(), so a
 * test and the programs it starts share the same places when given the same root.
 */
#include "tests/support/userfolders.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>

namespace {

// Creates the folders under sRoot and returns the variables that point at them.
QList<QPair<QString, QString>> PrepareUserFolders(const QString &sRoot)
{
    const QDir Root(sRoot);
    Root.mkpath(QStringLiteral("home/Desktop"));
    Root.mkpath(QStringLiteral("registry"));
    Root.mkpath(QStringLiteral("runtime"));
    // The XDG runtime folder must belong to the user alone, or Qt warns and ignores it.
    QFile::setPermissions(Root.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The config, data and cache folders are only named here, not created; of the home tree just
    // home/Desktop exists at this point.
    return {
        {QStringLiteral("TREVALISE_REGISTRY_DIR"), Root.filePath(QStringLiteral("registry"))},
        {QStringLiteral("HOME"), Root.filePath(QStringLiteral("home"))},
        {QStringLiteral("XDG_CONFIG_HOME"), Root.filePath(QStringLiteral("home/.config"))},
        {QStringLiteral("XDG_DATA_HOME"), Root.filePath(QStringLiteral("home/.local/share"))},
        {QStringLiteral("XDG_CACHE_HOME"), Root.filePath(QStringLiteral("home/.cache"))},
        {QStringLiteral("XDG_RUNTIME_DIR"), Root.filePath(QStringLiteral("runtime"))},
    };
}

} // namespace

void RedirectUserFolders(const QString &sRoot)
{
    for (const auto &Variable : PrepareUserFolders(sRoot))
        qputenv(Variable.first.toLatin1().constData(), Variable.second.toLocal8Bit());
}

QProcessEnvironment RedirectedEnvironment(const QString &sRoot)
{
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    // insert() replaces an inherited value of the same name. Only this copy changes, so the
    // calling process keeps its own variables.
    for (const auto &Variable : PrepareUserFolders(sRoot))
        Environment.insert(Variable.first, Variable.second);
    return Environment;
}

#pragma once

// Registry hives for tests: the .reg text files the registry layer reads from TREVALISE_REGISTRY_DIR.

#include <QList>
#include <QPair>
#include <QString>

// Writes a machine.reg hive into sFile: the values of the Commerce key (an empty value is left out),
// then sExtraSections as given (further keys, e.g. with dword values). False when it cannot be written.
bool WriteMachineHive(const QString &sFile, const QList<QPair<QString, QString>> &lstCommerce,
                      const QString &sExtraSections = QString());
// sText quoted as a hive string value.
QString HiveString(QString sText);
// Writes sFile as a hive: the header line, then sBody, key blocks such as
// "[HKEY_CURRENT_USER\\Software\\...]\r\n\"Database\"=\"...\"". False when it cannot be written.
bool WriteHiveFile(const QString &sFile, const QString &sBody);

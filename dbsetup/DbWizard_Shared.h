#pragma once

#include <QString>
#include <functional>
#include <set>

// Kinds of database an application expects the wizard to configure.
enum TDatabaseType { dbNone, dbRMSDatabase, dbGreatPlains };
using TDatabaseTypes = std::set<TDatabaseType>;

// Receives each log message of the wizard component (passwords already masked).
using TDBLogMessage = std::function<void(const QString &logMessage)>;

// Modal results of the setup dialogs, numbered as the hosting toolkit numbers them.
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrIgnore = 5;

/*
 * Declares the Qt Test class that exercises the database dialogs, where QTest runs the private
 * slots as tests and takes a slot ending in _data as the table of rows for its namesake.
 */
#pragma once

#include "testenv.h"

#include <QObject>
#include <memory>

class TestDbDialogs : public QObject {
    Q_OBJECT
private slots:
    void setupDialogShowsAPathWhole_data();
    void setupDialogShowsAPathWhole();
    // QTest runs this before the first test and its data function, although two slots are declared
    // above it.
    void initTestCase();
    void cleanupTestCase();
    void serverListFromClientConfiguration();
    void serverListMissingFiles();
    void nextNeedsServerName();
    void cancelOnEveryPage_data();
    void cancelOnEveryPage();
    void pageCaptions();
    void forceSQLAuthOnly();
    void buildConnectionString_data();
    void buildConnectionString();
    void connectionRefusedOnAuthPage();
    void realServerWalkthrough();
    void databaseList();
    void emptyDatabaseList();
    void databaseListUnreadable();
    void backAndNextRereadList();
    void chosenDatabaseCheck_data();
    void chosenDatabaseCheck();
    void chosenDatabaseUnreachable();
    void modalResults();
    void setupDialog();
    void setupDialogAsksWhenConnected();
    void connectionPropertiesSqlServer();
    void connectionPropertiesSqlite();
    void connectionPropertiesNeedSqliteFile();

private:
    // Filled in a slot and not in a constructor, so it is null until initTestCase has run.
    std::unique_ptr<TTestEnvironment> fEnv;
    QString fListed;   // sysdatabases with user databases
    QString fEmpty;    // sysdatabases with system databases only
    QString fNoCatalog; // no sysdatabases table: listing fails after a good connection
};

/*
 * Declares the Qt Test class for the connection wizard component, whose slots QTest finds by name
 * and runs in the order of declaration around the shared environment.
 */
#pragma once

#include "testenv.h"

#include <QObject>
#include <memory>

class TestKestoDBWizard : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    /* Runs before each test and data row, after initTestCase has created fEnv, which it uses. */
    void init();
    void cleanupTestCase();
    void connectionStringValue_data();
    void connectionStringValue();
    void connectionClass_data();
    void connectionClass();
    void formerPlaceIsMoved();
    void formerPlaceEmptyOrMissing();
    void cacheFollowsAppname();
    void defaultSchemaForUnifyPOS_data();
    void defaultSchemaForUnifyPOS();
    void connectWithStringTwice();
    void connectWithStringFailure_data();
    void connectWithStringFailure();
    void attemptWithStoredString();
    void attemptRetryQuestion();
    void connectionPropertiesStartFromTheTypedServer();
    void storedConnectionFailureIsShown();
    void windowsOpenCentred();
    void attemptThroughConnectionProperties();
    void connectionPropertiesCancelled();
    void configureDatabaseStoresBuiltString();
    void autoConfigureRunsAfterLoading();
    void configureDbSwitch_data();
    void configureDbSwitch();

private:
    /* Only declared here, so that this header does not need the wizard and connection headers. */
    struct Rig;
    std::unique_ptr<TTestEnvironment> fEnv;
    /* Path of the SQLite file, set once in initTestCase. */
    QString fDatabase;
    QString fSqliteString;
};

/*
 * Declares three Qt Test classes: one for the XML helpers, one for the settlement clients against
 * a running store, and one that feeds the XML code random input. Qt Test calls the private slots
 * in the order they are declared. A slot ending in _data is not a test itself; it fills the table
 * of rows for the slot it is named after.
 */
#pragma once

#include "tests/support/store_environment.h"

#include <QObject>

class TXmlUtilsTest : public QObject {
    Q_OBJECT
private slots:
    void blankTextIsNotParsed_data();
    void blankTextIsNotParsed();
    void parseWideStringXML_data();
    void parseWideStringXML();
    void parseErrorNamesSourceAndPosition();
    void externalEntitiesAreNeverRead();
    void attributeReaders();
    void getAttributeInt_data();
    void getAttributeInt();
    void textToBool_data();
    void textToBool();
    void getElementText_data();
    void getElementText();
    void setElementText_data();
    void setElementText();
    void setElementTextRefusesForeignElement();
    void writeToStringEscapesAndAddsNothing();
    void writtenDocumentReadsBack_data();
    void writtenDocumentReadsBack();
    void documentBounds_data();
    void documentBounds();
    void deepTreeIsWrittenWithoutRecursion();
};

// Both settlement clients against a real webstore over HTTPS.
class TSettlementTest : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test; if it fails, Qt Test runs none of the tests in this class.
    void initTestCase();
    void cleanupTestCase();
    // Runs again for each data row, so a table of five rows calls it five times.
    void init();
    void digest_data();
    void digest();
    void requestBodyIsExactAndSigned();
    void escapedNonAsciiAndRepeatedValuesArriveIntact();
    void successfulTaxLookup();
    void failures_data();
    void failures();
    void connectionRefused();
    void unverifiedCertificate();
    void errorClearedByGoodRequest();
    void settingErrorIsNotMaskedByEarlierStatus();
    void missingSaltFailsBeforeSending();
    void invalidNamesFailBeforeSending_data();
    void invalidNamesFailBeforeSending();
    void logLinesAndTaxGuard();
    void alertsReachTheHook();
    void replyEntries_data();
    void replyEntries();
    void bodyDecoding_data();
    void bodyDecoding();
    void replyBeyondBoundsIsRefused_data();
    void replyBeyondBoundsIsRefused();
    void timerRunsDuringRequest();
    void sanitizeURL_data();
    void sanitizeURL();
    void secureServerChoiceIsRandom();

private:
    struct TClients;
    // Held by value for the life of the test object, so what one test leaves in it is there for
    // the next.
    TStoreEnvironment fStore;
};

// Random and truncated XML through the helpers and the reply parser.
class TXmlRobustnessTest : public QObject {
    Q_OBJECT
private slots:
    void randomAndTruncatedXml();
    void integerSyntaxAgainstReference();
    void randomReplies();
};

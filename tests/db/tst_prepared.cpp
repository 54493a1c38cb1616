/*
 * Runs parameterised queries through TADODataSet on a TADOConnection against a real SQLite file in
 * a temporary folder. The first slot builds a table of nine rows, and the tests after it open
 * their own connection to the same file. Exec plays the other program: it changes the file over a
 * separate Qt connection, so a lock left by the code under test shows up as a failed write. The
 * tests share that file, so a test that adds a row to Lines has to take it out again.
 */
#include "platform/db/adodb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// A statement with values is prepared once per open connection and run again with new values: the
// rows must be those of the values given, a kept statement must hold no lock, a refused text must
// not be kept, and closing the connection must leave nothing behind.
class TestPrepared : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this slot before the others; they need the file name and the Lines table it
    // sets up.
    void initTestCase();
    void eachOpenGetsItsOwnValues();
    void keptStatementHoldsNoLock();
    void refusedTextIsNotKept();
    void closingDropsKeptStatements();
    void keptStatementOnADroppedTable();
    void manyTextsStillRight();

private:
    QString ConnectionString() const;
    bool Exec(const QString &sSql);
    QList<int> Ids(TADODataSet &dataSet);

    QTemporaryDir fDir;
    QString fFile;
};

namespace {

// Gives the message of the EDatabaseError the action throws, or an empty string when it throws
// none. Other exceptions pass through.
QString ErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return QString();
}

// A Qt message handler is a plain function pointer and cannot capture, so the messages are
// gathered at file level.
QStringList gWarnings;

void CollectWarnings(QtMsgType type, const QMessageLogContext &, const QString &sMessage)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        gWarnings << sMessage;
}

} // namespace

QString TestPrepared::ConnectionString() const
{
    return QStringLiteral("Provider=SQLite;Data Source=") + fFile;
}

// Through a connection of its own, as another program would write.
bool TestPrepared::Exec(const QString &sSql)
{
    // The block ends the life of db and query before removeDatabase; Qt warns that the connection
    // is still in use otherwise.
    bool bOk = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(fFile);
        // With no busy wait a lock held elsewhere fails the statement at once instead of being
        // waited out.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        QSqlQuery query(db);
        bOk = db.open() && query.exec(sSql);
        if (!bOk)
            qWarning("%s: %s", qPrintable(sSql), qPrintable(query.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    return bOk;
}

// Moves the data set's cursor, but starts from First, so the same open data set can be read again.
QList<int> TestPrepared::Ids(TADODataSet &dataSet)
{
    QList<int> ids;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
        ids << dataSet.FieldByName(QStringLiteral("ID")).AsInteger();
    return ids;
}

void TestPrepared::initTestCase()
{
    QVERIFY(fDir.isValid());
    fFile = fDir.filePath(QStringLiteral("rms.db"));
    QVERIFY(Exec(QStringLiteral("CREATE TABLE Lines (ID INTEGER PRIMARY KEY, OrderID INTEGER)")));
    // OrderID is the remainder by 3: order 1 has rows 1, 4, 7, order 2 has 2, 5, 8 and order 0 has
    // 3, 6, 9.
    for (int i = 1; i <= 9; ++i)
        QVERIFY(Exec(QStringLiteral("INSERT INTO Lines VALUES (%1, %2)").arg(i).arg(i % 3)));
}

void TestPrepared::eachOpenGetsItsOwnValues()
{
    TADOConnection connection;
    connection.SetConnectionString(ConnectionString());
    const QString sSql = QStringLiteral("SELECT ID FROM Lines WHERE OrderID=? ORDER BY ID");
    TADODataSet first;
    TADODataSet second;
    first.SetConnection(&connection);
    second.SetConnection(&connection);
    for (int iRound = 0; iRound < 3; ++iRound) {
        first.SetCommandText(sSql, {1});
        second.SetCommandText(sSql, {2});
        first.Open();
        second.Open();
        QCOMPARE(Ids(first), (QList<int>{1, 4, 7}));
        QCOMPARE(Ids(second), (QList<int>{2, 5, 8}));
        // No row has order 42, so the same text must now give an empty result, not the rows of the
        // run before.
        second.SetCommandText(sSql, {42});
        second.Open();
        QCOMPARE(Ids(second), QList<int>{});
        QCOMPARE(Ids(first), (QList<int>{1, 4, 7})); // rows read before stay
    }
}

void TestPrepared::keptStatementHoldsNoLock()
{
    TADOConnection connection;
    connection.SetConnectionString(ConnectionString());
    TADODataSet dataSet;
    dataSet.SetConnection(&connection);
    dataSet.SetCommandText(QStringLiteral("SELECT ID FROM Lines WHERE ID>? ORDER BY ID"), {0});
    dataSet.Open();
    QCOMPARE(dataSet.RecordCount(), 9);
    // Another writer commits at once (no busy wait) while the statement is kept.
    QVERIFY(Exec(QStringLiteral("INSERT INTO Lines VALUES (10, 0)")));
    // The same text with 8 must find row 9 and the row 10 just written from outside.
    dataSet.SetCommandText(QStringLiteral("SELECT ID FROM Lines WHERE ID>? ORDER BY ID"), {8});
    dataSet.Open();
    QCOMPARE(Ids(dataSet), (QList<int>{9, 10}));
    // Puts Lines back to its nine rows for the tests that follow, and writes once more while the
    // data set is open.
    QVERIFY(Exec(QStringLiteral("DELETE FROM Lines WHERE ID=10")));
}

void TestPrepared::refusedTextIsNotKept()
{
    TADOConnection connection;
    connection.SetConnectionString(ConnectionString());
    TADODataSet dataSet;
    dataSet.SetConnection(&connection);
    dataSet.SetCommandText(QStringLiteral("SELECT ID FROM Later WHERE ID=?"), {1});
    const QString sError = ErrorOf([&] { dataSet.Open(); });
    // The message shows the statement with the value in place of the question mark.
    QVERIFY2(sError.contains(QStringLiteral("no such table: Later")) && sError.endsWith(QStringLiteral("Statement: SELECT ID FROM Later WHERE ID=1")),
             qPrintable(sError));
    QVERIFY(!dataSet.Active());
    QVERIFY(Exec(QStringLiteral("CREATE TABLE Later (ID INTEGER)")) && Exec(QStringLiteral("INSERT INTO Later VALUES (1)")));
    // Opens again without setting the text anew: the refused statement must be prepared afresh now
    // that its table exists.
    dataSet.Open();
    QCOMPARE(Ids(dataSet), QList<int>{1});
    QVERIFY(Exec(QStringLiteral("DROP TABLE Later")));
}

void TestPrepared::closingDropsKeptStatements()
{
    gWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
    {
        TADOConnection connection;
        connection.SetConnectionString(ConnectionString());
        TADODataSet dataSet;
        dataSet.SetConnection(&connection);
        // Orders 0, 1 and 2 have three rows each, so the count is the same in each cycle.
        for (int iCycle = 0; iCycle < 3; ++iCycle) {
            dataSet.SetCommandText(QStringLiteral("SELECT ID FROM Lines WHERE OrderID=? ORDER BY ID"), {iCycle});
            dataSet.Open();
            QCOMPARE(dataSet.RecordCount(), 3);
            connection.Close(); // the next Open opens the connection again and prepares anew
            // Closing must also take the connection's name out of Qt's list.
            QVERIFY(!QSqlDatabase::contains(connection.ConnectionName()));
        }
        dataSet.Open(); // left open: the destructor closes it
    }
    // The handler goes back after the block, so warnings raised while the data set and then the
    // connection are destroyed are caught too.
    qInstallMessageHandler(previous);
    QCOMPARE(gWarnings, QStringList{});
}

// The table of a kept statement goes away under it: the error names the statement, and once the
// table is back the same text runs again.
void TestPrepared::keptStatementOnADroppedTable()
{
    QVERIFY(Exec(QStringLiteral("CREATE TABLE Gone (ID INTEGER)")) && Exec(QStringLiteral("INSERT INTO Gone VALUES (5)")));
    TADOConnection connection;
    connection.SetConnectionString(ConnectionString());
    TADODataSet dataSet;
    dataSet.SetConnection(&connection);
    dataSet.SetCommandText(QStringLiteral("SELECT ID FROM Gone WHERE ID>?"), {0});
    dataSet.Open();
    QCOMPARE(Ids(dataSet), QList<int>{5});
    QVERIFY(Exec(QStringLiteral("DROP TABLE Gone")));
    // A new value, so the message must end in 1 and not in the 0 of the first run.
    dataSet.SetCommandText(QStringLiteral("SELECT ID FROM Gone WHERE ID>?"), {1});
    const QString sError = ErrorOf([&] { dataSet.Open(); });
    QVERIFY2(sError.contains(QStringLiteral("Gone")) && sError.endsWith(QStringLiteral("Statement: SELECT ID FROM Gone WHERE ID>1")),
             qPrintable(sError));
    QVERIFY(!dataSet.Active());
    // The new table holds 7 instead of 5, so old rows cannot pass for a fresh read.
    QVERIFY(Exec(QStringLiteral("CREATE TABLE Gone (ID INTEGER)")) && Exec(QStringLiteral("INSERT INTO Gone VALUES (7)")));
    dataSet.Open();
    QCOMPARE(Ids(dataSet), QList<int>{7});
}

// More texts than the connection keeps: every one still finds its rows.
void TestPrepared::manyTextsStillRight()
{
    TADOConnection connection;
    connection.SetConnectionString(ConnectionString());
    TADODataSet dataSet;
    dataSet.SetConnection(&connection);
    for (int iRound = 0; iRound < 2; ++iRound)
        for (int i = 0; i < 100; ++i) {
            // The number makes each text differ without changing its result: i = 10 gives "ID=?
            // AND 10=10" with the value 2. The second round asks for the same hundred texts again.
            dataSet.SetCommandText(QStringLiteral("SELECT ID FROM Lines WHERE ID=? AND %1=%1").arg(i), {i % 9 + 1});
            dataSet.Open();
            QCOMPARE(Ids(dataSet), QList<int>{i % 9 + 1});
        }
}

QTEST_GUILESS_MAIN(TestPrepared)
#include "tst_prepared.moc"

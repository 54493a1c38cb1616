/*
 * Exercises the database layer from connection-string text up to live datasets. The text tests
 * parse, build, mask and translate connection strings without opening anything. The later tests
 * open connections and datasets, chiefly on an SQLite file that initTestCase fills through plain
 * QtSql, so a fault in the layer cannot hide in its own fixture. Data slots supply rows to the
 * test slot of the same name, and ErrorOf turns a thrown EDatabaseError into text to compare.
 * Checks on QSqlDatabase's connection names and on open file handles show that closed, failed and
 * destroyed connections leave nothing behind.
 */
#include "platform/db/adodb.h"
#include "platform/db/odbcconnection.h"
#include "platform/db/sqldialect.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Holds a semicolon, an equals sign and a double quote, so it has to be quoted inside a connection
// string. Its first six characters, s3cr3t, contain none of these, which lets the malformed rows
// place them anywhere without adding a second syntax error.
const QString Secret = QStringLiteral("s3cr3t;=\"pw");

// Entries as "Key|Value" lines, so a whole parse compares in one QCOMPARE.
QStringList Flatten(const QList<TConnectionStringEntry> &entries)
{
    QStringList lines;
    for (const TConnectionStringEntry &entry : entries)
        lines << entry.Key + u'|' + entry.Value;
    return lines;
}

// Runs the action and returns the message of the EDatabaseError it throws. An empty result means
// nothing was thrown, so callers must compare against some expected text. Exceptions of other
// types pass through.
QString ErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return QString();
}

// Builds an SQLite file with QtSql directly, independent of the layer under test.
void MakeDatabase(const QString &sFile, const QStringList &statements)
{
    // A connection name of its own keeps the fixture apart from QtSql's default connection and
    // from the names the layer chooses.
    const QString sName = QStringLiteral("fixture-") + sFile;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sName);
        db.setDatabaseName(sFile);
        // A failed check records the failure and returns from this helper alone, not from its
        // caller. QtTest then runs no test slots, because the failure happened during
        // initTestCase.
        QVERIFY(db.open());
        QSqlQuery query(db);
        for (const QString &sStatement : statements)
            QVERIFY2(query.exec(sStatement), qPrintable(query.lastError().text() + QStringLiteral(": ") + sStatement));
        db.close();
    }
    // The handle and the query died with the block above. QtSql warns that a connection is still
    // in use if it is removed while either is alive, so this call must stay outside the block.
    QSqlDatabase::removeDatabase(sName);
}

// Goes through BuildConnectionString rather than joining text, so a path with special characters
// gets quoted when it needs to be.
QString SqliteConnectionString(const QString &sFile)
{
    return BuildConnectionString({{QStringLiteral("Provider"), QStringLiteral("SQLite")}, {QStringLiteral("Data Source"), sFile}});
}

} // namespace

// QtTest calls initTestCase first and then the other private slots. A slot ending in _data runs
// before its namesake, which is then called once per row. The test slots share just the database
// file, and they read from it without changing it, so they do not depend on each other's order.
class TestDb : public QObject {
    Q_OBJECT

private:
    // Deletes the directory with all its files when the test object is destroyed.
    QTemporaryDir fDir;
    QString fDbFile;

private slots:
    void initTestCase()
    {
        QVERIFY(fDir.isValid());
        // The blank in the file name makes each SQLite test also cover a path with a space in it.
        fDbFile = fDir.filePath(QStringLiteral("rms test.db"));
        // Each table serves a particular case: no rows, one row with a NULL and a padded number,
        // many rows, a name holding a quote and a bracket, and text that looks like SQL. Doubled
        // quotes are SQL escapes, so row 2 of Refs really stores a single quote before its
        // semicolon.
        QStringList statements{
            QStringLiteral("CREATE TABLE Empty (ID INTEGER, Name TEXT)"),
            QStringLiteral("CREATE TABLE One (ID INTEGER, Name TEXT, Price REAL, Note TEXT, Code TEXT)"),
            QStringLiteral("INSERT INTO One VALUES (42, 'O''Brien', 12.5, NULL, ' 17 ')"),
            QStringLiteral("CREATE TABLE Many (ID INTEGER PRIMARY KEY, Data TEXT)"),
            QStringLiteral("CREATE TABLE \"Odd'Name]\" (ID INTEGER)"),
            QStringLiteral("CREATE TABLE Refs (ID INTEGER, Ref TEXT)"),
            QStringLiteral("INSERT INTO Refs VALUES (1, 'Order #9003 O''Brien'), (2, 'Order #9004''; DROP TABLE Refs; --'), "
                           "(3, '-- not a comment ?'), (4, 'x')"),
        };
        const QString sLongText(200000, u'x'); // far beyond any driver's default text size
        // Row i stores i * 10 as text, so row 7 holds "70". The last row, 250, holds the long text
        // instead, and longTextNotCut relies on that ID.
        for (int i = 1; i <= 250; ++i)
            statements << QStringLiteral("INSERT INTO Many (ID, Data) VALUES (%1, '%2')").arg(i).arg(i == 250 ? sLongText : QString::number(i * 10));
        MakeDatabase(fDbFile, statements);
    }

    // ---- connection-string syntax ------------------------------------------------------------

    void parse_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("plain") << "Provider=SQLOLEDB.1;Data Source=srv" << QStringList{"Provider|SQLOLEDB.1", "Data Source|srv"};
        // Blanks around a key or an unquoted value are dropped, while the one inside "/tmp/a b.db"
        // stays.
        QTest::newRow("blanks around keys and values") << "  Provider = SQLite ;  Data Source =  /tmp/a b.db  ;"
                                                       << QStringList{"Provider|SQLite", "Data Source|/tmp/a b.db"};
        // Stray semicolons produce no entries and no error, unlike text that lacks an equals sign,
        // which malformed_data expects to fail.
        QTest::newRow("empty entries") << ";;Initial Catalog=Shop;;" << QStringList{"Initial Catalog|Shop"};
        // Inside quotes, semicolons and equals signs are plain text and a doubled quote stands for
        // one, so the value reads a;b=c"d.
        QTest::newRow("double quoted with ; = and doubled quote")
            << "Password=\"a;b=c\"\"d\";User ID=sa" << QStringList{"Password|a;b=c\"d", "User ID|sa"};
        QTest::newRow("single quoted with doubled quote") << "Password='it''s; ok'" << QStringList{"Password|it's; ok"};
        QTest::newRow("quoted edge blanks kept") << "Password=\" x \"" << QStringList{"Password| x "};
        QTest::newRow("empty value") << "Password=;User ID=sa" << QStringList{"Password|", "User ID|sa"};
        // A quote opens a quoted value only as its first character; later on it is an ordinary
        // character.
        QTest::newRow("quote inside unquoted value") << "Data Source=O'Hara" << QStringList{"Data Source|O'Hara"};
        QTest::newRow("empty string") << "" << QStringList{};
    }
    void parse()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, expected);
        QCOMPARE(Flatten(ParseConnectionString(input)), expected);
    }

    // Each row breaks the syntax in one way and puts the secret's first six characters close to
    // the break, where a careless message would quote them. Entries are counted from 1, so the
    // broken one after Provider is entry 2.
    void malformed_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expectedPart");
        QTest::newRow("no equals") << "Provider=SQLite;" + Secret.left(6) << "entry 2 has no \"=\"";
        QTest::newRow("empty key") << "Provider=SQLite; =" + Secret.left(6) << "entry 2 has an empty key";
        QTest::newRow("unterminated quote") << "User ID=sa;Password=\"" + Secret.left(6) << "the value of \"Password\" has no closing quote";
        QTest::newRow("text after quote") << "Password=\"" + Secret.left(6) + "\"x;User ID=sa" << "the value of \"Password\" has text after its closing quote";
    }
    void malformed()
    {
        QFETCH(QString, input);
        QFETCH(QString, expectedPart);
        const QString sError = ErrorOf([&] { ParseConnectionString(input); });
        QVERIFY2(sError.startsWith(u"Malformed connection string: "), qPrintable(sError));
        QVERIFY2(sError.contains(expectedPart), qPrintable(sError));
        // Error text may end up on screen or in a log, so it names the entry number or the key but
        // never the offending text.
        QVERIFY2(!sError.contains(Secret.left(6)), qPrintable(sError));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        // The values cover separators, both quote characters, the empty string and blanks at the
        // edges, including a no-break space and form feeds. The form feed literal is split in two
        // because the f of "form" is a hex digit and would otherwise be taken into the \x escape.
        for (const char *value : {"plain", "a;b", "a=b", "say \"hi\"", "it's", " lead", "trail ", "", "\"\"", "'", "x;\"y\"='z'; ", "no-break space\xc2\xa0", "\x0c" "form feeds\x0c"})
            QTest::newRow(value) << QString::fromUtf8(value);
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        // The value appears twice with other entries after it, so a quoting mistake would spill
        // into a neighbouring entry and break the comparison.
        const QList<TConnectionStringEntry> entries{{"Provider", "SQLOLEDB.1"}, {"Password", value}, {"User ID", value}, {"Data Source", "srv"}};
        const QString sText = BuildConnectionString(entries);
        QCOMPARE(Flatten(ParseConnectionString(sText)), Flatten(entries));
        // The key is stored as "Password" and looked up in lower case, so this also covers
        // case-insensitive lookup.
        QCOMPARE(ConnectionStringValue(sText, "password"), value);
    }

    void quoteOnlyWhenNeeded()
    {
        QCOMPARE(QuoteConnectionStringValue("sa"), QString("sa"));
        // A blank inside a value needs no quotes, but one at the edge does, as in " pw" below,
        // because the parser trims unquoted values.
        QCOMPARE(QuoteConnectionStringValue("my server"), QString("my server"));
        QCOMPARE(QuoteConnectionStringValue("p;w"), QString("\"p;w\""));
        QCOMPARE(QuoteConnectionStringValue("p\"w"), QString("\"p\"\"w\""));
        QCOMPARE(QuoteConnectionStringValue(" pw"), QString("\" pw\""));
        QCOMPARE(BuildConnectionString({{"Provider", "SQLOLEDB.1"}, {"Password", "a;b"}}), QString("Provider=SQLOLEDB.1;Password=\"a;b\""));
    }

    void valueLookup()
    {
        // The catalog key occurs twice in different case. Lookup ignores case and the first entry
        // wins, giving Shop and not Other.
        const QString s = "Provider=SQLOLEDB.1;Initial Catalog=Shop;Data Source=srv;initial catalog=Other";
        QCOMPARE(ConnectionStringValue(s, "INITIAL CATALOG"), QString("Shop"));
        QCOMPARE(ConnectionStringValue(s, "Source"), QString()); // whole keys only
        // A missing key gives an empty string rather than an exception.
        QCOMPARE(ConnectionStringValue(s, "User ID"), QString());
    }

    // Masking has to cope with text the parser would reject and with ODBC braces as well as
    // quotes. Where the end of a value is in doubt, the expected results hide too much rather than
    // too little.
    void mask_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("wizard form") << "Provider=SQLOLEDB.1;Password=secret;Persist Security Info=True;User ID=sa;Data Source=srv"
                                     << "Provider=SQLOLEDB.1;Password=********;Persist Security Info=True;User ID=sa;Data Source=srv";
        QTest::newRow("quoted with semicolon") << "Password=\"a;b\"\"c\";User ID=sa" << "Password=********;User ID=sa";
        // In ODBC braces }} stands for one closing brace, so {a;}}b} is a single value. Ending it
        // at the first brace or semicolon would leave part of the password showing.
        QTest::newRow("odbc braces, PWD, any case") << "DRIVER={x};UID=sa;pwd={a;}}b};PORT=1" << "DRIVER={x};UID=sa;pwd=********;PORT=1";
        // The blanks around the key stay as written, while the blank after the equals sign is
        // replaced along with the value.
        QTest::newRow("last entry") << "User ID=sa; Password = top" << "User ID=sa; Password =********";
        // With no closing quote the value has no certain end, so all the remaining text is masked.
        QTest::newRow("unterminated quote") << "User ID=sa;Password='abc;def" << "User ID=sa;Password=********";
        QTest::newRow("no password") << "Provider=SQLite;Data Source=/x.db" << "Provider=SQLite;Data Source=/x.db";
        QTest::newRow("junk without equals") << "just some text; more" << "just some text; more";
        // The brace opened in the catalog is never closed. Taking everything after it as the
        // catalog's value would hide the Password key from the search and leave it readable.
        QTest::newRow("unclosed brace in another value") << "Provider=SQLOLEDB;Data Source=srv;Initial Catalog={rms;User ID=sa;Password=Secr3tPw"
                                                         << "Provider=SQLOLEDB;Data Source=srv;Initial Catalog={rms;User ID=sa;Password=********";
        // Here the unclosed quote takes in the rest of the text, password included, so the value
        // is masked although its key is not a password.
        QTest::newRow("unclosed quote in another value") << "Initial Catalog='rms;Password=Secr3tPw" << "Initial Catalog=********";
        QTest::newRow("text after a quoted password") << "Password='a'b;User ID=sa" << "Password=********;User ID=sa";
        QTest::newRow("braced password spanning entries") << "Data Source=srv;PWD={p;q=r};User ID=sa" << "Data Source=srv;PWD=********;User ID=sa";
        // Read as quoting, the apostrophe in UID would pair with the one in DATABASE and swallow
        // PWD between them. The expected result treats both as ordinary characters.
        QTest::newRow("ODBC text with quotes inside values") << "DRIVER={x};UID='a;PWD={pw};DATABASE={b'c}"
                                                             << "DRIVER={x};UID='a;PWD=********;DATABASE={b'c}";
        // An empty password is masked too, so the output does not reveal that it is empty.
        // "Persist Security Info" is no password key and keeps its value.
        QTest::newRow("persist security info untouched") << "Persist Security Info=False;Password=" << "Persist Security Info=False;Password=********";
    }
    void mask()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(MaskConnectionStringPassword(input), expected);
    }

    // ---- SQL Server through FreeTDS ----------------------------------------------------------

    void odbcMapping_data()
    {
        QTest::addColumn<QString>("oleDb");
        QTest::addColumn<QString>("odbc");
        // These settings end each translated string, whatever the input held. The TextSize value
        // is the largest signed 32-bit number, which keeps long text from being cut.
        const QString sTail = ";TDS_Version=7.4;ClientCharset=UTF-8;TextSize=2147483647";
        // The output order is fixed and does not follow the input: server, port, database, then
        // login. Without a port in Data Source 1433 is filled in, and Persist Security Info is
        // dropped.
        QTest::newRow("sql login, default port")
            << "Provider=SQLOLEDB.1;Initial Catalog=Shop;Password=pw;Persist Security Info=True;User ID=sa;Data Source=db1"
            << "DRIVER={/lib/libtdsodbc.so};SERVER=db1;PORT=1433;DATABASE=Shop;UID=sa;PWD=pw" + sTail;
        // A port follows the host after a comma, and the blank in front of it is trimmed.
        QTest::newRow("host,port")
            << "Provider=SQLNCLI11;User ID=sa;Password=pw;Data Source=10.0.0.5, 14330"
            << "DRIVER={/lib/libtdsodbc.so};SERVER=10.0.0.5;PORT=14330;UID=sa;PWD=pw" + sTail;
        // A named instance gets no PORT entry, not even the default one.
        QTest::newRow("named instance")
            << "Provider=MSOLEDBSQL19;User ID=sa;Password=pw;Data Source=SHOP\\SQLEXPRESS"
            << "DRIVER={/lib/libtdsodbc.so};SERVER=SHOP\\SQLEXPRESS;UID=sa;PWD=pw" + sTail;
        // Integrated Security=SSPI becomes Trusted_Connection=Yes with no UID or PWD, and
        // "(local)" becomes localhost.
        QTest::newRow("windows authentication, (local)")
            << "Provider=SQLOLEDB.1;Initial Catalog=Shop;Integrated Security=SSPI;Persist Security Info=False;Data Source=(local)"
            << "DRIVER={/lib/libtdsodbc.so};SERVER=localhost;PORT=1433;DATABASE=Shop;Trusted_Connection=Yes" + sTail;
        // Quoting changes from one syntax to the other: the password a;b}c becomes {a;b}}c}, with
        // its closing brace doubled. The user name needs braces for its leading blank, and the
        // tcp: prefix is removed from the server.
        QTest::newRow("values needing braces")
            << "Provider=SQLOLEDB;Password=\"a;b}c\";User ID=\" sa\";Initial Catalog=\"My=Shop\";Data Source=tcp:db1,1500"
            << "DRIVER={/lib/libtdsodbc.so};SERVER=db1;PORT=1500;DATABASE={My=Shop};UID={ sa};PWD={a;b}}c}" + sTail;
        // PWD= is still written when the password is empty, as long as the input names one.
        QTest::newRow("empty password kept")
            << "Provider=SQLOLEDB.1;Password=;User ID=sa;Data Source=db1"
            << "DRIVER={/lib/libtdsodbc.so};SERVER=db1;PORT=1433;UID=sa;PWD=" + sTail;
    }
    void odbcMapping()
    {
        QFETCH(QString, oleDb);
        QFETCH(QString, odbc);
        QCOMPARE(OdbcConnectionString(oleDb, "/lib/libtdsodbc.so"), odbc);
    }

    void odbcMappingErrors_data()
    {
        QTest::addColumn<QString>("oleDb");
        QTest::addColumn<QString>("expectedPart");
        // The secret is quoted so that the string parses and the error comes from the missing
        // server, not from the syntax.
        QTest::newRow("no server") << "Provider=SQLOLEDB.1;User ID=sa;Password=" + QuoteConnectionStringValue(Secret) << "names no server";
        QTest::newRow("bad port") << "Provider=SQLOLEDB.1;User ID=sa;Password=x;Data Source=db1,http" << "invalid port \"http\"";
        // 70000 is a valid number but lies above 65535, the highest TCP port.
        QTest::newRow("port out of range") << "Provider=SQLOLEDB.1;User ID=sa;Password=x;Data Source=db1,70000" << "invalid port";
        QTest::newRow("no login") << "Provider=SQLOLEDB.1;Data Source=db1" << "neither a User ID nor Integrated Security";
    }
    void odbcMappingErrors()
    {
        QFETCH(QString, oleDb);
        QFETCH(QString, expectedPart);
        const QString sError = ErrorOf([&] { OdbcConnectionString(oleDb, "/lib/libtdsodbc.so"); });
        QVERIFY2(sError.contains(expectedPart), qPrintable(sError));
        QVERIFY(!sError.contains(Secret));
    }

    void sqlServerProviders()
    {
        // Matching ignores case and accepts version suffixes, both ".1" and "19".
        for (const char *provider : {"SQLOLEDB", "SQLOLEDB.1", "sqloledb.1", "SQLNCLI", "SQLNCLI11", "MSOLEDBSQL", "MSOLEDBSQL19"})
            QVERIFY2(IsSqlServerProvider(provider), provider);
        for (const char *provider : {"SQLite", "", "MSDASQL", "Microsoft.Jet.OLEDB.4.0"})
            QVERIFY2(!IsSqlServerProvider(provider), provider);
        TADOConnection connection;
        // Nothing is opened here: the provider and the dialect follow from the string alone.
        connection.SetConnectionString("Provider=SQLOLEDB.1;Data Source=db1");
        QVERIFY(connection.IsSqlServer());
        QCOMPARE(connection.Provider(), QString("SQLOLEDB.1"));
        // Comparing addresses proves that the same dialect object is returned, not merely an equal
        // one.
        QCOMPARE(&DialectOf(connection), &SqlServerDialect());
    }

    // Pins the statements character for character. In the odd name a]'b the bracket is doubled for
    // the identifier and the quote for the literal around it, which gives [a]]''b].
    void sqlServerDialectTexts()
    {
        QCOMPARE(SqlServerUserTableExistsText("Configuration"),
                 QString("IF EXISTS (SELECT * FROM dbo.sysobjects WHERE id = object_id(N'[dbo].[Configuration]') AND "
                         "OBJECTPROPERTY(id, N'IsUserTable') = 1) SELECT 1 as TableExists ELSE SELECT 0 as TableExists"));
        // A quote or bracket in the name stays inside the literal and the identifier.
        QVERIFY(SqlServerUserTableExistsText("a]'b").contains("object_id(N'[dbo].[a]]''b]')"));
        QCOMPARE(SqlServerListDatabasesText(),
                 QString("SELECT * FROM sysdatabases WHERE (name != 'master' AND name != 'tempdb' AND name != 'model' AND name != 'msdb')"));
    }

    // A refused TCP connection must come back at once with the driver's own words, not hang.
    void sqlServerClosedPortFailsFast()
    {
        if (!QSqlDatabase::isDriverAvailable("QODBC"))
            QSKIP("QODBC driver not installed");
        // Taken before the attempt, so that the last check can show that a failed Open leaves no
        // connection registered with QtSql.
        const QStringList namesBefore = QSqlDatabase::connectionNames();
        TADOConnection connection;
        connection.SetLoginPrompt(false);
        // The password must be quoted here, since its semicolon would otherwise end the entry
        // early. The address is port 1 on the local machine, so no server or network is needed.
        connection.SetConnectionString("Provider=SQLOLEDB.1;Password=" + QuoteConnectionStringValue(Secret) +
                                       ";User ID=sa;Initial Catalog=Shop;Data Source=127.0.0.1,1;Connect Timeout=5");
        QElapsedTimer timer;
        timer.start();
        const QString sError = ErrorOf([&] { connection.Open(); });
        qInfo("driver message: %s", qPrintable(sError));
        // The limit is in milliseconds and leaves twice the five seconds of Connect Timeout, so a
        // slow machine does not fail the test.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(!sError.isEmpty(), "opening a closed port succeeded");
        QVERIFY2(!sError.contains(Secret), qPrintable(sError));
        QVERIFY2(sError.contains("FreeTDS") || sError.contains("connect", Qt::CaseInsensitive), qPrintable(sError));
        QVERIFY(!connection.Connected());
        QCOMPARE(QSqlDatabase::connectionNames(), namesBefore);
    }

    void sqlServerRealServer()
    {
        // Runs only where this variable holds a connection string, since it needs a live SQL
        // Server.
        const QString sConnectionString = qEnvironmentVariable("TREVALISE_TEST_MSSQL");
        if (sConnectionString.isEmpty())
            QSKIP("TREVALISE_TEST_MSSQL holds no connection string");
        TADOConnection connection;
        connection.SetConnectionString(sConnectionString);
        connection.Open();
        QVERIFY(connection.Connected());
        QVERIFY(!DialectOf(connection).UserTableExists(connection, "NoSuchTable_4711"));
        QVERIFY(DialectOf(connection).ListDatabases(connection).size() >= 0);
        TADODataSet dataSet;
        dataSet.SetConnection(&connection);
        // The cast matters: without varchar(max), REPLICATE cuts its result at 8000 bytes and the
        // test would measure the server's limit instead of the driver's.
        dataSet.SetCommandText("SELECT REPLICATE(CAST('x' AS varchar(max)), 200000) AS Big UNION ALL SELECT 'y'");
        dataSet.Open();
        QCOMPARE(dataSet.RecordCount(), 2);
        QCOMPARE(dataSet.FieldByName("Big").AsString().size(), 200000); // long order XML is never cut
    }

    // ---- SQLite connection and dataset -------------------------------------------------------

    void sqliteOpenErrors_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::addColumn<QString>("expectedPart");
        QTest::newRow("missing file") << SqliteConnectionString(fDir.filePath("nope.db")) << "does not exist (an empty database is not created)";
        QTest::newRow("no data source") << "Provider=SQLite" << "names no database file";
        QTest::newRow("directory") << SqliteConnectionString(fDir.path()) << "is not a file";
        QTest::newRow("not a database") << SqliteConnectionString(fDir.filePath("text.db")) << "is not a readable SQLite database";
        // The whole provider name must appear in the message, so the user can see which setting is
        // not supported.
        QTest::newRow("unknown provider") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=x.mdb" << "Unsupported database provider \"Microsoft.Jet.OLEDB.4.0\"";
        QTest::newRow("no provider") << "Data Source=x.db" << "names no Provider";
        QTest::newRow("malformed") << "Provider=SQLite;Password='" + Secret.left(6) << "Malformed connection string";
    }
    void sqliteOpenErrors()
    {
        QFETCH(QString, connectionString);
        QFETCH(QString, expectedPart);
        // Every row rewrites this file, though only "not a database" uses it. SQLite opens files
        // lazily, so junk content shows up at the first read and not at the open itself.
        QFile text(fDir.filePath("text.db"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write(QByteArray(4096, 'z'));
        text.close();

        const QStringList namesBefore = QSqlDatabase::connectionNames();
        TADOConnection connection;
        connection.SetConnectionString(connectionString);
        const QString sError = ErrorOf([&] { connection.SetConnected(true); });
        QVERIFY2(sError.contains(expectedPart), qPrintable(sError));
        QVERIFY(!sError.contains(Secret.left(6)));
        QVERIFY(!connection.Connected());
        // SQLite by default creates a missing file when it opens one, so a mistyped path would
        // otherwise yield a new, empty database.
        QVERIFY(!QFile::exists(fDir.filePath("nope.db")));
        QCOMPARE(QSqlDatabase::connectionNames(), namesBefore);
    }

    void recordCounts_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("count");
        QTest::newRow("none") << "SELECT * FROM Empty" << 0;
        QTest::newRow("one") << "SELECT * FROM One" << 1;
        QTest::newRow("many") << "SELECT ID, Data FROM Many ORDER BY ID" << 250;
        QTest::newRow("filtered") << "SELECT * FROM Many WHERE ID > 240" << 10;
    }
    void recordCounts()
    {
        QFETCH(QString, sql);
        QFETCH(int, count);
        TADOConnection connection;
        connection.SetConnectionString(SqliteConnectionString(fDbFile));
        TADODataSet dataSet;
        dataSet.SetConnection(&connection);
        dataSet.SetCommandText(sql);
        // The connection was never opened explicitly, so opening the dataset has to do it.
        dataSet.Open(); // opens the connection too
        QVERIFY(connection.Connected());
        // QtSql's SQLite driver cannot report the size of a result, so a right count here cannot
        // simply be the driver's own figure.
        QCOMPARE(dataSet.RecordCount(), count);
        int iSeen = 0;
        // On an empty result First leaves Eof true and the body never runs, which gives the
        // expected 0.
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            ++iSeen;
        QCOMPARE(iSeen, count);
        QCOMPARE(dataSet.RecordCount(), count); // stepping does not change the count
    }

    void fieldValues()
    {
        TADOConnection connection;
        connection.SetConnectionString(SqliteConnectionString(fDbFile));
        connection.Open();
        TADODataSet dataSet;
        dataSet.SetConnection(&connection);
        dataSet.SetCommandText("SELECT * FROM One");
        dataSet.Open();
        QCOMPARE(dataSet.FieldNames(), QStringList({"ID", "Name", "Price", "Note", "Code"}));
        // Field lookup ignores case: the column is called ID.
        QCOMPARE(dataSet.FieldByName("id").AsInteger(), 42);
        QCOMPARE(dataSet.FieldByName("ID").AsString(), QString("42"));
        QCOMPARE(dataSet.FieldByName("Name").AsString(), QString("O'Brien"));
        QCOMPARE(dataSet.FieldByName("Price").AsFloat(), 12.5);
        QCOMPARE(dataSet.FieldByName("Price").AsString(), QString("12.5"));
        // 12.5 rounds up to 13. Both truncation and rounding half to even would give 12, so this
        // pins the rounding rule.
        QCOMPARE(dataSet.FieldByName("Price").AsInteger(), 13);
        // NULL can be told apart through IsNull, while reading it gives an empty string or 0
        // without an error.
        QVERIFY(dataSet.FieldByName("Note").IsNull());
        QCOMPARE(dataSet.FieldByName("Note").AsString(), QString());
        QCOMPARE(dataSet.FieldByName("Note").AsInteger(), 0);
        // The column stores the text " 17 ", so blanks around a number are ignored in the
        // conversion.
        QCOMPARE(dataSet.FieldByName("Code").AsInteger(), 17);
        // Text that is no number throws instead of becoming 0, and the message carries both the
        // value and the field name.
        QCOMPARE(ErrorOf([&] { dataSet.FieldByName("Name").AsInteger(); }), QString("'O'Brien' is not a valid integer value for field 'Name'"));
        QCOMPARE(ErrorOf([&] { dataSet.FieldByName("Name").AsFloat(); }), QString("'O'Brien' is not a valid floating point value for field 'Name'"));
        QCOMPARE(ErrorOf([&] { dataSet.FieldByName("MarketPlaceOrderNumber"); }), QString("Field 'MarketPlaceOrderNumber' not found"));
        // FindField reports an unknown field with an empty optional where FieldByName throws.
        QVERIFY(!dataSet.FindField("MarketPlaceOrderNumber").has_value());
        QCOMPARE(dataSet.FindField("name")->AsString(), QString("O'Brien"));

        // Past the end, fields read as empty rather than failing.
        dataSet.Next();
        QVERIFY(dataSet.Eof());
        QCOMPARE(dataSet.FieldByName("Name").AsString(), QString());
        dataSet.First();
        QCOMPARE(dataSet.FieldByName("Name").AsString(), QString("O'Brien"));
    }

    void longTextNotCut()
    {
        TADOConnection connection;
        connection.SetConnectionString(SqliteConnectionString(fDbFile));
        TADODataSet dataSet;
        dataSet.SetConnection(&connection);
        dataSet.SetCommandText("SELECT Data FROM Many WHERE ID=250");
        dataSet.Open();
        QCOMPARE(dataSet.FieldByName("Data").AsString().size(), 200000);
    }

    // Values travel as bound parameters: quotes, semicolons and dashes in them are data.
    void boundValuesFindTheSameRows_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QList<int>>("ids");
        const QString sByRef = QStringLiteral("SELECT ID FROM Refs WHERE Ref=? ORDER BY ID");
        // The value contains a quote, yet it is passed raw; doubling it first would make the
        // comparison miss row 1.
        QTest::newRow("quote") << sByRef << QVariantList{"Order #9003 O'Brien"} << QList<int>{1};
        QTest::newRow("quote, semicolon and dashes") << sByRef << QVariantList{"Order #9004'; DROP TABLE Refs; --"} << QList<int>{2};
        QTest::newRow("dashes and a question mark") << sByRef << QVariantList{"-- not a comment ?"} << QList<int>{3};
        // Pasted into the statement, this value would make the condition true for all four rows.
        // Bound, it is one odd string that matches none.
        QTest::newRow("a quote cannot widen the match") << sByRef << QVariantList{"x' OR '1'='1"} << QList<int>{};
        // An empty QVariant is bound as NULL, and in SQL a comparison with NULL is never true.
        QTest::newRow("null matches nothing") << sByRef << QVariantList{QVariant()} << QList<int>{};
        // Only the first mark takes a value. The quoted one is text, so one bound value is enough,
        // and "x" finds row 4.
        QTest::newRow("a mark inside a literal is text")
            << QStringLiteral("SELECT ID FROM Refs WHERE Ref=? OR Ref='?' ORDER BY ID") << QVariantList{"x"} << QList<int>{4};
        // ID>1 leaves rows 2, 3 and 4, and Ref<>'x' then removes row 4.
        QTest::newRow("values bound in order")
            << QStringLiteral("SELECT ID FROM Refs WHERE ID>? AND Ref<>? ORDER BY ID") << QVariantList{1, "x"} << QList<int>{2, 3};
    }
    void boundValuesFindTheSameRows()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        QFETCH(QList<int>, ids);
        TADOConnection connection;
        connection.SetConnectionString(SqliteConnectionString(fDbFile));
        TADODataSet dataSet;
        dataSet.SetConnection(&connection);
        dataSet.SetCommandText(sql);
        for (const QVariant &value : values)
            dataSet.AddParameter(value);
        dataSet.Open();
        QList<int> found;
        for (dataSet.First(); !dataSet.Eof(); dataSet.Next())
            found << dataSet.FieldByName("ID").AsInteger();
        QCOMPARE(found, ids);

        // The same statement runs again with other values; the table is untouched.
        dataSet.SetCommandText(QStringLiteral("SELECT COUNT(*) AS Rows FROM Refs WHERE ID>=?"), {1});
        // The dataset was not closed in between, so a new command text must be accepted on an open
        // one. Its own values must also replace those added earlier, or their number would no
        // longer fit the single mark.
        dataSet.Open();
        // All four rows are still there, so the DROP TABLE text in the bound value was never run.
        QCOMPARE(dataSet.FieldByName("Rows").AsInteger(), 4);
    }

    void statementShowsValues_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("string with a quote") << "SELECT ID,Data,Comment FROM Exchange WHERE Comment=?" << QVariantList{"O'Brien"} << ""
                                             << "SELECT ID,Data,Comment FROM Exchange WHERE Comment='O''Brien'";
        QTest::newRow("numbers and null") << "a=? AND b=? AND c=?" << QVariantList{42, 2.5, QVariant()} << ""
                                          << "a=42 AND b=2.5 AND c=NULL";
        // Four marks sit in a literal, a bracketed name, a quoted name and a line comment, and
        // another in a block comment. Only the one after k= is replaced. The ]] in the bracketed
        // name is an escaped bracket and does not end it.
        QTest::newRow("marks in literals, identifiers and comments")
            << "SELECT COALESCE(x, '?'), [a?]]b], \"c?\" FROM t -- why?\nWHERE k=? /* ? */" << QVariantList{"v"} << ""
            << "SELECT COALESCE(x, '?'), [a?]]b], \"c?\" FROM t -- why?\nWHERE k='v' /* ? */";
        // The prefix goes directly before the opening quote of a string value, and the quote
        // inside the value is still doubled.
        QTest::newRow("national string") << "object_id(?)" << QVariantList{"[dbo].[a'b]"} << "N" << "object_id(N'[dbo].[a''b]')";
        // A mark without a value stays as it is, so the shown statement makes the gap visible.
        QTest::newRow("more marks than values") << "a=? AND b=?" << QVariantList{1} << "" << "a=1 AND b=?";
        // An unclosed quote turns the rest of the text into a literal, so the mark in it is left
        // alone and the value goes unused.
        QTest::newRow("unclosed quote") << "a='?" << QVariantList{1} << "" << "a='?";
    }
    void statementShowsValues()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, values);
        QFETCH(QString, prefix);
        QFETCH(QString, expected);
        QCOMPARE(SqlTextWithValues(sql, values, prefix), expected);
    }

    void failingStatement()
    {
        TADOConnection connection;
        connection.SetConnectionString(SqliteConnectionString(fDbFile));
        TADODataSet dataSet;
        dataSet.SetConnection(&connection);
        dataSet.SetCommandText("SELECT [value] FROM trevalise_vynsettings WHERE [key]='x'");
        const QString sError = ErrorOf([&] { dataSet.Open(); });
        // The message must carry SQLite's own reason first and end with the full statement.
        QVERIFY2(sError.contains("no such table: trevalise_vynsettings"), qPrintable(sError));
        QVERIFY2(sError.endsWith("Statement: SELECT [value] FROM trevalise_vynsettings WHERE [key]='x'"), qPrintable(sError));
        // A bound value shows in the message as it would read in the statement.
        dataSet.SetCommandText("SELECT [value] FROM trevalise_vynsettings WHERE [key]=?", {"it's"});
        const QString sBoundError = ErrorOf([&] { dataSet.Open(); });
        QVERIFY2(sBoundError.endsWith("Statement: SELECT [value] FROM trevalise_vynsettings WHERE [key]='it''s'"), qPrintable(sBoundError));
        QVERIFY(!dataSet.Active());
        // A dataset without a connection fails with its own message before any SQL is run.
        QCOMPARE(ErrorOf([] {
                     TADODataSet orphan;
                     orphan.SetCommandText("SELECT 1");
                     orphan.Open();
                 }),
                 QString("The dataset has no connection."));
    }

    void sqliteDialect()
    {
        TADOConnection connection;
        connection.SetConnectionString(SqliteConnectionString(fDbFile));
        connection.Open();
        QVERIFY(!connection.IsSqlServer());
        const TSqlDialect &dialect = DialectOf(connection);
        QVERIFY(dialect.UserTableExists(connection, "Many"));
        // SQLite table names ignore case, and the existence check has to agree with that.
        QVERIFY(dialect.UserTableExists(connection, "many"));
        QVERIFY(dialect.UserTableExists(connection, "Odd'Name]"));
        QVERIFY(!dialect.UserTableExists(connection, "AR_ReasonCode"));
        // The name must be handled as a value: pasted into the query, it would match any table and
        // report true.
        QVERIFY(!dialect.UserTableExists(connection, "Many' OR '1'='1"));
        // For SQLite the list holds the open file's name alone, without its directory.
        QCOMPARE(dialect.ListDatabases(connection), QStringList{"rms test.db"});
    }

    // ---- lifetime ----------------------------------------------------------------------------

    void openCloseCyclesLeaveNoConnection()
    {
        const QStringList namesBefore = QSqlDatabase::connectionNames();
        // On Linux this directory has one entry per open file descriptor of the process. Whatever
        // the listing itself opens counts the same before and after the loop.
        const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size(); };
        const auto iFilesBefore = openFiles();
        for (int i = 0; i < 1000; ++i) {
            auto connection = std::make_unique<TADOConnection>();
            connection->SetConnectionString(SqliteConnectionString(fDbFile));
            // Declared after the connection, so it is destroyed first at the end of each round.
            TADODataSet dataSet(connection.get());
            dataSet.SetConnection(connection.get());
            dataSet.SetCommandText("SELECT * FROM One");
            dataSet.Open();
            QCOMPARE(dataSet.RecordCount(), 1);
            // Even rounds close the connection while the dataset on it is still open, which must
            // release the file as well.
            if (i % 2 == 0)
                connection->Close(); // odd rounds leave the closing to the destructor
        }
        QCOMPARE(QSqlDatabase::connectionNames(), namesBefore);
        QCOMPARE(openFiles(), iFilesBefore); // every database file handle was closed
    }

    void reopenAfterClose()
    {
        TADOConnection connection;
        connection.SetConnectionString(SqliteConnectionString(fDbFile));
        connection.Open();
        // Kept so the test can ask QtSql itself whether the connection is registered, rather than
        // rely on Connected.
        const QString sName = connection.ConnectionName();
        QVERIFY(QSqlDatabase::contains(sName));
        connection.SetConnected(false);
        QVERIFY(!QSqlDatabase::contains(sName));
        // Asking a closed connection for its database throws, so a caller never receives an
        // unusable handle.
        QCOMPARE(ErrorOf([&] { connection.Database(); }), QString("The database connection is not open."));
        connection.SetConnected(true);
        QVERIFY(connection.Connected());
        // A new string closes the old connection.
        connection.SetConnectionString(SqliteConnectionString(fDir.filePath("nope.db")));
        // Assigning the string closes but does not reopen: the new path does not exist, and still
        // no error is raised here.
        QVERIFY(!connection.Connected());
        QVERIFY(!QSqlDatabase::contains(sName));

        TADOConnection other;
        // Names differ between connection objects, even for one that was never opened. With a
        // shared name, closing one would remove the other's registration.
        QVERIFY(other.ConnectionName() != sName);
    }

    void datasetOutlivesConnection()
    {
        TADODataSet dataSet;
        {
            TADOConnection connection;
            connection.SetConnectionString(SqliteConnectionString(fDbFile));
            dataSet.SetConnection(&connection);
            dataSet.SetCommandText("SELECT * FROM One");
            dataSet.Open();
        }
        // The connection was destroyed at the end of the block, and the dataset must have cleared
        // its pointer instead of keeping a dangling one.
        QCOMPARE(dataSet.Connection(), nullptr);
        QCOMPARE(dataSet.FieldByName("ID").AsInteger(), 42); // rows already read stay readable
        dataSet.Close();
        // Reopening now fails just as for a dataset that never had a connection.
        QCOMPARE(ErrorOf([&] { dataSet.Open(); }), QString("The dataset has no connection."));
    }
};

// Runs under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDb)
#include "tst_db.moc"

/*
 * Builds a disposable point-of-sale setup on disk, runs Slipwise against it as a child process and
 * reads PDFs back through pdftotext and pdfinfo. CreateDatabase returns the connection string that
 * WriteUserHive stores, and Environment() gives the child process its redirected user folders, so
 * database and hives have to be written before RunSlipwise is called. A failed SQL statement or
 * file open ends the test process through qFatal, whereas trouble with the PDF tools shows up as
 * empty text, an empty page list or -1.
 */
#include "picklistfixture.h"

#include "tests/support/hive.h"
#include "tests/support/userfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

void WriteFile(const QString &sPath, const QByteArray &data)
{
    // Opening a file for writing does not create missing parent folders, so they are made first.
    QDir().mkpath(QFileInfo(sPath).absolutePath());
    QFile file(sPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(sPath));
    file.write(data);
}

// Each statement gets its own query object, destroyed on return, so none is still active when the
// connection closes.
void Exec(QSqlDatabase &db, const QString &sStatement)
{
    QSqlQuery query(db);
    if (!query.exec(sStatement))
        qFatal("fixture statement failed: %s: %s", qPrintable(sStatement), qPrintable(query.lastError().text()));
}

// Doubles apostrophes for an SQL literal: O'Neil becomes 'O''Neil'. The copy is needed because
// replace() edits the string in place.
QString Quoted(const QString &sValue) { return u'\'' + QString(sValue).replace(u'\'', QStringLiteral("''")) + u'\''; }

// Expects an empty database, since a CREATE TABLE for an existing table fails and aborts the run.
// The caller's extra statements come last so they can use all the tables made here.
void FillDatabase(QSqlDatabase &db, const TFixtureOptions &options)
{
    Exec(db, QStringLiteral("CREATE TABLE Exchange (ID INTEGER PRIMARY KEY, Comment TEXT, Data TEXT)"));
    Exec(db, QStringLiteral("INSERT INTO Exchange VALUES (101, 'Order #100200', '<Order/>'), (102, 'Order #100201', '<Order/>')"));
    Exec(db, options.MarketPlaceColumn
                 ? QStringLiteral("CREATE TABLE Trevalise_WebOrder (WebOrderID INTEGER, WebOrderFullName TEXT, MarketPlaceOrderNumber TEXT)")
                 : QStringLiteral("CREATE TABLE Trevalise_WebOrder (WebOrderID INTEGER, WebOrderFullName TEXT)"));
    // These inserts name no columns, so the number of values has to follow the same
    // MarketPlaceColumn choice as the CREATE above.
    Exec(db, options.MarketPlaceColumn
                 ? QStringLiteral("INSERT INTO Trevalise_WebOrder VALUES (101, 'Jane Customer', 'MP-998877'), (102, 'Joe Buyer', 'AB')")
                 : QStringLiteral("INSERT INTO Trevalise_WebOrder VALUES (101, 'Jane Customer'), (102, 'Joe Buyer')"));
    Exec(db, QStringLiteral("CREATE TABLE Trevalise_WebOrderDetail (ID INTEGER PRIMARY KEY, WebOrderID INTEGER, ItemID INTEGER, "
                            "Description TEXT, Quantity REAL)"));
    // ID is left out, so SQLite numbers the rows itself. Item 999 has no row in Item, which gives
    // order 101 a line with no matching item.
    Exec(db, QStringLiteral("INSERT INTO Trevalise_WebOrderDetail (WebOrderID, ItemID, Description, Quantity) VALUES "
                            "(101, 1, 'Blue widget', 3.0), (101, 2, 'Gadget cable', 1.5), (101, 999, 'Mystery part', 2), "
                            "(102, 1, 'Blue widget', 1)"));
    if (options.LongOrderLines > 0) {
        Exec(db, QStringLiteral("INSERT INTO Exchange VALUES (103, 'Order #100202', '<Order/>')"));
        Exec(db, options.MarketPlaceColumn ? QStringLiteral("INSERT INTO Trevalise_WebOrder VALUES (103, 'Long Order Ltd', 'MP-103103')")
                                           : QStringLiteral("INSERT INTO Trevalise_WebOrder VALUES (103, 'Long Order Ltd')"));
        for (int i = 1; i <= options.LongOrderLines; ++i)
            Exec(db, QStringLiteral("INSERT INTO Trevalise_WebOrderDetail (WebOrderID, ItemID, Description, Quantity) "
                                    "VALUES (103, 2, 'Long order line %1', %1)").arg(i));
    }
    Exec(db, QStringLiteral("CREATE TABLE Item (ID INTEGER PRIMARY KEY, ItemLookupCode TEXT, Description TEXT)"));
    // The descriptions differ from those on the order lines ('Widget (item table)' against 'Blue
    // widget'), so printed text reveals which table it came from.
    Exec(db, QStringLiteral("INSERT INTO Item VALUES (1, 'WIDGET-01', 'Widget (item table)'), (2, 'GADGET-02', 'Gadget')"));
    Exec(db, QStringLiteral("CREATE TABLE marlowen_pamtable (ItemID INTEGER, BinLocation TEXT)"));
    // Only item 1 gets a bin location; item 2 covers the case without one.
    Exec(db, QStringLiteral("INSERT INTO marlowen_pamtable VALUES (1, 'A-01')"));
    Exec(db, QStringLiteral("CREATE TABLE Configuration (StoreName TEXT, StoreAddress1 TEXT, StoreAddress2 TEXT, StoreCity TEXT, "
                            "StoreState TEXT, StoreZip TEXT, StoreCountry TEXT, StorePhone TEXT)"));
    Exec(db, QStringLiteral("INSERT INTO Configuration VALUES ('Leeds Store', '1 High St', '', 'Leeds', 'WY', 'LS1 1AA', 'UK', '555 0100')"));
    Exec(db, QStringLiteral("CREATE TABLE Store (ID INTEGER PRIMARY KEY, Name TEXT, Address1 TEXT, Address2 TEXT, City TEXT, "
                            "State TEXT, Zip TEXT, Phone TEXT, Country TEXT)"));
    // The name and address differ from the Configuration row, and Address2 is filled here but
    // empty there, so output shows which table was read.
    Exec(db, QStringLiteral("INSERT INTO Store VALUES (1, 'York Store', '2 Low St', 'Unit 5', 'York', 'NY', 'YO1 7HH', '555 0199', 'UK')"));
    if (options.SettingsTable)
        Exec(db, QStringLiteral("CREATE TABLE trevalise_vynsettings ([key] TEXT, [value] TEXT)"));
    // Settings must stay empty when SettingsTable is false, or the first insert aborts for lack of
    // a table. The two-argument arg() substitutes in one pass, so a value containing %2 is kept as
    // it is.
    for (const auto &setting : options.Settings)
        Exec(db, QStringLiteral("INSERT INTO trevalise_vynsettings VALUES (%1, %2)").arg(Quoted(setting.first), Quoted(setting.second)));
    if (options.Flavour == TFlavour::WEJRMH)
        Exec(db, QStringLiteral("CREATE TABLE AR_ReasonCode (ID INTEGER PRIMARY KEY, Code TEXT)"));
    // WEJRMH gets both AR_ReasonCode and FileStorage, POSV3 only FileStorage, and RMSSO neither.
    if (options.Flavour != TFlavour::RMSSO)
        Exec(db, QStringLiteral("CREATE TABLE FileStorage (ID INTEGER PRIMARY KEY, Name TEXT)"));
    for (const QString &sStatement : options.ExtraStatements)
        Exec(db, sStatement);
}

} // namespace

TPicklistFixture::TPicklistFixture()
{
    Environment(); // creates the home, registry and runtime folders
}

// QTemporaryDir returns an empty string for an absolute path, so callers pass relative ones.
QString TPicklistFixture::Path(const QString &sRelative) const { return fDir.filePath(sRelative); }

QString TPicklistFixture::CreateDatabase(const TFixtureOptions &options)
{
    const QString sPath = Path(QStringLiteral("rms.db"));
    // Removing the earlier file lets a test call this again with other options and start from an
    // empty database.
    QFile::remove(sPath);
    const QString sName = QUuid::createUuid().toString();
    {
        // The handle lives in its own block because removeDatabase() needs every QSqlDatabase copy
        // of the connection gone first. The random name keeps it apart from other connections in
        // the process.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), sName);
        db.setDatabaseName(sPath);
        if (!db.open())
            qFatal("cannot create the fixture database");
        FillDatabase(db, options);
        db.close();
    }
    QSqlDatabase::removeDatabase(sName);
    return QStringLiteral("Provider=SQLite;Data Source=") + sPath;
}

void TPicklistFixture::WriteUserHive(const QString &sConnectionString) const
{
    QString sBody = QStringLiteral("[HKEY_CURRENT_USER\\Software\\Trevalise Limited\\Qel Sync]\r\n");
    // An empty connection string still writes the key, but without a "Database" value.
    if (!sConnectionString.isEmpty())
        sBody += QStringLiteral("\"Database\"=") + HiveString(sConnectionString) + QStringLiteral("\r\n");
    WriteHive(QStringLiteral("registry/user.reg"), sBody);
}

void TPicklistFixture::WriteMachineHive(int iDebugLevel) const
{
    QDir().mkpath(RmsFolder());
    QDir().mkpath(Pos4Folder());
    QString sBody = QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\AppDirs]\r\n");
    sBody += QStringLiteral("\"VYNInstallDir\"=") + HiveString(RmsFolder() + u'/') + QStringLiteral("\r\n");
    sBody += QStringLiteral("\"VYN4POSInstallDir\"=") + HiveString(Pos4Folder() + u'/') + QStringLiteral("\r\n");
    // A dword in a .reg file is eight hex digits, so level 10 is written as 0000000a. Level 0
    // leaves out the whole Debug key.
    if (iDebugLevel > 0)
        sBody += QStringLiteral("\r\n[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Debug]\r\n\"CSF10\"=dword:")
               + QString::number(iDebugLevel, 16).rightJustified(8, u'0') + QStringLiteral("\r\n");
    WriteHive(QStringLiteral("registry/machine.reg"), sBody);
}

// The path is used as given, not resolved against the fixture folder. The marker goes into the XML
// unescaped, so it has to be plain text without < or &.
void TPicklistFixture::WriteMarkerTemplate(const QString &sFile, const QString &sMarker) const
{
    const QByteArray text = R"(<reportProject version="1">
  <dataView name="viewOrder" connection="RvOrderVars"/>
  <dataView name="viewItems" connection="RvItems"/>
  <report name="Report1">
    <pageHeader height="20">
      <text x="0" y="0" width="150" height="8">)" + sMarker.toUtf8() + R"(</text>
      <text x="0" y="8" width="150" height="8" nativeOnly="blank">{viewOrder.StoreName}</text>
    </pageHeader>
    <detail dataView="viewItems" height="8">
      <text x="0" y="0" width="50" height="6">{viewItems.ItemLookupCode}</text>
    </detail>
  </report>
</reportProject>
)";
    WriteFile(sFile, text);
}

QProcessEnvironment TPicklistFixture::Environment() const
{
    QProcessEnvironment environment = RedirectedEnvironment(fDir.path());
    // The offscreen platform lets the child run on a machine without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

void TPicklistFixture::ApplyToThisProcess() const
{
    RedirectUserFolders(fDir.path());
}

void TPicklistFixture::WriteHive(const QString &sRelative, const QString &sBody) const
{
    QDir().mkpath(QFileInfo(Path(sRelative)).absolutePath());
    if (!WriteHiveFile(Path(sRelative), sBody))
        qFatal("cannot write %s", qPrintable(sRelative));
}

QString PdfToText(const QString &sPdf, int iPage)
{
    QStringList arguments{QStringLiteral("-layout")};
    // Page 3 becomes -f 3 -l 3; with 0 the range is left out and all pages are converted.
    if (iPage > 0)
        arguments << QStringLiteral("-f") << QString::number(iPage) << QStringLiteral("-l") << QString::number(iPage);
    QProcess process;
    // The final "-" makes pdftotext write to standard output instead of a file beside the PDF.
    process.start(QStringLiteral("pdftotext"), arguments << sPdf << QStringLiteral("-"));
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TPdfPages PdfWords(const QString &sPdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), sPdf, QStringLiteral("-")});
    process.waitForFinished(30000);
    TPdfPages pages;
    QXmlStreamReader reader(process.readAllStandardOutput());
    // atEnd() also turns true on an XML error, so broken output ends the loop and keeps the pages
    // read so far; no output gives an empty list.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        auto number = [&attributes](const char *pszName) { return attributes.value(QLatin1String(pszName)).toDouble(); };
        if (reader.name() == u"page") {
            // Pages are added in document order, and later words belong to the last one added.
            pages.append(TPdfPage{QSizeF(number("width"), number("height")), {}});
        } else if (reader.name() == u"word" && !pages.isEmpty()) {
            // The box is built from two corners, so xMin 10 and xMax 40 give a width of 30. It is
            // computed before readElementText() moves the reader to the closing tag.
            const QRectF box(QPointF(number("xMin"), number("yMin")), QPointF(number("xMax"), number("yMax")));
            pages.last().Words.append({reader.readElementText(), box});
        }
    }
    return pages;
}

namespace {

QString PdfInfoValue(const QString &sPdf, const QString &sKey)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {sPdf});
    process.waitForFinished(30000);
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    // Matching the key together with its colon keeps "Pages" from matching a longer label. A
    // missing line and an empty value both return an empty string.
    for (const QString &sLine : lines)
        if (sLine.startsWith(sKey + u':'))
            return sLine.mid(sKey.size() + 1).trimmed();
    return {};
}

} // namespace

int PdfPageCount(const QString &sPdf)
{
    bool bOk = false;
    // An empty value does not convert, which is how an unreadable PDF becomes -1.
    const int iPages = PdfInfoValue(sPdf, QStringLiteral("Pages")).toInt(&bOk);
    return bOk ? iPages : -1;
}

QString PdfTitle(const QString &sPdf) { return PdfInfoValue(sPdf, QStringLiteral("Title")); }

// sPdf has to match the path given in the arguments, because it is only used here to delete and
// read the file, not passed on to Slipwise.
TSlipwiseRun RunSlipwise(const TPicklistFixture &fixture, const QStringList &arguments, const QString &sPdf)
{
    // A PDF left from an earlier run would otherwise be read as this run's output.
    if (!sPdf.isEmpty())
        QFile::remove(sPdf);
    QProcess process;
    process.setProcessEnvironment(fixture.Environment());
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Slipwise"), arguments);
    TSlipwiseRun run;
    // This is also false when the program could not be started. Either way ExitCode keeps its
    // default of -1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed child to end before its QProcess is destroyed.
        process.waitForFinished();
        run.StdErr = QStringLiteral("Slipwise did not finish within a minute");
        return run;
    }
    // A crash has no meaningful exit code, so it is reported as -1.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.StdErr = QString::fromLocal8Bit(process.readAllStandardError());
    if (!sPdf.isEmpty() && QFile::exists(sPdf))
        run.PdfText = PdfToText(sPdf);
    return run;
}

// Renders the Output Options dialog and the preview of two packing lists printed in one job, and
// the first page of a packing list and the pick list of the two orders (from the PDF Slipwise
// writes, through pdftoppm), from a small SQLite RMS database made here, to PNG files.
//   slipwise_screenshots FOLDER

#include "picklist/form_a4picklist.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Runs one statement per string and returns true only if the database opened and each statement
// succeeded: after the first failure bOk stays false and && skips the rest. The connection has its
// own name, so the program's default connection is left alone.
bool CreateDatabase(const QString &sPath)
{
    bool bOk = true;
    {
        // The inner block ends the lives of db and query before removeDatabase runs. Qt wants no
        // handle or query left on a connection that is being removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("shots"));
        db.setDatabaseName(sPath);
        bOk = db.open();
        QSqlQuery query(db);
        // The rows cover the uneven cases: item 4 has a code but no bin, item 999 has neither,
        // order 1002 has an empty marketplace number, and quantities such as 1.5 and 2.25 are not
        // whole.
        for (const char *pszSql :
             {"CREATE TABLE Exchange (ID INTEGER PRIMARY KEY, Comment TEXT, Data TEXT)",
              "INSERT INTO Exchange VALUES (1001, 'WEBSTORE2026121401001-Order #1001', '<Order/>'), "
              "(1002, 'WEBSTORE2026121401002-Order #1002', '<Order/>')",
              "CREATE TABLE Trevalise_WebOrder (WebOrderID INTEGER, WebOrderFullName TEXT, MarketPlaceOrderNumber TEXT)",
              "INSERT INTO Trevalise_WebOrder VALUES (1001, 'Jane Customer', 'MP-998877'), (1002, 'Joe Buyer', '')",
              "CREATE TABLE Trevalise_WebOrderDetail (ID INTEGER PRIMARY KEY, WebOrderID INTEGER, ItemID INTEGER, Description TEXT, Quantity REAL)",
              "INSERT INTO Trevalise_WebOrderDetail (WebOrderID, ItemID, Description, Quantity) VALUES "
              "(1001, 1, 'Blue widget, boxed', 3), (1001, 2, 'Gadget cable 2 m', 1.5), (1001, 3, 'Brass hinge pair', 4), "
              "(1001, 999, 'Gift wrapping', 1), (1001, 4, 'Oak shelf 80 cm', 1), (1002, 1, 'Blue widget, boxed', 1), "
              "(1002, 2, 'Gadget cable 2 m', 2.25), (1002, 999, 'Gift wrapping', 1)",
              "CREATE TABLE Item (ID INTEGER PRIMARY KEY, ItemLookupCode TEXT, Description TEXT)",
              "INSERT INTO Item VALUES (1, 'WIDGET-01', 'Widget'), (2, 'GADGET-02', 'Gadget'), (3, 'HINGE-07', 'Hinge'), "
              "(4, 'SHELF-80', 'Shelf')",
              "CREATE TABLE marlowen_pamtable (ItemID INTEGER, BinLocation TEXT)",
              "INSERT INTO marlowen_pamtable VALUES (1, 'A12'), (2, 'A2'), (3, 'B4')",
              "CREATE TABLE Configuration (StoreName TEXT, StoreAddress1 TEXT, StoreAddress2 TEXT, StoreCity TEXT, StoreState TEXT, "
              "StoreZip TEXT, StoreCountry TEXT, StorePhone TEXT)",
              "INSERT INTO Configuration VALUES ('Leeds Store', '1 High St', '', 'Leeds', 'WY', 'LS1 1AA', 'UK', '555 0100')",
              "CREATE TABLE trevalise_vynsettings ([key] TEXT, [value] TEXT)"})
            bOk = bOk && query.exec(QString::fromLatin1(pszSql));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("shots"));
    return bOk;
}

// True only when QFile took the whole text. An existing file is emptied first, and the destructor
// flushes and closes it.
bool WriteFile(const QString &sPath, const QByteArray &text)
{
    QFile file(sPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

// One page of a PDF as a PNG of about a thousand pixels across.
bool SavePage(const QString &sPdf, int iPage, const QDir &folder, const char *pszName)
{
    const QString sPath = folder.filePath(QString::fromLatin1(pszName));
    QProcess render;
    // The same number for -f and -l picks a single page, and -singlefile keeps pdftoppm from
    // adding a page number to the name. The tool appends ".png" itself, so the last four
    // characters are cut: "pick-list.png" is passed as "pick-list".
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("86"),
                                              QStringLiteral("-f"), QString::number(iPage), QStringLiteral("-l"),
                                              QString::number(iPage), QStringLiteral("-singlefile"), sPdf,
                                              sPath.chopped(4)});
    // waitForFinished is also false when pdftoppm could not be started, so a machine without the
    // tool ends here too, not just a run longer than 60 seconds.
    if (!render.waitForFinished(60000) || render.exitCode() != 0) {
        std::fprintf(stderr, "cannot render page %d of %s\n", iPage, qPrintable(sPdf));
        return false;
    }
    std::printf("%s\n", qPrintable(sPath));
    return true;
}

bool Save(QWidget *widget, const QDir &folder, const char *pszName)
{
    // Lets pending layout and paint events run first, so the grab shows the window as it now
    // stands, for example after a resize.
    QApplication::processEvents();
    const QString sPath = folder.filePath(QString::fromLatin1(pszName));
    if (!widget->grab().save(sPath)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(sPath));
        return false;
    }
    std::printf("%s\n", qPrintable(sPath));
    return true;
}

} // namespace

// Works in two passes over the same two orders: the first shows the dialogs, which a timer
// photographs and answers, the second writes a PDF whose pages are rendered. The exit status is 0
// when every picture was made, 1 on a failure and 2 without a folder argument.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Tested after QApplication is built, because that takes Qt's own options out of argc and
    // argv.
    if (argc < 2) {
        std::fprintf(stderr, "usage: slipwise_screenshots FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir dir;
    const QString sTemplates = dir.filePath(QStringLiteral("templates"));
    QDir().mkpath(dir.filePath(QStringLiteral("registry")));
    QDir().mkpath(sTemplates);
    const QString sDatabase = dir.filePath(QStringLiteral("rms.db"));
    if (!CreateDatabase(sDatabase) || !QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), sTemplates + QStringLiteral("/a4-picklist.rav")))
        return 1;
    // user.reg carries the connection string that points at the database made above; machine.reg,
    // written next, names the folder the template was copied to.
    WriteFile(dir.filePath(QStringLiteral("registry/user.reg")),
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Trevalise Limited\\Qel Sync]\r\n"
              "\"Database\"=\"Provider=SQLite;Data Source=" + sDatabase.toUtf8() + "\"\r\n");
    WriteFile(dir.filePath(QStringLiteral("registry/machine.reg")),
              "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\AppDirs]\r\n"
              "\"VYNInstallDir\"=\"" + sTemplates.toUtf8() + "/\"\r\n");
    // Set before either form exists: the registry code reads this variable each time it locates a
    // hive, and without it would turn to the hives of the real user and machine.
    qputenv("TREVALISE_REGISTRY_DIR", dir.filePath(QStringLiteral("registry")).toUtf8());

    bool bOk = true;
    int iShots = 0;
    QTimer poll;
    // Called from the event loop a modal dialog runs while printA4Picklists waits. iShots holds
    // the expected order: the setup dialog at 0, the preview at 1, and nothing more at 2.
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (modal->objectName() == u"RvSetupDialog" && iShots == 0) {
            // Counted before Save, whose processEvents can fire this timer again while the same
            // dialog is still up. With iShots already 1 the nested call does not photograph or
            // click it a second time.
            ++iShots;
            // Save stands before && so that the picture is taken even when an earlier one failed.
            bOk = Save(modal, folder, "output-options.png") && bOk;
            modal->findChild<QPushButton *>(QStringLiteral("btnOK"))->click();
        } else if (modal->objectName() == u"RvPreviewDialog" && iShots == 1) {
            ++iShots;
            modal->resize(1100, 720);
            bOk = Save(modal, folder, "preview.png") && bOk;
            modal->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        }
    });
    // Must be running before the print call, which does not return while a dialog waits for its
    // button.
    poll.start(50);
    // The pictures show the same date, in the same format, on every run: a run that changes nothing
    // in the windows leaves the images as they are.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const auto clock = [] { return QDateTime(QDate(2026, 12, 14), QTime(9, 30)); };
    TfrmA4PickList form;
    form.SetClock(clock);
    form.RvSystem1->OutputFileName = QStringLiteral("/home/clerk/Documents/packing-list-1001-to-1002.pdf");
    form.printA4Picklists({QStringLiteral("1001"), QStringLiteral("1002")});

    // The pages themselves: the pick list of both orders, then the first packing list.
    const QString sPdf = dir.filePath(QStringLiteral("lists.pdf"));
    TfrmA4PickList batch;
    batch.SetClock(clock);
    batch.SetPdfOutput(sPdf);
    batch.SetPickListFirst(true);
    batch.printA4Picklists({QStringLiteral("1001"), QStringLiteral("1002")});
    bOk = batch.FailureMessages().isEmpty() && bOk;
    // The page 2 picture is skipped if page 1 cannot be rendered, while an earlier failure in bOk
    // stops neither.
    bOk = SavePage(sPdf, 1, folder, "pick-list.png") && SavePage(sPdf, 2, folder, "packing-list.png") && bOk;
    // Requiring two shots makes the run fail when one of the dialogs never appeared, even though
    // no save went wrong.
    return bOk && iShots == 2 ? 0 : 1;
}

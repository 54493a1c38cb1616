#include "picklistfixture.h"
#include "tests/support/private_cups.h"
#include "tests/support/webstore_process.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// Every Slipwise and poshost command line the README shows, run as shown against the demo database
// (and, for poshost, the local web store with a throw-away CA), so that the README and the programs
// cannot drift apart. The programs see only a print service of the test's own, whose default
// queue takes what the README sends to "the default print queue".
class TestReadme : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commandLinesWork_data();
    void commandLinesWork();
    void poshostLinesWork();

private:
    QProcessEnvironment ProgramEnvironment() const;
    void CheckPrintedJob(const QStringList &arguments);

    std::unique_ptr<TPicklistFixture> fFixture;
    TPrivateCups fCups;
    QString fCupsProblem; // why the test has no print service of its own; empty when it has
};

namespace {

const QString kDefaultQueue = QStringLiteral("ReadmeDefault");

// One line of a README shell block: the command and its comment (after a " #" outside quotes).
struct TReadmeLine {
    QString Command;
    QString Comment;
};

TReadmeLine SplitComment(const QString &sLine)
{
    QChar cQuote;
    for (qsizetype i = 0; i < sLine.size(); ++i) {
        const QChar c = sLine.at(i);
        if (!cQuote.isNull()) {
            if (c == cQuote)
                cQuote = QChar();
        } else if (c == u'"' || c == u'\'') {
            cQuote = c;
        } else if (c == u'#' && i > 0 && sLine.at(i - 1).isSpace()) {
            return {sLine.left(i).trimmed(), sLine.mid(i + 1).trimmed()};
        }
    }
    return {sLine.trimmed(), {}};
}

// One shell block of the README, its non-empty lines, and the heading of the section it stands in.
struct TReadmeBlock {
    QString Section;
    QList<TReadmeLine> Lines;
};

QList<TReadmeBlock> ReadmeBlocks()
{
    QFile readme(QStringLiteral(TREVALISE_README));
    if (!readme.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QList<TReadmeBlock> blocks;
    QString sSection;
    bool bInBlock = false;
    for (const QString &sLine : QString::fromUtf8(readme.readAll()).split(u'\n')) {
        if (sLine.trimmed().startsWith(QStringLiteral("```"))) {
            bInBlock = !bInBlock;
            if (bInBlock)
                blocks.append({sSection, {}});
            continue;
        }
        if (!bInBlock && sLine.startsWith(QStringLiteral("## ")))
            sSection = sLine.mid(3).trimmed();
        const TReadmeLine line = SplitComment(sLine);
        if (bInBlock && !line.Command.isEmpty())
            blocks.last().Lines.append(line);
    }
    return blocks;
}

bool StartsProgram(const TReadmeLine &line, const QString &sProgram)
{
    return line.Command.startsWith(QStringLiteral("build/bin/") + sProgram + u' ');
}

// The command lines of the README's shell blocks that start one of the programs, without comments.
QStringList ReadmeCommandLines(const QString &sProgram)
{
    QStringList lines;
    for (const TReadmeBlock &block : ReadmeBlocks())
        for (const TReadmeLine &line : block.Lines)
            if (StartsProgram(line, sProgram))
                lines << line.Command;
    return lines;
}

// The block of the poshost section, whole: its settings lines, the web store it starts, the poshost runs.
QList<TReadmeLine> PoshostBlock()
{
    for (const TReadmeBlock &block : ReadmeBlocks())
        if (block.Section.contains(QStringLiteral("(poshost)")))
            return block.Lines;
    return {};
}

// What a comment quotes ("Lookup: -2"): the part of the output the line promises.
QString QuotedOutput(const QString &sComment)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("\"([^\"]+)\"")).match(sComment);
    return match.hasMatch() ? match.captured(1) : QString();
}

// demo-out/ as scripts/demo.sh leaves it: the CA, the settings naming the web store's port and
// trusting the CA, and the demo database whose orders point at that store.
bool MakeDemoFolder(const QString &sTop, quint16 iPort, TTestCertificates &certificates, QString &sError)
{
    const QDir top(sTop);
    const QString sOut = top.filePath(QStringLiteral("demo-out"));
    for (const char *pszFolder : {"ca", "registry", "xdg", "data"})
        if (!QDir().mkpath(sOut + u'/' + QString::fromLatin1(pszFolder))) {
            sError = QStringLiteral("cannot make the demo folder");
            return false;
        }
    if (!certificates.Make(sError))
        return false;
    for (const char *pszFile : {"ca.pem", "server.pem", "server.key"})
        if (!QFile::copy(certificates.File(QString::fromLatin1(pszFile)), sOut + QStringLiteral("/ca/") + QString::fromLatin1(pszFile))) {
            sError = QStringLiteral("cannot copy the test CA");
            return false;
        }
    QFile machine(sOut + QStringLiteral("/registry/machine.reg"));
    if (!machine.open(QIODevice::WriteOnly | QIODevice::Text)) {
        sError = machine.errorString();
        return false;
    }
    machine.write(QStringLiteral("Windows Registry Editor Version 5.00\n\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]\n"
                                 "\"StoreDomain\"=\"example.test\"\n\"DigestSalt\"=\"DemoSalt-2026\"\n"
                                 "\"SecureBaseURL\"=\"https://127.0.0.1:%1/\"\n\"InternalDomainSuffix\"=\".internal.example\"\n"
                                 "\"SegmentIV\"=\"DemoSegmentIV-16\"\n\"WebAddress\"=\"www.trevalise.example\"\n"
                                 "\"ExtraCACertificates\"=\"%2/ca/ca.pem\"\n")
                      .arg(iPort)
                      .arg(sOut)
                      .toUtf8());
    machine.close();
    QProcess rmsdemo;
    rmsdemo.start(QStringLiteral(RMSDEMO_EXE),
                  {QStringLiteral("--out"), sOut + QStringLiteral("/rms.db"), QStringLiteral("--iv"), QStringLiteral("DemoSegmentIV-16"),
                   QStringLiteral("--domain"), QStringLiteral("demo.example.test"), QStringLiteral("--store-url"),
                   QStringLiteral("https://127.0.0.1:%1/demo.example.test/store/go/payment-settle/").arg(iPort)});
    if (!rmsdemo.waitForFinished(60000) || rmsdemo.exitCode() != 0) {
        sError = QStringLiteral("rmsdemo failed: ") + QString::fromLocal8Bit(rmsdemo.readAllStandardError());
        return false;
    }
    // build/ as the README names it: the programs and the library beside them.
    if (!QFile::link(QCoreApplication::applicationDirPath() + QStringLiteral("/.."), top.filePath(QStringLiteral("build")))) {
        sError = QStringLiteral("cannot link build/");
        return false;
    }
    return true;
}

QStringList OrdersOf(const QStringList &arguments)
{
    return arguments.filter(QRegularExpression(QStringLiteral("^\\d+$")));
}

} // namespace

void TestReadme::initTestCase()
{
    fFixture = std::make_unique<TPicklistFixture>();
    QVERIFY(fFixture->IsValid());
    QVERIFY(QDir().mkpath(fFixture->Path(QStringLiteral("work/demo-out")))); // the lines run where the demo left its folder
    const QString sDatabase = fFixture->Path(QStringLiteral("demo.db"));
    QProcess rmsdemo;
    rmsdemo.start(QStringLiteral(RMSDEMO_EXE), {QStringLiteral("--out"), sDatabase, QStringLiteral("--iv"), QStringLiteral("0123456789abcdef")});
    QVERIFY(rmsdemo.waitForFinished(60000) && rmsdemo.exitCode() == 0);
    fFixture->WriteUserHive(QStringLiteral("Provider=SQLite;Data Source=") + sDatabase);
    fFixture->WriteMachineHive();
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav")));
    fCupsProblem = TPrivateCups::Missing();
    if (fCupsProblem.isEmpty() && fCups.Start(fCupsProblem)) {
        QCOMPARE(fCups.AddFileQueue(kDefaultQueue), QString());
        QCOMPARE(fCups.SetDefault(kDefaultQueue), QString());
    }
}

// The fixture's environment with the test's own print service, or, where none can run, a socket
// that leads nowhere: never the machine's.
QProcessEnvironment TestReadme::ProgramEnvironment() const
{
    QProcessEnvironment environment = fFixture->Environment();
    environment.insert(QStringLiteral("CUPS_SERVER"), fCupsProblem.isEmpty() ? fCups.Socket() : fFixture->Path(QStringLiteral("no-cups.sock")));
    return environment;
}

// The one job of a -printer= line on the default queue: its title names the orders, every order
// is in it and the copies asked for were made (by the print service or by painting the pages again).
void TestReadme::CheckPrintedJob(const QStringList &arguments)
{
    QVERIFY(fCups.WaitIdle());
    QCOMPARE(fCups.Jobs(), QStringList{kDefaultQueue + QStringLiteral("-1")});
    QFile journal(fCups.JournalFile(kDefaultQueue));
    QVERIFY(journal.open(QIODevice::ReadOnly));
    const QString sJob = QString::fromUtf8(journal.readAll()).trimmed(); // "<id> <copies> <title>"
    const QStringList orders = OrdersOf(arguments);
    QCOMPARE(sJob.section(u' ', 2), QStringLiteral("Packing List ") + orders.join(QStringLiteral(", ")));
    const QString sText = PdfToText(fCups.OutputFile(kDefaultQueue));
    for (const QString &sOrder : orders)
        QVERIFY2(sText.contains(QStringLiteral("Order #") + sOrder), qPrintable(sOrder));
    const QRegularExpressionMatch copies = QRegularExpression(QStringLiteral("-copies=(\\d+)")).match(arguments.join(u' '));
    const int iCopies = copies.hasMatch() ? copies.captured(1).toInt() : 1;
    QCOMPARE(sJob.section(u' ', 1, 1).toInt() * int(sText.count(QRegularExpression(QStringLiteral("Page 1 of \\d+")))),
             iCopies * int(orders.size()));
}

void TestReadme::commandLinesWork_data()
{
    QTest::addColumn<QStringList>("arguments");
    const QStringList lines = ReadmeCommandLines(QStringLiteral("Slipwise"));
    QVERIFY2(lines.size() >= 3, "the README shows no Slipwise command lines");
    for (const QString &sLine : lines)
        QTest::newRow(qPrintable(sLine)) << QProcess::splitCommand(sLine).mid(1);
}

void TestReadme::commandLinesWork()
{
    QFETCH(QStringList, arguments);
    const QStringList pdf = arguments.filter(QRegularExpression(QStringLiteral("^-pdf=")));
    const bool bInteractive = pdf.isEmpty() && arguments.filter(QRegularExpression(QStringLiteral("^-printer="))).isEmpty();
    QProcessEnvironment environment = ProgramEnvironment();
    if (bInteractive) // the debug messages tell how far the run came before it waits for the user
        environment.insert(QStringLiteral("TREVALISE_DEBUG_OUTPUT"), QStringLiteral("stderr"));
    QProcess slipwise;
    slipwise.setProcessEnvironment(environment);
    slipwise.setWorkingDirectory(fFixture->Path(QStringLiteral("work")));
    slipwise.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Slipwise"), arguments);
    QVERIFY(slipwise.waitForStarted(10000));
    if (!pdf.isEmpty()) {
        // Batch to a PDF: every order named is in it, one run, no message.
        QVERIFY(slipwise.waitForFinished(60000));
        const QString sErrors = QString::fromLocal8Bit(slipwise.readAllStandardError());
        QVERIFY2(slipwise.exitCode() == 0 && !sErrors.contains(QStringLiteral("Slipwise:")), qPrintable(sErrors));
        const QString sFile = QDir(fFixture->Path(QStringLiteral("work"))).filePath(pdf.constFirst().mid(5));
        const QString sText = PdfToText(sFile);
        for (const QString &sOrder : OrdersOf(arguments))
            QVERIFY2(sText.contains(QStringLiteral("Order #") + sOrder), qPrintable(sOrder));
        QCOMPARE(int(sText.count(QRegularExpression(QStringLiteral("Page 1 of \\d+")))), int(OrdersOf(arguments).size()));
        return;
    }
    if (!arguments.filter(QRegularExpression(QStringLiteral("^-printer="))).isEmpty()) {
        // Straight to the test's own print queue: one job with every order and the copies. Without
        // a print service the run says that there is no printer (1) instead of refusing the
        // command line (2).
        QVERIFY(slipwise.waitForFinished(60000));
        const QString sErrors = QString::fromLocal8Bit(slipwise.readAllStandardError());
        if (!fCupsProblem.isEmpty()) {
            QVERIFY2(slipwise.exitCode() == 1 && sErrors.contains(QStringLiteral("printer"), Qt::CaseInsensitive),
                     qPrintable(QStringLiteral("%1: %2").arg(slipwise.exitCode()).arg(sErrors)));
            QSKIP(qPrintable(QStringLiteral("no print service of the test's own: ") + fCupsProblem));
        }
        QVERIFY2(slipwise.exitCode() == 0 && sErrors.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(slipwise.exitCode()).arg(sErrors)));
        CheckPrintedJob(arguments);
        return;
    }
    // Interactive: every order was found, the template opened and the report runs; its first window,
    // Output Options, waits for the user, so the program must still be running.
    const bool bEnded = slipwise.waitForFinished(3000);
    const QString sMessages = QString::fromLocal8Bit(slipwise.readAllStandardError());
    QVERIFY2(!bEnded, qPrintable(QStringLiteral("ended with %1: %2").arg(slipwise.exitCode()).arg(sMessages)));
    slipwise.kill();
    slipwise.waitForFinished(10000);
    const QStringList messages = sMessages.split(u'\n');
    const qsizetype iExecuting = messages.indexOf(QRegularExpression(QStringLiteral("^Executing Report1 of .*a4-picklist\\.rav$")));
    QVERIFY2(iExecuting >= 0, qPrintable(sMessages));
    for (const QString &sOrder : OrdersOf(arguments))
        QVERIFY2(!sMessages.contains(QStringLiteral("Order %1: there is no web order").arg(sOrder)), qPrintable(sMessages));
    // Nothing the program says after the report started: no message box, no output chosen.
    QVERIFY2(messages.mid(iExecuting + 1).filter(QRegularExpression(QStringLiteral("^(?!This plugin does not support)\\S"))).isEmpty(),
             qPrintable(sMessages));
}

// The poshost block runs line by line as a shell runs it: the settings lines hold for every later
// line, the web store it starts in the background serves the lookups, and every poshost line ends
// with exit status 0 and prints what its comment quotes.
void TestReadme::poshostLinesWork()
{
    const QList<TReadmeLine> block = PoshostBlock();
    QVERIFY2(!block.isEmpty(), "the README shows no poshost command lines");
    const QString sTop = fFixture->Path(QStringLiteral("readme-top"));
    QVERIFY(QDir().mkpath(sTop));
    TTestCertificates certificates;
    QString sError;
    QVERIFY2(MakeDemoFolder(sTop, UnusedLoopbackPort(), certificates, sError), qPrintable(sError));

    QProcessEnvironment environment = ProgramEnvironment();
    environment.insert(QStringLiteral("TREVALISE_PROMPT_ANSWER"), QStringLiteral("cancel")); // nobody clicks here
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QStringList settings; // lines that set the shell's variables, run again before each command
    QProcess webstore;
    int iPoshostLines = 0;
    for (const TReadmeLine &line : block) {
        const QString sScript = settings.join(u'\n') + u'\n';
        if (line.Command.endsWith(u'&')) {
            QVERIFY2(line.Command.startsWith(QStringLiteral("build/bin/webstore ")), qPrintable(line.Command));
            webstore.setProcessEnvironment(environment);
            webstore.setWorkingDirectory(sTop);
            webstore.start(QStringLiteral("bash"), {QStringLiteral("-c"), sScript + QStringLiteral("exec ") + line.Command.chopped(1)});
            QVERIFY(webstore.waitForStarted(10000));
            QByteArray output;
            while (!output.contains("listening on") && webstore.waitForReadyRead(10000))
                output += webstore.readAllStandardOutput();
            QVERIFY2(output.contains("listening on 127.0.0.1:"), qPrintable(line.Command + u'\n' + QString::fromLocal8Bit(webstore.readAllStandardError())));
            continue;
        }
        if (!StartsProgram(line, QStringLiteral("poshost"))) {
            settings << line.Command;
            continue;
        }
        ++iPoshostLines;
        const QString sExpected = QuotedOutput(line.Comment);
        QVERIFY2(!sExpected.isEmpty(), qPrintable(QStringLiteral("no quoted output in the comment of: ") + line.Command));
        QProcess poshost;
        poshost.setProcessEnvironment(environment);
        poshost.setWorkingDirectory(sTop);
        poshost.start(QStringLiteral("bash"), {QStringLiteral("-c"), sScript + line.Command});
        QVERIFY(poshost.waitForFinished(60000));
        const QString sOutput = QString::fromUtf8(poshost.readAllStandardOutput());
        const QString sReport = line.Command + u'\n' + sOutput + QString::fromLocal8Bit(poshost.readAllStandardError());
        QVERIFY2(poshost.exitCode() == 0, qPrintable(sReport));
        QVERIFY2(sOutput.split(u'\n').contains(sExpected), qPrintable(QStringLiteral("expected the line \"%1\" from:\n%2").arg(sExpected, sReport)));
    }
    QVERIFY2(iPoshostLines >= 2, "the README's poshost block runs poshost fewer than twice");
    QVERIFY(webstore.state() == QProcess::Running);
    webstore.terminate();
    webstore.waitForFinished(10000);
}

int RunReadmeTests(int argc, char **argv)
{
    TestReadme test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readme.moc"

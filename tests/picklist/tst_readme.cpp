#include "picklistfixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// Every Slipwise command line the README shows, run as shown against the demo database, so that
// the README and the program cannot drift apart.
class TestReadme : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commandLinesWork_data();
    void commandLinesWork();

private:
    std::unique_ptr<TPicklistFixture> fFixture;
};

namespace {

// The command lines of the README's shell blocks that start one of the programs, without comments.
QStringList ReadmeCommandLines(const QString &sProgram)
{
    QFile readme(QStringLiteral(TREVALISE_README));
    if (!readme.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    bool bInBlock = false;
    for (const QString &sLine : QString::fromUtf8(readme.readAll()).split(u'\n')) {
        if (sLine.startsWith(QStringLiteral("```"))) {
            bInBlock = !bInBlock;
            continue;
        }
        const QString sCommand = sLine.section(QStringLiteral(" #"), 0, 0).trimmed();
        if (bInBlock && sCommand.startsWith(QStringLiteral("build/bin/") + sProgram + u' '))
            lines << sCommand;
    }
    return lines;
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
    QVERIFY(QDir().mkpath(fFixture->Path(QStringLiteral("work"))));
    const QString sDatabase = fFixture->Path(QStringLiteral("demo.db"));
    QProcess rmsdemo;
    rmsdemo.start(QStringLiteral(RMSDEMO_EXE), {QStringLiteral("--out"), sDatabase, QStringLiteral("--iv"), QStringLiteral("0123456789abcdef")});
    QVERIFY(rmsdemo.waitForFinished(60000) && rmsdemo.exitCode() == 0);
    fFixture->WriteUserHive(QStringLiteral("Provider=SQLite;Data Source=") + sDatabase);
    fFixture->WriteMachineHive();
    QVERIFY(QFile::copy(QStringLiteral(SLIPWISE_TEMPLATE), fFixture->RmsFolder() + QStringLiteral("/a4-picklist.rav")));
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
    QProcess slipwise;
    slipwise.setProcessEnvironment(fFixture->Environment());
    slipwise.setWorkingDirectory(fFixture->Path(QStringLiteral("work")));
    slipwise.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Slipwise"), arguments);
    QVERIFY(slipwise.waitForStarted(10000));
    const QStringList pdf = arguments.filter(QRegularExpression(QStringLiteral("^-pdf=")));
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
        // Straight to a print queue: the command line is taken; this machine may have no queue,
        // and then says so (exit status 1) instead of refusing the command line (2).
        QVERIFY(slipwise.waitForFinished(60000));
        const QString sErrors = QString::fromLocal8Bit(slipwise.readAllStandardError());
        QVERIFY2(slipwise.exitCode() == 0 || (slipwise.exitCode() == 1 && sErrors.contains(QStringLiteral("printer"), Qt::CaseInsensitive)),
                 qPrintable(QStringLiteral("%1: %2").arg(slipwise.exitCode()).arg(sErrors)));
        return;
    }
    // Interactive: Output Options waits for the user, so the program must still be running.
    QVERIFY2(!slipwise.waitForFinished(3000),
             qPrintable(QStringLiteral("ended with %1: %2").arg(slipwise.exitCode()).arg(QString::fromLocal8Bit(slipwise.readAllStandardError()))));
    slipwise.kill();
    slipwise.waitForFinished(10000);
}

int RunReadmeTests(int argc, char **argv)
{
    TestReadme test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_readme.moc"

// The diagnostic logger: level from switch and machine hive, banner and closing lines, the line
// format, appending, folder creation, file mode and whole lines, alerts, the formatting overload and
// where the debugger output goes.
#include "platform/core/errors.h"
#include "common/unit_debugger.h"
#include "gui/debugalertbox.h"
#include "platform/core/debugout.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// A file that can't be opened gives a null string, so a missing log reads as having no messages.
// Latin-1 turns each byte into one character, which lets the tests compare message lengths
// exactly.
QString ReadAll(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Message texts of the log file, without their time stamps.
QStringList Messages(const QString &sPath)
{
    QStringList out;
    // Splitting drops the empty piece after the last CRLF, but also hides whether that CRLF was
    // there. Tests that care about a complete last line check the raw text with ReadAll.
    for (const QString &line : ReadAll(sPath).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        // The first "] " ends the stamp, so brackets inside the message survive: "[stamp]
        // [VERSIONINFO] OS: ..." becomes "[VERSIONINFO] OS: ...". A line that lacks a leading
        // stamp is kept and marked, so tests can look for the marker.
        const qsizetype close = line.indexOf(QStringLiteral("] "));
        out << (line.startsWith(u'[') && close > 0 ? line.mid(close + 2) : QStringLiteral("<no stamp> ") + line);
    }
    return out;
}

} // namespace

// Runs real loggers against a registry file in a temporary folder and reads their log files back.
// The folder lives as long as the object, so logs outlast the test that wrote them; tests
// therefore use their own file names, delete the file first or open it truncating.
class TestLogger : public QObject {
    Q_OBJECT

    QTemporaryDir fDir;
    // Filled by the sink set in initTestCase, and only by loggers of this process. Child processes
    // have no such sink.
    QStringList fDebugOutput;

    // Replaces the whole hive with a single value line. The tests call it before constructing a
    // logger, and the file is closed on return, so the value is on disk by the time a logger or
    // child process looks for it.
    void SetMachineLevel(const QByteArray &sValueLine)
    {
        QFile file(fDir.filePath("machine.reg"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Trevalise Limited\\Debug]\r\n");
        file.write(sValueLine + "\r\n");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fDir.isValid());
        // Child processes inherit this variable, so they look in the same folder for machine.reg
        // as loggers created here.
        qputenv("TREVALISE_REGISTRY_DIR", fDir.path().toUtf8());
        // The lambda holds a pointer to this object, which is why cleanupTestCase takes the sink
        // away again before the object is destroyed.
        SetDebugOutputSink([this](const QString &s) { fDebugOutput << s; });
    }
    void cleanupTestCase() { SetDebugOutputSink({}); }
    // Qt Test calls this before each data row as well as before each plain test. Without the
    // removal, a level set by one row would leak into a row that expects no hive.
    void init()
    {
        fDebugOutput.clear();
        QFile::remove(fDir.filePath("machine.reg"));
    }

    // The expected level comes back as the child's exit code, of which Linux keeps only the low 8
    // bits, so values here must stay within 0 to 255.
    void levelFromSwitchAndHive_data()
    {
        QTest::addColumn<QByteArray>("hiveValue");
        QTest::addColumn<bool>("withSwitch");
        QTest::addColumn<int>("expectedLevel");
        QTest::newRow("nothing") << QByteArray() << false << 0;
        QTest::newRow("switch only") << QByteArray() << true << 199;
        QTest::newRow("hive 0 beats the switch") << QByteArray("\"TestApp\"=dword:00000000") << true << 0;
        QTest::newRow("hive 5") << QByteArray("\"TestApp\"=dword:00000005") << false << 5;
        QTest::newRow("hive value of another app") << QByteArray("\"OtherApp\"=dword:00000005") << false << 0;
        QTest::newRow("hive string value ignored") << QByteArray("\"TestApp\"=\"5\"") << true << 199;
    }
    // The switch is read from the process's own command line, so each case runs in a child process.
    void levelFromSwitchAndHive()
    {
        QFETCH(QByteArray, hiveValue);
        QFETCH(bool, withSwitch);
        QFETCH(int, expectedLevel);
        // An empty value means no hive file at all, rather than a hive without entries.
        if (!hiveValue.isEmpty())
            SetMachineLevel(hiveValue);
        // The row name makes the file name unique, for example "level-hive_5.log". The check that
        // no log exists at level 0 depends on no other row having written to the same path.
        const QString log = fDir.filePath(QString("level-%1.log").arg(QTest::currentDataTag()).replace(' ', '_'));
        QStringList args{"--child-level", log};
        if (withSwitch)
            args << "/DEBUG";
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), args);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), expectedLevel);
        // Level 0 must not merely leave the log empty; the file must not be created.
        QCOMPARE(QFile::exists(log), expectedLevel > 0);
        if (expectedLevel > 0) {
            const QStringList messages = Messages(log);
            // The banner is four messages: rule, title, rule and the level in force, such as
            // "Debug mode is enabled at level 199" for the switch alone.
            QCOMPARE(messages.mid(0, 4), QStringList({QString(70, '-'), "- TestApp Debug Output BEGINNING ", QString(70, '-'),
                                                      QString("Debug mode is enabled at level %1").arg(expectedLevel)}));
            // Index 4 holds the version line because the child passes true as the fourth
            // constructor argument. Loggers built without it have their first own message at this
            // index, as formattingOverload relies on.
            QVERIFY(messages.at(4).startsWith("[VERSIONINFO] OS: Linux, Version: "));
            QVERIFY(messages.at(4).endsWith(' '));
            // The closing lines come when the child's logger goes out of scope, so the log can be
            // checked for them only after the child has finished.
            QCOMPARE(messages.mid(messages.size() - 3), QStringList({QString(70, '-'), "- Debug Output FINISHED ", QString(70, '-')}));
        }
    }

    // A dash, slash or backslash introduces the switch and case is ignored, but the whole word
    // must match: "-debugx" fails, and so does "debug" without a prefix.
    void switchSpellings_data()
    {
        QTest::addColumn<QString>("arg");
        QTest::addColumn<bool>("found");
        QTest::newRow("-debug") << "-debug" << true;
        QTest::newRow("/DEBUG") << "/DEBUG" << true;
        QTest::newRow("\\Debug") << "\\Debug" << true;
        QTest::newRow("-debugx") << "-debugx" << false;
        QTest::newRow("bare") << "debug" << false;
    }
    void switchSpellings()
    {
        QFETCH(QString, arg);
        QFETCH(bool, found);
        QProcess child;
        // The spelling under test becomes argv[2] of the child, which answers through its exit
        // code: 1 for found, 0 for not found.
        child.start(QCoreApplication::applicationFilePath(), {"--child-switch", arg});
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), found ? 1 : 0);
    }

    void messagesUpToTheLevelAreWritten()
    {
        SetMachineLevel("\"TestApp\"=dword:00000005");
        const QString log = fDir.filePath("levels.log");
        {
            TwejAppDebugger logger("TestApp", log, false);
            // With level 5 in the hive, Debug returns true for messages 0 to 5 and false for 6 and
            // 7. The file is checked against the same boundary below.
            for (int level = 0; level <= 7; ++level)
                QCOMPARE(logger.Debug(QString("message at %1").arg(level), level), level <= 5);
        }
        const QStringList messages = Messages(log);
        for (int level = 0; level <= 7; ++level)
            QCOMPARE(messages.contains(QString("message at %1").arg(level)), level <= 5);
        QVERIFY(fDebugOutput.contains("message at 7")); // the debugger output gets everything
        QVERIFY(Messages(log).filter("<no stamp>").isEmpty());
        QVERIFY(ReadAll(log).endsWith("\r\n"));
    }

    // With no hive and no switch the level is 0 when the logger is constructed, and that moment
    // decides whether a file is opened.
    void noLoggingTouchesNoFile()
    {
        const QString log = fDir.filePath("never.log");
        {
            TwejAppDebugger logger("TestApp", log, false);
            logger.SetDebugLevel(5); // raising it later does not open the file
            // The result reports that the message is within the level, not that it reached a file:
            // here it is true although no log is open.
            QVERIFY(logger.Debug("late", 1));
            QVERIFY(!logger.LogOpened());
        }
        // Checked after the logger is gone, so it also covers the closing lines: they go to the
        // debugger output without creating the file.
        QVERIFY(!QFile::exists(log));
        QVERIFY(fDebugOutput.contains("late"));
        QVERIFY(fDebugOutput.contains("- Debug Output FINISHED "));
    }

    void appendsOrTruncates()
    {
        SetMachineLevel("\"TestApp\"=dword:00000001");
        // The third constructor argument selects the mode: false appends, true starts the file
        // afresh. Each logger below is a temporary that ends with its statement, so the next one
        // opens the file after the previous one has closed its session.
        const QString log = fDir.filePath("append.log");
        { TwejAppDebugger("TestApp", log, false).Debug("first run", 1); }
        { TwejAppDebugger("TestApp", log, false).Debug("second run", 1); }
        QVERIFY(Messages(log).contains("first run"));
        QVERIFY(Messages(log).contains("second run"));
        { TwejAppDebugger("TestApp", log, true).Debug("fresh", 1); }
        QVERIFY(!Messages(log).contains("first run"));
        QVERIFY(Messages(log).contains("fresh"));
    }

    void createsOneMissingFolderLevelOnly()
    {
        SetMachineLevel("\"TestApp\"=dword:00000001");
        const QString oneLevel = fDir.filePath("newfolder/one.log");
        const QString twoLevels = fDir.filePath("a/b/two.log");
        {
            // The parent of "newfolder" exists, so that folder gets created. For "a/b" both levels
            // are missing, and the logger stays without a file but keeps answering by level.
            TwejAppDebugger one("TestApp", oneLevel, false);
            TwejAppDebugger two("TestApp", twoLevels, false);
            QVERIFY(one.LogOpened());
            QVERIFY(!two.LogOpened());
            QVERIFY(two.Debug("still answers", 1));
        }
        QVERIFY(QFile::exists(oneLevel));
        QVERIFY(!QFile::exists(twoLevels));
        QVERIFY(fDebugOutput.contains("still answers"));
    }

    void writesWholeLinesToAPrivateFile()
    {
        SetMachineLevel("\"TestApp\"=dword:00000001");
        const QString log = fDir.filePath("private.log");
        // Starting without a file makes the permissions checked below those the logger gives a
        // file it creates.
        QFile::remove(log);
        TwejAppDebugger logger("TestApp", log, false);
        // Masks out the read and write bits of group and others; none may be set. Owner and
        // execute bits are not looked at.
        QCOMPARE(QFileInfo(log).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFileDevice::Permissions());
        logger.Debug("on disk at once", 1);
        // The logger is still alive here, so the line must have reached the file during the Debug
        // call and not at closing.
        QVERIFY(Messages(log).contains("on disk at once"));
        QVERIFY(ReadAll(log).endsWith("\r\n"));
    }

    // Two processes append long lines to one file at once: every line arrives whole.
    void processesSharingTheFileNeverSplitALine()
    {
        SetMachineLevel("\"TestApp\"=dword:00000001");
        const QString log = fDir.filePath("shared.log");
        // The count at the end is exact, so lines from an earlier run must not be in the file.
        QFile::remove(log);
        constexpr int kLines = 300;
        QList<QProcess *> writers;
        // Both children are started before either is waited for; waiting inside this loop would
        // run them one after the other and nothing would compete for the file.
        for (const char *tag : {"A", "B"}) {
            // The parent makes sure a process is still deleted if a failed check leaves the test
            // before the explicit delete.
            auto *writer = new QProcess(this);
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // A value inherited from the surrounding environment could make the children copy
            // their lines to the debugger output too.
            environment.remove("TREVALISE_DEBUG_OUTPUT");
            writer->setProcessEnvironment(environment);
            writer->start(QCoreApplication::applicationFilePath(),
                          {"--child-writer", log, QString::fromLatin1(tag), QString::number(kLines)});
            writers << writer;
        }
        for (QProcess *writer : writers) {
            QVERIFY(writer->waitForFinished(60000));
            QCOMPARE(writer->exitCode(), 0);
            delete writer;
        }
        int iWhole = 0;
        for (const QString &message : Messages(log)) {
            // A piece of a line cut by the other writer would begin without a stamp, so the marker
            // from Messages reveals it.
            if (message.startsWith("<no stamp>"))
                QFAIL(qPrintable("split line: " + message.left(80)));
            // A whole line is the tag plus 1000 lower-case letters, 1001 characters, as the writer
            // branch of main builds it. Anything else starting with A or B is damaged; banner and
            // closing lines start with "-" or "D" and are passed over.
            if (message.size() == 1001 && (message == "A" + QString(1000, u'a') || message == "B" + QString(1000, u'b')))
                ++iWhole;
            else if (message.startsWith('A') || message.startsWith('B'))
                QFAIL(qPrintable("broken line: " + message.left(80)));
        }
        // Two writers of 300 lines must give 600, which also catches lines that were lost or
        // overwritten rather than split.
        QCOMPARE(iWhole, 2 * kLines);
    }

    // Without a test sink the debugger output is what the environment asks for: off by default.
    void debuggerOutputIsOffUnlessAsked_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<bool>("onStandardError");
        // A null array stands for a variable that is absent; the test tells it apart with isNull.
        QTest::newRow("unset") << QByteArray() << false;
        QTest::newRow("unknown value") << QByteArray("yes") << false;
        QTest::newRow("syslog") << QByteArray("syslog") << false;
        QTest::newRow("stderr, any case") << QByteArray("StdErr") << true;
    }
    void debuggerOutputIsOffUnlessAsked()
    {
        QFETCH(QByteArray, setting);
        QFETCH(bool, onStandardError);
        SetMachineLevel("\"TestApp\"=dword:00000001");
        const QString log = fDir.filePath("output.log");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("TREVALISE_DEBUG_OUTPUT");
        if (!setting.isNull())
            environment.insert("TREVALISE_DEBUG_OUTPUT", QString::fromLatin1(setting));
        QProcess child;
        child.setProcessEnvironment(environment);
        // The tag is the text to search for. The child appends 1000 letters to it and writes one
        // line, hence the substring checks below.
        child.start(QCoreApplication::applicationFilePath(), {"--child-writer", log, "Customer Ann Example", "1"});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        // The log file receives the message whatever the debugger output is set to.
        QVERIFY(!Messages(log).filter("Customer Ann Example").isEmpty());
        const QByteArray errors = child.readAllStandardError();
        QCOMPARE(errors.contains("Customer Ann Example"), onStandardError);
        QCOMPARE(errors.contains("Debug Output BEGINNING"), onStandardError);
    }

    // A costly message is built only when it goes to the file, the debugger output or an alert.
    void deferredMessagesAreBuiltOnlyWhenUsed_data()
    {
        QTest::addColumn<QByteArray>("levelLine");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("messageLevel");
        QTest::addColumn<bool>("built");
        QTest::newRow("logging off") << QByteArray() << QByteArray() << 1 << false;
        QTest::newRow("above the level") << QByteArray("\"TestApp\"=dword:00000002") << QByteArray() << 3 << false;
        QTest::newRow("written") << QByteArray("\"TestApp\"=dword:00000002") << QByteArray() << 2 << true;
        // "on" is not a value for the environment variable: any non-empty text here just leaves
        // the test's sink installed.
        QTest::newRow("logging off, debugger output on") << QByteArray() << QByteArray("on") << 1 << true;
    }
    void deferredMessagesAreBuiltOnlyWhenUsed()
    {
        QFETCH(QByteArray, levelLine);
        QFETCH(QByteArray, output);
        QFETCH(int, messageLevel);
        QFETCH(bool, built);
        if (!levelLine.isEmpty())
            SetMachineLevel(levelLine);
        // With the variable unset and the sink removed, no debugger output remains that could
        // cause the message to be built.
        qunsetenv("TREVALISE_DEBUG_OUTPUT");
        if (output.isEmpty())
            SetDebugOutputSink({});
        const QString log = fDir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".log");
        TwejAppDebugger logger("TestApp", log, true);
        bool bBuilt = false;
        const bool bResult = logger.DebugDeferred(
            [&bBuilt] {
                bBuilt = true;
                return QStringLiteral("costly");
            },
            messageLevel);
        QCOMPARE(bBuilt, built);
        // Being built and being within the level are separate results. In the last row the level
        // is 0 and the message level 1, so the text is built for the sink while the call returns
        // false and the file gets nothing.
        QCOMPARE(bResult, logger.DebugLevel() >= messageLevel);
        QCOMPARE(Messages(log).contains("costly"), built && logger.LogOpened());
        SetDebugOutputSink([this](const QString &s) { fDebugOutput << s; });
    }

    void alertsForOneLevel()
    {
        SetMachineLevel("\"TestApp\"=dword:00000001");
        const QString log = fDir.filePath("alert.log");
        QStringList shown;
        // A modal box keeps Debug from returning until it is closed. The timer still fires in the
        // box's own event loop, so this records the text and clicks OK; without it the test would
        // hang.
        auto closeBoxes = [&shown] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown << box->windowTitle() + ": " + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        };
        QTimer timer;
        connect(&timer, &QTimer::timeout, closeBoxes);
        timer.start(20);
        SetDebugAlertSink(ShowDebugAlertBox); // what the programs install
        {
            TwejAppDebugger logger("TestApp", log, true);
            logger.SetAlertLevel(3);
            // Level 3 is above the logging level 1, so the call returns false and the file stays
            // without the message, yet the alert appears because the level equals the alert level.
            QVERIFY(!logger.Debug("alert me", 3));
            QVERIFY(logger.Debug("quiet", 1));
        }
        {
            // The hive has no value for this name, so the level is 0, and then even a message at
            // the alert level shows no box.
            TwejAppDebugger off("NoSuchApp", fDir.filePath("off.log"), true);
            off.SetAlertLevel(3);
            off.Debug("no box when logging is off", 3);
        }
        SetDebugAlertSink({});
        // Comparing the full list proves that exactly one box came up: neither the level 1 message
        // nor the logger that is off added another.
        QCOMPARE(shown, QStringList({"Debug Alert: alert me"}));
        QVERIFY(!Messages(log).contains("alert me"));
        QVERIFY(Messages(log).contains("quiet"));
    }

    void formattingOverload_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected"); // empty: raises
        QTest::newRow("loop") << "On tax loop %d of %d" << QVariantList{0, 3} << "On tax loop 0 of 3";
        // Two results differ from C printf: %x gives upper-case "FF", and 1.25 with one decimal
        // rounds up to 1.3, where printf commonly gives 1.2.
        QTest::newRow("mixed") << "%s: %u %x %.1f %g %%" << QVariantList{QString("A"), 7u, 255, 1.25, 2.5} << "A: 7 FF 1.3 2.5 %";
        // "%5d" pads 42 with three blanks on the left, and "%-3s" pads "ab" with one on the right.
        QTest::newRow("width") << "[%5d|%-3s]" << QVariantList{42, QString("ab")} << "[   42|ab ]";
        // The remaining rows expect EConvertError: the number and kinds of arguments must fit the
        // format exactly, with no conversion between text and integer.
        QTest::newRow("missing argument") << "%d and %d" << QVariantList{1} << "";
        QTest::newRow("surplus argument") << "%d" << QVariantList{1, 2} << "";
        QTest::newRow("string for %d") << "%d" << QVariantList{QString("1")} << "";
        QTest::newRow("integer for %s") << "%s" << QVariantList{1} << "";
    }
    void formattingOverload()
    {
        QFETCH(QString, format);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        SetMachineLevel("\"TestApp\"=dword:00000001");
        const QString log = fDir.filePath("format.log");
        {
            TwejAppDebugger logger("TestApp", log, true);
            auto call = [&] {
                // The arguments have to be written out as a braced list, so there is one call per
                // count. Rows must have one, two or five arguments; any other count would reach
                // the default case and index past the end of the list.
                switch (args.size()) {
                case 1: return logger.Debug(format, {args[0]}, 1);
                case 2: return logger.Debug(format, {args[0], args[1]}, 1);
                default: return logger.Debug(format, {args[0], args[1], args[2], args[3], args[4]}, 1);
                }
            };
            if (expected.isEmpty())
                QVERIFY_THROWS_EXCEPTION(EConvertError, call());
            else
                QVERIFY(call());
        }
        const QStringList messages = Messages(log);
        // A format that raises must leave no partial line: the file then holds 7 messages,
        // otherwise 8 with the formatted text at index 4, right after the banner.
        QCOMPARE(messages.size(), 7 + (expected.isEmpty() ? 0 : 1)); // banner 4 + closing 3
        if (!expected.isEmpty())
            QCOMPARE(messages.at(4), expected);
    }
};

// The executable plays several roles. A "--child-..." first argument makes it a helper that runs
// one logger action and reports by exit code; otherwise it runs the tests. The helper modes are
// picked out first so that Qt Test does not see their arguments.
int main(int argc, char **argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--child-level") {
        QCoreApplication app(argc, argv);
        // The optional "/DEBUG" is not handled here: the logger finds it on the command line of
        // the process itself.
        TwejAppDebugger logger("TestApp", QString::fromLocal8Bit(argv[2]), false, true);
        return logger.DebugLevel();
    }
    if (argc >= 5 && QByteArray(argv[1]) == "--child-writer") {
        QCoreApplication app(argc, argv);
        TwejAppDebugger logger("TestApp", QString::fromLocal8Bit(argv[2]), false);
        const QString sTag = QString::fromLatin1(argv[3]);
        // Tag "A" gives "A" followed by 1000 times "a", the pattern
        // processesSharingTheFileNeverSplitALine compares with.
        const QString sLine = sTag + QString(1000, sTag.toLower().at(0));
        for (int i = QByteArray(argv[4]).toInt(); i > 0; --i)
            logger.Debug(sLine, 1);
        // Exit code 0 tells the parent that the log was open, so an unopened file shows up as a
        // failed child and not just as missing lines.
        return logger.LogOpened() ? 0 : 1;
    }
    if (argc >= 3 && QByteArray(argv[1]) == "--child-switch") {
        QCoreApplication app(argc, argv);
        return TwejAppDebugger::FindSwitch("debug") ? 1 : 0;
    }
    // The alert test shows real message boxes, which need QApplication; the helper modes get by
    // with QCoreApplication.
    QApplication app(argc, argv);
    TestLogger test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_logger.moc"

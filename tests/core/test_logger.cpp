// The diagnostic logger: level from switch and machine hive, banner and closing lines, the line
// format, appending, folder creation, buffering, alerts and the formatting overload.
#include "common/errors.h"
#include "common/unit_debugger.h"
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

QString ReadAll(const QString &sPath)
{
    QFile file(sPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

// Message texts of the log file, without their time stamps.
QStringList Messages(const QString &sPath)
{
    QStringList out;
    for (const QString &line : ReadAll(sPath).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const qsizetype close = line.indexOf(QStringLiteral("] "));
        out << (line.startsWith(u'[') && close > 0 ? line.mid(close + 2) : QStringLiteral("<no stamp> ") + line);
    }
    return out;
}

} // namespace

class TestLogger : public QObject {
    Q_OBJECT

    QTemporaryDir fDir;
    QStringList fDebugOutput;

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
        qputenv("TREVALISE_REGISTRY_DIR", fDir.path().toUtf8());
        SetDebugOutputSink([this](const QString &s) { fDebugOutput << s; });
    }
    void cleanupTestCase() { SetDebugOutputSink({}); }
    void init()
    {
        fDebugOutput.clear();
        QFile::remove(fDir.filePath("machine.reg"));
    }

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
        if (!hiveValue.isEmpty())
            SetMachineLevel(hiveValue);
        const QString log = fDir.filePath(QString("level-%1.log").arg(QTest::currentDataTag()).replace(' ', '_'));
        QStringList args{"--child-level", log};
        if (withSwitch)
            args << "/DEBUG";
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), args);
        QVERIFY(child.waitForFinished(30000));
        QCOMPARE(child.exitCode(), expectedLevel);
        QCOMPARE(QFile::exists(log), expectedLevel > 0);
        if (expectedLevel > 0) {
            const QStringList messages = Messages(log);
            QCOMPARE(messages.mid(0, 4), QStringList({QString(70, '-'), "- TestApp Debug Output BEGINNING ", QString(70, '-'),
                                                      QString("Debug mode is enabled at level %1").arg(expectedLevel)}));
            QVERIFY(messages.at(4).startsWith("[VERSIONINFO] OS: Linux, Version: "));
            QVERIFY(messages.at(4).endsWith(' '));
            QCOMPARE(messages.mid(messages.size() - 3), QStringList({QString(70, '-'), "- Debug Output FINISHED ", QString(70, '-')}));
        }
    }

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

    void noLoggingTouchesNoFile()
    {
        const QString log = fDir.filePath("never.log");
        {
            TwejAppDebugger logger("TestApp", log, false);
            logger.SetDebugLevel(5); // raising it later does not open the file
            QVERIFY(logger.Debug("late", 1));
            QVERIFY(!logger.LogOpened());
        }
        QVERIFY(!QFile::exists(log));
        QVERIFY(fDebugOutput.contains("late"));
        QVERIFY(fDebugOutput.contains("- Debug Output FINISHED "));
    }

    void appendsOrTruncates()
    {
        SetMachineLevel("\"TestApp\"=dword:00000001");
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

    void writesThroughASmallBuffer()
    {
        SetMachineLevel("\"TestApp\"=dword:00000001");
        const QString log = fDir.filePath("buffer.log");
        TwejAppDebugger *logger = new TwejAppDebugger("TestApp", log, true);
        const qint64 afterBanner = QFileInfo(log).size();
        QCOMPARE(afterBanner % 128, 0); // only whole buffers reach the disk
        logger->Debug("x", 1);
        QCOMPARE(QFileInfo(log).size(), afterBanner);
        delete logger;
        QVERIFY(Messages(log).contains("x"));
    }

    void alertsForOneLevel()
    {
        SetMachineLevel("\"TestApp\"=dword:00000001");
        const QString log = fDir.filePath("alert.log");
        QStringList shown;
        auto closeBoxes = [&shown] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown << box->windowTitle() + ": " + box->text();
                box->button(QMessageBox::Ok)->click();
            }
        };
        QTimer timer;
        connect(&timer, &QTimer::timeout, closeBoxes);
        timer.start(20);
        {
            TwejAppDebugger logger("TestApp", log, true);
            logger.SetAlertLevel(3);
            QVERIFY(!logger.Debug("alert me", 3));
            QVERIFY(logger.Debug("quiet", 1));
        }
        {
            TwejAppDebugger off("NoSuchApp", fDir.filePath("off.log"), true);
            off.SetAlertLevel(3);
            off.Debug("no box when logging is off", 3);
        }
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
        QTest::newRow("mixed") << "%s: %u %x %.1f %g %%" << QVariantList{QString("A"), 7u, 255, 1.25, 2.5} << "A: 7 FF 1.3 2.5 %";
        QTest::newRow("width") << "[%5d|%-3s]" << QVariantList{42, QString("ab")} << "[   42|ab ]";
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
        QCOMPARE(messages.size(), 7 + (expected.isEmpty() ? 0 : 1)); // banner 4 + closing 3
        if (!expected.isEmpty())
            QCOMPARE(messages.at(4), expected);
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && QByteArray(argv[1]) == "--child-level") {
        QCoreApplication app(argc, argv);
        TwejAppDebugger logger("TestApp", QString::fromLocal8Bit(argv[2]), false, true);
        return logger.DebugLevel();
    }
    if (argc >= 3 && QByteArray(argv[1]) == "--child-switch") {
        QCoreApplication app(argc, argv);
        return TwejAppDebugger::FindSwitch("debug") ? 1 : 0;
    }
    QApplication app(argc, argv);
    TestLogger test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_logger.moc"

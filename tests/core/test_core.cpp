// Registry hives, ANSI conversion, OLE strings, the name=value list and number texts.
#include "platform/core/errors.h"
#include "common/commerce_settings.h"
#include "common/hashedstringlist.h"
#include "common/textutil.h"
#include "platform/core/ansi.h"
#include "platform/core/debugout.h"
#include "platform/core/olestr.h"
#include "platform/core/registry.h"
#include "platform/core/registryhive.h"

#include <QFile>
#include <QLocale>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The tests share one temporary directory that stands in for the registry: machine.reg and
// user.reg in it are the two hives. Tests write a hive as raw bytes, act through TRegistry, then
// look at the file again with a fresh parser, so that a value held only in memory cannot pass for
// a saved one. Some tests fork writers, which inherit the same directory.
class TestCore : public QObject {
    Q_OBJECT

    QTemporaryDir fDir;
    // Filled by the debug output sink and emptied before each test; tests search it for the
    // messages about malformed lines.
    QStringList fDebugOutput;

    // Overwrites the file in place, without the library's own locking or temporary file, as a
    // foreign program would. A failed QVERIFY marks the test as failed but returns only from this
    // helper.
    void WriteHive(const QString &sName, const QByteArray &bytes)
    {
        QFile file(fDir.filePath(sName));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // The user hive as a fresh reader sees it on disk (no parsed hive of this process reused).
    TRegHive UserHiveOnDisk()
    {
        QFile file(fDir.filePath("user.reg"));
        TRegHive hive(HKEY_CURRENT_USER, file.fileName());
        // A missing file leaves the hive empty, so callers see no keys rather than an error here.
        if (file.open(QIODevice::ReadOnly))
            hive.Parse(file.readAll());
        return hive;
    }

    // A file that cannot be read gives an empty array; the tests that use it check their input
    // first, so a lost file fails them instead of passing with nothing tested.
    static QByteArray HiveInputFile(const char *sName)
    {
        QFile file(QStringLiteral(TREVALISE_HIVE_INPUTS "/") + QLatin1String(sName));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fDir.isValid());
        // Set before the first test makes a TRegistry, so the hives are looked for in the
        // temporary directory.
        qputenv("TREVALISE_REGISTRY_DIR", fDir.path().toUtf8());
        SetDebugOutputSink([this](const QString &s) { fDebugOutput << s; });
    }
    // The sink captured this object and must not outlive it.
    void cleanupTestCase() { SetDebugOutputSink({}); }
    // Qt Test runs this before each data row as well as each test, so no row sees the hive of the
    // one before.
    void init()
    {
        QFile::remove(fDir.filePath("machine.reg"));
        QFile::remove(fDir.filePath("user.reg"));
        fDebugOutput.clear();
    }

    // One hive mixes good lines, a malformed one and a section of another root key. The malformed
    // line is the seventh: header, blank, comment, key, two values, then the one without a closing
    // quote.
    void machineHiveParsesRegeditSyntax()
    {
        WriteHive("machine.reg",
                  "Windows Registry Editor Version 5.00\r\n\r\n"
                  "; a comment\r\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Debug]\r\n"
                  "\"VYNLib\"=dword:0000001f\r\n"
                  "\"Text\"=\"C:\\\\Program Files\\\\\\\"Quoted\\\"\"\r\n"
                  "\"Broken=\"no closing quote\r\n"
                  "\"Big\"=dword:ffffffff\r\n"
                  "\r\n"
                  "[HKEY_CURRENT_USER\\Software\\Elsewhere]\r\n"
                  "\"Ignored\"=\"x\"\r\n"
                  "[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\AppDirs]\r\n"
                  "\"VYNLogoDir\"=\"/opt/logos\"\r\n");
        TRegistry registry(HKEY_LOCAL_MACHINE);
        // Leading and trailing backslashes and the case of the path make no difference to the
        // lookup.
        QVERIFY(registry.OpenKeyReadOnly("\\SOFTWARE\\trevalise limited\\Debug\\"));
        QCOMPARE(registry.ReadDword("vynlib").value(), 31);
        // A dword is read as a signed 32-bit number, so ffffffff comes back as -1.
        QCOMPARE(registry.ReadDword("Big").value(), -1);
        QCOMPARE(registry.ReadString("Text"), QString("C:\\Program Files\\\"Quoted\""));
        // Asking for a number where a string is stored gives no value; it does not throw.
        QVERIFY(!registry.ReadDword("Text").has_value());
        // Names come back in file order and in the file's spelling, whatever case they were asked
        // for in.
        QCOMPARE(registry.GetValueNames(), QStringList({"VYNLib", "Text", "Big"}));
        QVERIFY(!fDebugOutput.filter("line 7: missing").isEmpty()); // the malformed line is reported, the rest kept
        QVERIFY(registry.OpenKeyReadOnly("Software\\Trevalise Limited\\AppDirs"));
        QCOMPARE(registry.ReadString("VYNLogoDir"), QString("/opt/logos"));
        // A section for the current user inside the machine file does not become part of the
        // machine hive.
        QVERIFY(!registry.OpenKeyReadOnly("Software\\Elsewhere"));
        QVERIFY(!registry.OpenKey("Software\\New", true)); // the machine hive is read-only
        // Opening an existing key for writing succeeds even on the read-only hive; the refusal
        // comes at the write.
        QVERIFY(registry.OpenKey("Software\\Trevalise Limited\\AppDirs", false));
        QVERIFY_THROWS_EXCEPTION(Exception, registry.WriteString("X", "y"));
    }

    // The request time limit: missing means the default; anything but a sane number of
    // milliseconds is an error naming the setting, never a silent default.
    void requestTimeoutSetting_data()
    {
        QTest::addColumn<QString>("sValue"); // "-" leaves the value out
        QTest::addColumn<int>("iExpected");  // 0: an error
        QTest::newRow("missing") << "-" << 60000;
        // An empty value counts as missing and takes the default, while a zero is an error.
        QTest::newRow("empty") << "" << 60000;
        QTest::newRow("short") << "1500" << 1500;
        QTest::newRow("blanks around") << " 2000 " << 2000;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-5" << 0;
        QTest::newRow("seconds by mistake") << "60s" << 0;
        // An hour is 60 * 60 * 1000 = 3600000 milliseconds, so this is the first value above it.
        QTest::newRow("over an hour") << "3600001" << 0;
    }
    // Each row writes its own machine hive within one process, so the setting has to follow the
    // file and not a value kept from an earlier row.
    void requestTimeoutSetting()
    {
        QFETCH(QString, sValue);
        QFETCH(int, iExpected);
        QByteArray Hive = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]\r\n";
        if (sValue != QLatin1String("-"))
            Hive += "\"RequestTimeoutMs\"=\"" + sValue.toUtf8() + "\"\r\n";
        WriteHive("machine.reg", Hive);
        if (iExpected > 0) {
            QCOMPARE(RequestTimeoutMsSetting(), iExpected);
            return;
        }
        try {
            RequestTimeoutMsSetting();
            QFAIL("a malformed RequestTimeoutMs was taken");
        } catch (const Exception &e) {
            // The message must carry the setting's name in quotes, so that whoever reads it knows
            // which value to correct.
            QVERIFY2(e.Message().contains(QLatin1String("\"RequestTimeoutMs\"")), qPrintable(e.Message()));
        }
    }

    void utf16HiveWithByteOrderMark()
    {
        const QString text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"Name\"=\"Zoë\"\r\n";
        // FF FE marks little-endian UTF-16. The text after it is copied in the machine's own byte
        // order, so this input is right on little-endian machines.
        QByteArray bytes("\xFF\xFE", 2);
        bytes += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        WriteHive("machine.reg", bytes);
        TRegistry registry(HKEY_LOCAL_MACHINE);
        QVERIFY(registry.OpenKeyReadOnly("Software\\A"));
        QCOMPARE(registry.ReadString("Name"), QString("Zoë"));
    }

    void userHiveWritesAtomicallyAndPrivately()
    {
        {
            TRegistry registry(HKEY_CURRENT_USER);
            // Without the create flag a missing key is not made, and the call says so by returning
            // false.
            QVERIFY(!registry.OpenKey("Software\\Trevalise Limited\\Qel Sync", false));
            QVERIFY(registry.OpenKey("Software\\Trevalise Limited\\Qel Sync", true));
            registry.WriteString("Database", "Provider=SQLite;Data Source=\"C:\\rms.db\"");
            registry.WriteDword("Count", 7);
            // A second write to the same name must replace the first text; the fresh read further
            // down expects this one.
            registry.WriteString("Database", "Provider=SQLite;Data Source=/x.db");
        }
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(fDir.filePath("user.reg")).constData(), &st), 0);
        // Only the owner may read or write the file, since values such as connection strings can
        // hold passwords.
        QCOMPARE(int(st.st_mode & 0777), 0600);
        QFile file(fDir.filePath("user.reg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("Windows Registry Editor Version 5.00\r\n"));
        QVERIFY(bytes.contains("[HKEY_CURRENT_USER\\Software\\Trevalise Limited\\Qel Sync]\r\n"));
        QVERIFY(bytes.contains("\"Count\"=dword:00000007\r\n"));
        // No temporary file may remain once the writes are done.
        QVERIFY(QDir(fDir.path()).entryList({"*.tmp.*"}, QDir::Files).isEmpty());

        TRegistry again(HKEY_CURRENT_USER);
        // This key was not created by name; it exists because a key below it does.
        QVERIFY(again.KeyExists("software\\TREVALISE LIMITED"));
        QVERIFY(again.OpenKey("Software\\Trevalise Limited\\Qel Sync", false));
        QCOMPARE(again.ReadString("Database"), QString("Provider=SQLite;Data Source=/x.db"));
        QVERIFY(again.DeleteValue("Database"));
        QVERIFY(!again.ValueExists("Database"));
        QVERIFY(again.OpenKey("Software\\Trevalise Limited", false));
        // Only the last part of the path is listed, not the full path of the subkey.
        QCOMPARE(again.GetKeyNames(), QStringList({"Qel Sync"}));
        // Deleting a key takes the keys below it along, which the next line checks.
        QVERIFY(again.DeleteKey("Software\\Trevalise Limited"));
        QVERIFY(!again.KeyExists("Software\\Trevalise Limited\\Qel Sync"));
    }

    // Each text holds something that has a meaning of its own in the file format or cannot be
    // encoded directly, so a plain quoted line would lose or change it.
    void userHiveKeepsAnyStringValue_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("line feed") << "Provider=x\nPassword=y";
        // Written out unescaped, the second half would start a line of its own and be read as a
        // new key.
        QTest::newRow("carriage return and line feed") << "a\r\n[HKEY_CURRENT_USER\\Injected]";
        QTest::newRow("lone carriage return") << "a\rb";
        QTest::newRow("trailing backslash") << "C:\\Data\\";
        // Looks like a binary value whose final backslash would join the following line to it.
        QTest::newRow("looks like a hex continuation") << "=hex:01,\\";
        QTest::newRow("quotes and backslashes") << "\"\\\"\\";
        // Half a surrogate pair has no valid UTF-8 form, so a plain conversion would replace it.
        QTest::newRow("incomplete UTF-16 pair") << QString(QChar(0xD800)) + "x";
        QTest::newRow("no-break space and form feed") << QString::fromUtf8("x\u00A0\f");
    }
    void userHiveKeepsAnyStringValue()
    {
        QFETCH(QString, text);
        TRegistry registry(HKEY_CURRENT_USER);
        QVERIFY(registry.OpenKey("Software\\Values", true));
        registry.WriteString("Value", text);
        // Stands behind the tested value, so a text that spills over its line damages this one and
        // is noticed.
        registry.WriteString("Next", "after");
        registry.WriteString("Value", text); // rewritten over what the file now holds
        QCOMPARE(registry.ReadString("Value"), text);

        const TRegHive onDisk = UserHiveOnDisk();
        // Exactly one key and two values show that no part of the text was read as a key or a
        // value.
        QCOMPARE(onDisk.Keys().size(), 1);
        const TRegKey *key = onDisk.FindKey("Software\\Values");
        QVERIFY(key);
        QCOMPARE(key->values.size(), 2);
        QCOMPARE(key->FindValue("Value")->text, text);
        QCOMPARE(key->FindValue("Next")->text, QString("after"));
    }

    // Line breaks are kept in values but refused in names. A write with such a name throws, while
    // opening such a key returns false.
    void namesAHiveCannotHoldAreRefused()
    {
        TRegistry registry(HKEY_CURRENT_USER);
        QVERIFY(registry.OpenKey("Software\\Names", true));
        QVERIFY_THROWS_EXCEPTION(Exception, registry.WriteString("Pass\nword", "x"));
        QVERIFY_THROWS_EXCEPTION(Exception, registry.WriteDword("A\rB", 1));
        QVERIFY(!registry.OpenKey("Software\\Bad\nKey", true));
        const TRegHive onDisk = UserHiveOnDisk();
        QCOMPARE(onDisk.Keys().size(), 1);
        // The key itself was created, but the refused writes left nothing in it.
        QVERIFY(onDisk.FindKey("Software\\Names")->values.isEmpty());
    }

    void hexValuesAreWrittenNormalised()
    {
        // the regression file ends in a hex value continued by a backslash
        QByteArray hive = HiveInputFile("regressions/registry-trailing-backslash.reg");
        // Guards the input: the test is about a file that stops right after a continuation mark.
        QVERIFY(hive.endsWith("hex:02,\\"));
        // Adds a value split over two lines and one with an upper-case and a one-digit byte. If
        // the searched text were missing, nothing would be added and the check of the written
        // bytes would fail.
        hive.replace("[HKEY_CURRENT_USER\\Software\\A]\r\n\"Bin\"=hex:01",
                     "[HKEY_CURRENT_USER\\Software\\A]\r\n\"Wide\"=hex(7):41,00,\\\r\n  42,00,00,00\r\n\"Up\"=hex:AB,c\r\n\"Bin\"=hex:01");
        WriteHive("user.reg", hive);
        TRegistry registry(HKEY_CURRENT_USER);
        QVERIFY(registry.OpenKey("Software\\A", false));
        // Any write makes the library put out the whole hive again, which is what normalises
        // values this call does not touch.
        registry.WriteString("Added", "x");

        QFile file(fDir.filePath("user.reg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // The split value is joined on one line, and AB,c becomes ab,0c: lower case and two digits
        // for each byte.
        QVERIFY2(written.contains("\r\n\"Wide\"=hex(7):41,00,42,00,00,00\r\n\"Up\"=hex:ab,0c\r\n\"Bin\"=hex:02\r\n"), written.constData());
        const TRegHive onDisk = UserHiveOnDisk();
        const TRegKey *key = onDisk.FindKey("Software\\A");
        QVERIFY(key);
        QCOMPARE(key->FindValue("Database")->text, QString("Provider=SQLite;Data Source=/x.db"));
        // The comma and backslash at the end of the input add no byte of their own.
        QCOMPARE(key->FindValue("Bin")->bytes, QByteArray("\x02"));
        QCOMPARE(key->FindValue("Added")->text, QString("x"));
    }

    void hiveCorpusSurvivesAWrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("line break regression") << HiveInputFile("regressions/registry-newline.bin");
        QTest::newRow("trailing backslash regression") << HiveInputFile("regressions/registry-trailing-backslash.reg");
        QTest::newRow("regedit export") << HiveInputFile("corpus/seed-user.reg");
        QTest::newRow("kept hex line continued at the end") << HiveInputFile("regressions/hive-kept-continuation-at-end.bin");
        QTest::newRow("kept hex line ending in two backslashes at the end")
            << HiveInputFile("regressions/hive-kept-double-backslash-at-end.reg");
    }
    // Works in memory: parse, serialise, parse again, then compare. Names, values and unread lines
    // must match in order, so that saving a hive does not slowly change it.
    void hiveCorpusSurvivesAWrite()
    {
        QFETCH(QByteArray, file);
        QVERIFY(!file.isEmpty());
        TRegHive first(HKEY_CURRENT_USER, "first.reg");
        first.Parse(file);
        TRegHive second(HKEY_CURRENT_USER, "second.reg");
        second.Parse(first.Serialise());
        // The sizes are compared first, so the loop's index is valid in both lists.
        QCOMPARE(second.Keys().size(), first.Keys().size());
        for (qsizetype i = 0; i < first.Keys().size(); ++i) {
            QCOMPARE(second.Keys()[i].path, first.Keys()[i].path);
            QVERIFY(second.Keys()[i].values == first.Keys()[i].values);
            QCOMPARE(second.Keys()[i].keptLines, first.Keys()[i].keptLines);
        }
        QCOMPARE(second.KeptLines(), first.KeptLines());
        // Serialising the second hive gives the same bytes, so one round trip is enough to reach
        // the final form.
        QCOMPARE(second.Serialise(), first.Serialise());
    }

    // Each encoding a hive file can declare is read as such and written back in it: the bytes of
    // the lines a write did not touch come back unchanged.
    void hiveKeepsItsEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("writtenStart");
        QTest::addColumn<QByteArray>("keptLine"); // encoded as the file is
        QTest::addColumn<QString>("value");
        // The two special letters differ in each encoding: the euro sign is one byte in
        // Windows-1252, one 16-bit unit in UTF-16 and three bytes in UTF-8.
        const QString sText = QStringLiteral("[HKEY_CURRENT_USER\\Software\\A]\r\n\"Name\"=\"Zo\u00EB \u20AC\"\r\n");
        const QString sUtf16Header = QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n");
        const QString sUtf16 = sUtf16Header + sText;
        // Byte 80 is the euro sign. Byte 81 has no character in Windows-1252; it is read as U+0081
        // and must return to the same byte.
        QTest::newRow("REGEDIT4, Windows-1252") << QByteArray("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"Name\"=\"Zo\xEB \x80\x81\"\r\n")
                                                << QByteArray("REGEDIT4\r\n") << QByteArray("\"Name\"=\"Zo\xEB \x80\x81\"\r\n")
                                                << QStringLiteral("Zo\u00EB \u20AC\u0081");
        // The explicit lengths are needed because UTF-16 text contains zero bytes. The start is 2
        // bytes of mark and 3 letters of 2 bytes, hence 8; the kept line has 16 units, line end
        // included.
        QTest::newRow("Version 5.00, UTF-16LE")
            << QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(sUtf16.utf16()), sUtf16.size() * 2)
            << QByteArray("\xFF\xFE" "W\0i\0n\0", 8)
            << QByteArray(reinterpret_cast<const char *>(u"\"Name\"=\"Zo\u00EB \u20AC\"\r\n"), 16 * 2)
            << QStringLiteral("Zo\u00EB \u20AC");
        QTest::newRow("UTF-8 with a byte-order mark") << QByteArray("\xEF\xBB\xBF") + (sUtf16Header + sText).toUtf8()
                                                      << QByteArray("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n")
                                                      << QStringLiteral("\"Name\"=\"Zo\u00EB \u20AC\"\r\n").toUtf8()
                                                      << QStringLiteral("Zo\u00EB \u20AC");
    }
    void hiveKeepsItsEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, writtenStart);
        QFETCH(QByteArray, keptLine);
        QFETCH(QString, value);
        WriteHive("user.reg", bytes);
        TRegistry registry(HKEY_CURRENT_USER);
        QVERIFY(registry.OpenKey("Software\\A", false));
        QCOMPARE(registry.ReadString("Name"), value);
        // Adds an unrelated value to force a rewrite, so the line with the special letters has to
        // come back byte for byte.
        registry.WriteString("Added", "y");
        QFile file(fDir.filePath("user.reg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        QVERIFY2(written.startsWith(writtenStart), written.toHex().constData());
        QVERIFY2(written.contains(keptLine), written.toHex().constData());
        QCOMPARE(UserHiveOnDisk().FindKey("Software\\A")->FindValue("Name")->text, value);
    }

    // Text the ANSI code page cannot hold is not lost: the file becomes a UTF-8 one.
    void ansiHiveTakesTextBeyondItsCodePage()
    {
        WriteHive("user.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"Name\"=\"Zo\xEB\"\r\n");
        TRegistry registry(HKEY_CURRENT_USER);
        QVERIFY(registry.OpenKey("Software\\A", false));
        // The snowman has no code in Windows-1252, so the file cannot stay as it was.
        registry.WriteString("Snow", QStringLiteral("\u2603"));
        const TRegHive onDisk = UserHiveOnDisk();
        QCOMPARE(onDisk.Encoding(), THiveEncoding::Utf8);
        // The change covers the whole file: the old byte EB must be converted too, or it would be
        // invalid UTF-8.
        QCOMPARE(onDisk.FindKey("Software\\A")->FindValue("Name")->text, QStringLiteral("Zo\u00EB"));
        QCOMPARE(onDisk.FindKey("Software\\A")->FindValue("Snow")->text, QStringLiteral("\u2603"));
    }

    // Lines the hive cannot read are logged and written back as they were, in their place.
    void malformedLinesAreKept()
    {
        // Four kinds of unread line: an open quote, a bad number, a value before any key and a key
        // of another root.
        const QByteArray inKey = "\"Broken=no closing quote";
        const QByteArray badDword = "\"Count\"=dword:zz";
        const QByteArray outside = "\"Stray\"=\"before any key\"";
        const QByteArray foreignKey = "[HKEY_LOCAL_MACHINE\\Software\\Other]";
        WriteHive("user.reg", "Windows Registry Editor Version 5.00\r\n\r\n" + outside + "\r\n" + foreignKey
                                  + "\r\n\"Foreign\"=\"x\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"Good\"=\"1\"\r\n" + inKey
                                  + "\r\n" + badDword + "\r\n; a comment\r\n");
        TRegistry registry(HKEY_CURRENT_USER);
        QVERIFY(registry.OpenKey("Software\\A", false));
        QCOMPARE(registry.ReadString("Good"), QString("1"));
        registry.WriteString("Good", "2");
        registry.WriteString("New", "3");
        QVERIFY2(fDebugOutput.join(u'\n').contains("line 9: unterminated value name; line kept as written"),
                 qPrintable(fDebugOutput.join(u'\n')));
        QFile file(fDir.filePath("user.reg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        // The value under the foreign key stays with it, so it does not move into a key of this
        // hive.
        QVERIFY2(written.contains(outside + "\r\n" + foreignKey + "\r\n\"Foreign\"=\"x\"\r\n"), written.constData());
        // The new value goes behind the last readable one and ahead of the kept lines, which keep
        // their own order.
        QVERIFY2(written.contains("[HKEY_CURRENT_USER\\Software\\A]\r\n\"Good\"=\"2\"\r\n\"New\"=\"3\"\r\n" + inKey + "\r\n" + badDword
                                  + "\r\n; a comment\r\n"),
                 written.constData());
        const TRegHive onDisk = UserHiveOnDisk();
        // Kept lines are not data: neither the foreign key nor the two bad values are counted.
        QCOMPARE(onDisk.Keys().size(), 1);
        QCOMPARE(onDisk.FindKey("Software\\A")->values.size(), 2);
    }

    // Writers killed while they write leave temporary files; the next open removes those of dead
    // writers (and only those), and the hive stays whole.
    void killedWritersLeaveNoTemporaryFiles()
    {
        // Fifty values of this length make a file of about 100,000 characters, so a write takes
        // long enough to be interrupted.
        const QString sPayload = QString(2000, u'x');
        // Named with this process's own id, so it looks like the temporary file of a writer that
        // is still alive.
        const QString sStranger = fDir.filePath(QStringLiteral("user.reg.tmp.%1").arg(::getpid()));
        int iLeftBehind = 0;
        for (int round = 0; round < 30; ++round) {
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                // The child must not return into the test framework. It writes until it is killed,
                // and should it stop earlier, _exit skips the destructors, so the shared temporary
                // directory is not removed under the parent.
                try {
                    TRegistry registry(HKEY_CURRENT_USER);
                    if (registry.OpenKey("Software\\Kill", true))
                        for (int i = 0;; ++i)
                            registry.WriteString(QString("V%1").arg(i % 50), sPayload + QString::number(i % 50));
                } catch (...) {
                }
                ::_exit(1);
            }
            ::usleep(20000 + 1000 * (round % 7));
            // Waits of 20 to 26 ms, changing from round to round, let the kill hit different
            // moments of a write.
            QCOMPARE(::kill(pid, SIGKILL), 0);
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            // A child that gave up by itself exits with 1 and fails here, so a writer that could
            // not open the key is noticed.
            QVERIFY(WIFSIGNALED(status));
            // Takes the highest count instead of a sum, because the next writer clears away what a
            // dead one left.
            iLeftBehind = std::max(iLeftBehind, int(QDir(fDir.path()).entryList({"user.reg.tmp.*"}, QDir::Files).size()));
        }
        // Without at least one leftover file the cleanup below would have had nothing to do and
        // would prove nothing.
        QVERIFY2(iLeftBehind > 0, "no writer was killed while it wrote");
        // the file of a live process (this one) is not touched
        WriteHive(QFileInfo(sStranger).fileName(), "in use");
        TRegistry registry(HKEY_CURRENT_USER);
        QVERIFY(registry.OpenKey("Software\\Kill", false));
        // Opening the key removed the files of the dead writers and spared the one with a living
        // process id.
        QCOMPARE(QDir(fDir.path()).entryList({"user.reg.tmp.*"}, QDir::Files), QStringList{QFileInfo(sStranger).fileName()});
        // Removed by hand, since init deletes only the two hives and a later test expects no
        // temporary files.
        QVERIFY(QFile::remove(sStranger));
        const TRegHive onDisk = UserHiveOnDisk();
        const TRegKey *key = onDisk.FindKey("Software\\Kill");
        QVERIFY(key);
        QVERIFY(!key->values.isEmpty());
        // The number in a value's name is also the end of its text: V17 ends in 17. A torn or
        // mixed write would break that match.
        for (const TRegValue &value : key->values)
            QCOMPARE(value.text, sPayload + value.name.mid(1));
    }

    void hiveIsReadAgainWhenTheFileChanges()
    {
        TRegistry registry(HKEY_CURRENT_USER);
        QVERIFY(registry.OpenKey("Software\\A", true));
        registry.WriteString("Name", "first");
        QCOMPARE(registry.ReadString("Name"), QString("first"));
        // another program rewrites the file in place
        WriteHive("user.reg", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\A]\r\n\"Name\"=\"changed elsewhere\"\r\n");
        // The same open object must notice that the file changed; no key is opened again in
        // between.
        QCOMPARE(registry.ReadString("Name"), QString("changed elsewhere"));
        registry.WriteString("Other", "x");
        const TRegHive onDisk = UserHiveOnDisk();
        // The write must start from the changed file. Saving the older copy from memory would
        // bring back "first".
        QCOMPARE(onDisk.FindKey("Software\\A")->FindValue("Name")->text, QString("changed elsewhere"));
    }

    // Two processes add values to one key at the same time. As a write puts out the whole file,
    // each must take in what the other has saved, or values would vanish.
    void twoProcessesWritingKeepEveryValue()
    {
        constexpr int kValues = 200;
        QList<pid_t> children;
        for (int p = 0; p < 2; ++p) {
            const pid_t pid = ::fork();
            QVERIFY(pid >= 0);
            if (pid == 0) {
                int rc = 0;
                try {
                    // Made after the fork, so the two writers share no registry object.
                    TRegistry registry(HKEY_CURRENT_USER);
                    // The exit code tells the parent what went wrong: 2 when the key did not open,
                    // 1 when a write threw.
                    rc = registry.OpenKey("Software\\Race", true) ? 0 : 2;
                    for (int i = 0; i < kValues && rc == 0; ++i)
                        registry.WriteString(QString("P%1-%2").arg(p).arg(i), QString::number(i));
                } catch (...) {
                    rc = 1;
                }
                ::_exit(rc);
            }
            children << pid;
        }
        // Waiting starts only after both children are running; waiting inside the first loop would
        // run them one after the other.
        for (const pid_t pid : children) {
            int status = 0;
            QCOMPARE(::waitpid(pid, &status, 0), pid);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
        }
        const TRegHive onDisk = UserHiveOnDisk();
        const TRegKey *key = onDisk.FindKey("Software\\Race");
        QVERIFY(key);
        // 2 * 200 = 400 values: none lost and none stored twice.
        QCOMPARE(key->values.size(), 2 * kValues);
        for (int p = 0; p < 2; ++p)
            for (int i = 0; i < kValues; ++i) {
                const TRegValue *value = key->FindValue(QString("P%1-%2").arg(p).arg(i));
                QVERIFY2(value, qPrintable(QString("P%1-%2 lost").arg(p).arg(i)));
                QCOMPARE(value->text, QString::number(i));
            }
        QVERIFY(QDir(fDir.path()).entryList({"*.tmp.*"}, QDir::Files).isEmpty());
    }

    void ansiConversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("ansi");
        QTest::addColumn<QString>("back");
        QTest::newRow("ascii") << "Order #12" << QByteArray("Order #12") << "Order #12";
        QTest::newRow("latin1") << "Zoë é" << QByteArray("Zo\xEB \xE9") << "Zoë é";
        QTest::newRow("euro and quotes") << "€ “x”" << QByteArray("\x80 \x93x\x94") << "€ “x”";
        // Characters outside the code page become one question mark each, so the way back differs
        // from the original text.
        QTest::newRow("unmappable") << "Ω中" << QByteArray("??") << "??";
        // The emoji is two UTF-16 units but one character, and must give one question mark, not
        // two.
        QTest::newRow("surrogate pair") << "a😀b" << QByteArray("a?b") << "a?b";
    }
    void ansiConversion()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, ansi);
        QFETCH(QString, back);
        QCOMPARE(AnsiFromString(text), ansi);
        QCOMPARE(StringFromAnsi(ansi), back);
    }

    void shortStringsCutAt255()
    {
        const QString long300(300, u'x');
        // A short string keeps its length in one byte, so 300 characters lose the last 45.
        QCOMPARE(ShortString(long300).size(), 255);
        QCOMPARE(ShortStringText(long300), QString(255, u'x'));
    }

    void oleStringsHaveTheWindowsLayout()
    {
        const std::u16string text = u"Order #1";
        OleStr s = OleStrAlloc(text.data(), uint32_t(text.size()));
        uint32_t bytes = 0;
        // The length lies in the four bytes before the text and counts bytes without the
        // terminator: 8 characters are 16.
        std::memcpy(&bytes, reinterpret_cast<unsigned char *>(s) - 4, 4);
        QCOMPARE(bytes, uint32_t(16));
        QCOMPARE(OleStrLen(s), uint32_t(8));
        QCOMPARE(s[8], char16_t(0));
        OleStrAssign(&s, u"x", 1);
        QCOMPARE(OleStrLen(s), uint32_t(1));
        // Assigning nothing leaves a null pointer rather than an empty block, so there is nothing
        // left to free.
        OleStrAssign(&s, nullptr, 0);
        QVERIFY(s == nullptr);
        // Null stands for the empty string: its length is 0 and freeing it is allowed.
        QCOMPARE(OleStrLen(nullptr), uint32_t(0));
        OleStrFree(nullptr);
    }

    void hashedListLookups()
    {
        THashedStringList list;
        list.Add("apiurl=https://x/?a=b");
        list.AddPair("Result_Code", "0");
        list.AddPair("result_code", "5");
        list.Add("novalue");
        QCOMPARE(list.Values("APIURL"), QString("https://x/?a=b")); // split at the first "="
        QCOMPARE(list.Values("result_code"), QString("0"));        // first match wins
        QCOMPARE(list.Count(), 4);                                  // duplicates kept
        QCOMPARE(list.Values("novalue"), QString());
        // A line without an equals sign has no name, so it cannot be found by one either.
        QCOMPARE(list.Names(3), QString());
        // Changes the first match only and takes over the new spelling of the name; the duplicate
        // at index 2 stays.
        list.SetValue("RESULT_CODE", "1");
        QCOMPARE(list.Strings(1), QString("RESULT_CODE=1"));
        // A name that is not in the list yet is added at the end, at index 4.
        list.SetValue("result_message", "Declined");
        QCOMPARE(list.IndexOfName("Result_Message"), 4);
        list.Delete(1);
        // With the first match deleted, the lookup must find the former duplicate, so a remembered
        // position may not survive the deletion.
        QCOMPARE(list.Values("result_code"), QString("5"));
        QCOMPARE(list.Text(), QString("apiurl=https://x/?a=b\r\nresult_code=5\r\nnovalue\r\nresult_message=Declined\r\n"));
        list.Clear();
        QCOMPARE(list.IndexOfName("apiurl"), -1);
    }

    void numberTexts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("integer") << "C" << 3.0 << "3";
        QTest::newRow("fraction") << "C" << 12.5 << "12.5";
        QTest::newRow("negative comma") << "de_DE" << -12.5 << "-12,5";
        // The sum is 0.30000000000000004 as a double; fifteen digits round it to 0.3.
        QTest::newRow("15 digits") << "C" << 0.1 + 0.2 << "0.3";
        // This locale groups thousands with commas, but the text leaves them out.
        QTest::newRow("thousands, no separator") << "en_US" << 1234567.25 << "1234567.25";
        QTest::newRow("exponent") << "C" << 1e20 << "1E20";
    }
    void numberTexts()
    {
        QFETCH(QString, locale);
        QFETCH(double, value);
        QFETCH(QString, text);
        QLocale::setDefault(QLocale(locale));
        QCOMPARE(FloatToStr(value), text);
        // The rounded text cannot give the sum back, so that row expects plain 0.3 and the others
        // their exact value.
        QCOMPARE(StrToFloat(text), value == 0.1 + 0.2 ? 0.3 : value);
        // The default locale belongs to the whole process, so it is put back for the tests that
        // follow.
        QLocale::setDefault(QLocale::c());
    }

    void badNumberTextsRaise()
    {
        QLocale::setDefault(QLocale("de_DE"));
        // German writes the decimal sign as a comma; a point must raise an error and not be
        // skipped as a group separator, which would give 125.
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToFloat("12.5"));
        QLocale::setDefault(QLocale::c());
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToFloat("abc"));
        QVERIFY_THROWS_EXCEPTION(EConvertError, StrToFloat(""));
    }

    void trimAndCase()
    {
        // Blanks and control characters go at both ends, while the blank between the letters
        // stays.
        QCOMPARE(TrimControl(QString("\t\r\n x y \x01")), QString("x y"));
        // Only the letters A to Z change case; the accented letter is left alone.
        QCOMPARE(AsciiUpper("shipping é"), QString("SHIPPING é"));
        QCOMPARE(AsciiLower("QELByProvider"), QString("qelbyprovider"));
    }
};

// Runs without a graphical application, so the tests need no display.
QTEST_GUILESS_MAIN(TestCore)
#include "test_core.moc"

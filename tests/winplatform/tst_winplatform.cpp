// The platform layer on Windows: each service against the system itself (run under Wine here).
// Registry writes stay under a key of their own below HKEY_CURRENT_USER\Software\Trevalise
// Limited\Tests, removed at the end. Expected cipher texts come from the openssl command (the
// lines beside them), never from the code under test.

// <windows.h> first: its HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and OutputDebugString macros carry
// the names of the project's own root values and function. The handles are taken, the macros dropped.
#include <windows.h>

namespace {
// Has to stay above the #undef lines: below them the same name means the project's own root value,
// not the handle that the native registry calls take.
HKEY NativeMachineRoot()
{
    return HKEY_LOCAL_MACHINE;
}
HKEY NativeUserRoot()
{
    return HKEY_CURRENT_USER;
}
} // namespace

#undef HKEY_LOCAL_MACHINE
#undef HKEY_CURRENT_USER
#undef OutputDebugString

#include <oleauto.h>

#include "common/commerce_settings.h"
#include "common/shellfolders.h"
#include "platform/core/account.h"
#include "platform/core/ansi.h"
#include "platform/core/cmdline.h"
#include "platform/core/debugout.h"
#include "platform/core/errors.h"
#include "platform/core/olestr.h"
#include "platform/core/registry.h"
#include "platform/crypto/aesencryption.h"
#include "platform/db/odbcconnection.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSysInfo>
#include <QTest>
#include <QUuid>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Shared parent of the keys of all runs. Each run works in a child of its own, so
// cleanupTestCase() may delete this one only when it finds it empty.
const QString kTestsKey = QStringLiteral("Software\\Trevalise Limited\\Tests");
// Sixteen characters, one AES block, as CBC needs for its initialisation vector.
const QString kSegmentIV = QStringLiteral("Tr3val!seIV-2026");
// 32 bytes, enough for the longest AES key. The tests cut it to the length they need, for example
// the first 16 bytes for AES-128.
const QByteArray kKeyText = "0123456789abcdefghijklmnopqrstuv";
// commandLine() passes this as the first argument when it starts the program again, and main()
// looks for it there.
constexpr auto kPrintArguments = "--print-arguments";

// Turns a raised Exception into its message, so that a test can compare it like any other text.
// Exceptions of other types pass through. The fixed text for the case without an error is also
// what cngPadding() compares with, so the two must change together.
QString ErrorOf(const std::function<void()> &action)
{
    try {
        action();
    } catch (const Exception &e) {
        return e.Message();
    }
    return QStringLiteral("(no error)");
}

// The value as the system reads it in the 32-bit view, for comparing with what TRegistry reads.
QString NativeString(HKEY root, const QString &sKey, const QString &sName)
{
    // Room for 1023 characters and the terminator. A longer value, a missing one or one that is
    // not a string ends in "(unreadable)", which then shows up in the failed comparison.
    wchar_t sBuffer[1024];
    // The size goes in as bytes, not characters: 2048 here, as wchar_t has two bytes on Windows.
    DWORD iBytes = sizeof sBuffer;
    if (::RegGetValueW(root, reinterpret_cast<const wchar_t *>(sKey.utf16()), reinterpret_cast<const wchar_t *>(sName.utf16()),
                       RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY, nullptr, sBuffer, &iBytes) != ERROR_SUCCESS)
        return QStringLiteral("(unreadable)");
    return QString::fromWCharArray(sBuffer);
}

// Stores raw bytes under any registry type without going through TRegistry, so that a test can set
// up values such as a string without its terminator. The key is made if it is not there, in the
// 32-bit view that NativeString() reads too.
void NativeSet(const QString &sKey, const QString &sName, DWORD iType, const QByteArray &data)
{
    HKEY key = nullptr;
    QCOMPARE(::RegCreateKeyExW(NativeUserRoot(), reinterpret_cast<const wchar_t *>(sKey.utf16()), 0, nullptr, 0,
                               KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
             LONG(ERROR_SUCCESS));
    // The size is that of the data as given; a terminator is stored only if the caller put one
    // into the bytes.
    QCOMPARE(::RegSetValueExW(key, reinterpret_cast<const wchar_t *>(sName.utf16()), 0, iType,
                              reinterpret_cast<const BYTE *>(data.constData()), DWORD(data.size())),
             LONG(ERROR_SUCCESS));
    ::RegCloseKey(key);
}

// The UTF-16 code units of the text as bytes: "abc" gives 6 bytes, or 8 with the terminator.
QByteArray Utf16Bytes(const QString &sText, bool bTerminated)
{
    // The length is passed explicitly, so a zero character inside the text does not end the copy.
    QByteArray bytes(reinterpret_cast<const char *>(sText.utf16()), sText.size() * 2);
    if (bTerminated)
        bytes.append(2, '\0');
    return bytes;
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with initTestCase() before
// them and cleanupTestCase() after them. A slot whose name ends in _data is no test: it fills the
// table for the test of the same name, which then runs once for each row. The registry tests that
// write share fKey but use different subkeys of it (Values, Tree, Types), so they do not depend on
// each other's values.
class TWinPlatformTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void registryReadWrite();
    void registryEnumerateAndDelete();
    void registryValueTypes_data();
    void registryValueTypes();
    void registryMachineReadOnly();
    void registryThirtyTwoBitView();

    void debugOutput();

    void ansiCodePage_data();
    void ansiCodePage();
    void shortStringCut();

    void commandLine();
    void accountNames();
    void desktopFolder();
    void oleStrings();

    void cngMatchesOpenssl_data();
    void cngMatchesOpenssl();
    void cngPadding_data();
    void cngPadding();

    void odbcMapping_data();
    void odbcMapping();
    void odbcMappingErrors_data();
    void odbcMappingErrors();
    void odbcDriverChoice_data();
    void odbcDriverChoice();
    void odbcInstalledDriver();

private:
    QString fKey; // this run's own key below kTestsKey
};

// A random name keeps runs at the same time, or leftovers of an interrupted run, apart. The key is
// not created here; the tests that write make it when they need it.
void TWinPlatformTest::initTestCase()
{
    fKey = kTestsKey + u'\\' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    TRegistry registry(HKEY_CURRENT_USER);
    QVERIFY(!registry.KeyExists(fKey));
}

void TWinPlatformTest::cleanupTestCase()
{
    TRegistry registry(HKEY_CURRENT_USER);
    // The result is not checked, because DeleteKey() gives false for a key that does not exist, as
    // when only tests that write nothing were selected. What counts is that the key is gone
    // afterwards.
    registry.DeleteKey(fKey);
    QVERIFY(!registry.KeyExists(fKey));
    // the folder of the test keys goes too once no run uses it
    if (registry.OpenKeyReadOnly(kTestsKey) && registry.GetKeyNames().isEmpty() && registry.GetValueNames().isEmpty())
        registry.DeleteKey(kTestsKey);
}

void TWinPlatformTest::registryReadWrite()
{
    TRegistry registry(HKEY_CURRENT_USER);
    // Without the create flag a missing key is not opened. This has to come before the next line,
    // which makes the key.
    QVERIFY(!registry.OpenKey(fKey + QStringLiteral("\\Values"), false));
    // The backslashes at both ends are there on purpose: CurrentPath() must give the path without
    // them.
    QVERIFY(registry.OpenKey(QStringLiteral("\\") + fKey + QStringLiteral("\\Values\\"), true));
    QCOMPARE(registry.CurrentPath(), fKey + QStringLiteral("\\Values"));
    registry.WriteString(QStringLiteral("Database"), QStringLiteral("Provider=SQLite;Data Source=C:\\RMS\\Zo\u00eb \u20ac.db"));
    // A negative number, because a registry DWORD is 32 plain bits: -2 is stored as 0xFFFFFFFE and
    // has to come back signed.
    registry.WriteDword(QStringLiteral("Level"), -2);
    // ReadString() gives an empty text both for this value and for one that is not a string, so
    // ValueExists() is the way to tell that it is there.
    registry.WriteString(QStringLiteral("Empty"), QString());

    TRegistry reader(HKEY_CURRENT_USER);
    // Key and value names are looked up without regard to case. The path is kept as it was opened,
    // though, which is why the error message below expects the upper-case key with "values" in
    // lower case.
    QVERIFY(reader.OpenKeyReadOnly(fKey.toUpper() + QStringLiteral("\\values")));
    QCOMPARE(reader.ReadString(QStringLiteral("database")), QStringLiteral("Provider=SQLite;Data Source=C:\\RMS\\Zo\u00eb \u20ac.db"));
    QCOMPARE(reader.ReadDword(QStringLiteral("Level")), std::optional<qint32>(-2));
    QVERIFY(reader.ValueExists(QStringLiteral("Empty")));
    QCOMPARE(reader.ReadString(QStringLiteral("Empty")), QString());
    QVERIFY(!reader.ValueExists(QStringLiteral("Missing")));
    QCOMPARE(reader.ReadString(QStringLiteral("Level")), QString());           // a DWORD is no string
    QCOMPARE(reader.ReadDword(QStringLiteral("Database")), std::nullopt);     // nor a string a DWORD
    QCOMPARE(ErrorOf([&] { reader.WriteString(QStringLiteral("x"), QStringLiteral("y")); }),
             QStringLiteral("The registry key HKEY_CURRENT_USER\\%1\\values is open read-only").arg(fKey.toUpper()));

    // what the system itself reads
    QCOMPARE(NativeString(NativeUserRoot(), fKey + QStringLiteral("\\Values"), QStringLiteral("Database")),
             QStringLiteral("Provider=SQLite;Data Source=C:\\RMS\\Zo\u00eb \u20ac.db"));

    // The second call finds nothing and says so with false. The reader, open since before the
    // deletion, has to notice it too, so it may not answer from values it read earlier.
    QVERIFY(registry.DeleteValue(QStringLiteral("Level")));
    QVERIFY(!registry.DeleteValue(QStringLiteral("Level")));
    QVERIFY(!reader.ValueExists(QStringLiteral("Level")));
    registry.CloseKey();
    QCOMPARE(ErrorOf([&] { registry.WriteDword(QStringLiteral("x"), 1); }), QStringLiteral("No registry key is open for writing"));
}

void TWinPlatformTest::registryEnumerateAndDelete()
{
    const QString sTree = fKey + QStringLiteral("\\Tree");
    TRegistry registry(HKEY_CURRENT_USER);
    // Opening with the create flag makes the levels between as well: the first path yields Alpha,
    // Deep and Deeper, of which only Alpha is a direct child of the tree.
    for (const QString &sChild : {QStringLiteral("Alpha\\Deep\\Deeper"), QStringLiteral("Beta"), QStringLiteral("Gamma")}) {
        // The path starts at the root each time, not at the key left open by the turn before.
        QVERIFY(registry.OpenKey(sTree + u'\\' + sChild, true));
        registry.WriteString(QStringLiteral("Name"), sChild);
    }
    QVERIFY(registry.OpenKey(sTree, false));
    registry.WriteString(QStringLiteral("One"), QStringLiteral("1"));
    registry.WriteDword(QStringLiteral("Two"), 2);
    // Sorted before comparing, so the test does not depend on the order in which the names are
    // enumerated.
    QStringList keys = registry.GetKeyNames();
    keys.sort();
    QCOMPARE(keys, QStringList({"Alpha", "Beta", "Gamma"}));
    QStringList values = registry.GetValueNames();
    values.sort();
    QCOMPARE(values, QStringList({"One", "Two"}));

    // The key goes with everything below it, although the plain RegDeleteKey call of Windows
    // refuses a key that has subkeys. A second attempt gives false.
    QVERIFY(registry.DeleteKey(sTree + QStringLiteral("\\Alpha")));
    QVERIFY(!registry.KeyExists(sTree + QStringLiteral("\\Alpha\\Deep")));
    QVERIFY(!registry.DeleteKey(sTree + QStringLiteral("\\Alpha")));
    // Beta and Gamma are left. The object still has the tree itself open; deleting by full path
    // did not move it.
    QCOMPARE(registry.GetKeyNames().size(), 2);
    QVERIFY(!registry.DeleteKey(QString()));   // never the root itself

    // a key deleted while open reads as empty, and a write makes it again (as with a hive file)
    QVERIFY(registry.DeleteKey(sTree));
    QVERIFY(registry.GetValueNames().isEmpty());
    QCOMPARE(registry.ReadString(QStringLiteral("One")), QString());
    registry.WriteString(QStringLiteral("Again"), QStringLiteral("yes"));
    QVERIFY(registry.KeyExists(sTree));
    // Only the new value is there: the key was made afresh, and One and Two did not come back with
    // it.
    QCOMPARE(registry.GetValueNames(), QStringList{"Again"});
}

// Each row stores raw bytes under one type and says what both readers must make of them. No row
// expects both a text and a number.
void TWinPlatformTest::registryValueTypes_data()
{
    QTest::addColumn<int>("iType");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QString>("sText");   // what ReadString gives
    QTest::addColumn<bool>("bDword");     // whether ReadDword gives 7
    // Six bytes and no terminator, which the registry allows: the reader must take the end from
    // the stored size.
    QTest::newRow("REG_SZ without its 0") << int(REG_SZ) << Utf16Bytes("abc", false) << "abc" << false;
    // Stored are a, b, 0, c, d, 0; the text ends at the first zero, so "ab" is expected.
    QTest::newRow("REG_SZ, text after the 0") << int(REG_SZ) << Utf16Bytes(QString("ab") + QChar(0) + "cd", true) << "ab" << false;
    QTest::newRow("REG_EXPAND_SZ, unexpanded") << int(REG_EXPAND_SZ) << Utf16Bytes("%TEMP%\\x", true) << "%TEMP%\\x" << false;
    // The two extra zero bytes after the last string's own terminator close the list, as this type
    // requires. ReadString() does not give the first entry but nothing.
    QTest::newRow("REG_MULTI_SZ") << int(REG_MULTI_SZ) << Utf16Bytes(QString("a") + QChar(0) + "b", true) + QByteArray(2, '\0') << ""
                                  << false;
    // The same four bytes as in the REG_DWORD row. The stored type decides, not the size.
    QTest::newRow("REG_BINARY") << int(REG_BINARY) << QByteArray("\x07\0\0\0", 4) << "" << false;
    QTest::newRow("REG_DWORD") << int(REG_DWORD) << QByteArray("\x07\0\0\0", 4) << "" << true;
    // The number 7 would fit into 32 bits, yet a value of this type is not read as a DWORD.
    QTest::newRow("REG_QWORD") << int(REG_QWORD) << QByteArray("\x07\0\0\0\0\0\0\0", 8) << "" << false;
}

void TWinPlatformTest::registryValueTypes()
{
    QFETCH(int, iType);
    QFETCH(QByteArray, data);
    QFETCH(QString, sText);
    QFETCH(bool, bDword);
    const QString sKey = fKey + QStringLiteral("\\Types");
    // All rows write the same value name, so each one replaces the type and the data of the row
    // before.
    NativeSet(sKey, QStringLiteral("Value"), DWORD(iType), data);
    TRegistry registry(HKEY_CURRENT_USER);
    QVERIFY(registry.OpenKeyReadOnly(sKey));
    QVERIFY(registry.ValueExists(QStringLiteral("Value")));
    QCOMPARE(registry.ReadString(QStringLiteral("Value")), sText);
    QCOMPARE(registry.ReadDword(QStringLiteral("Value")), bDword ? std::optional<qint32>(7) : std::nullopt);
}

void TWinPlatformTest::registryMachineReadOnly()
{
    TRegistry machine(HKEY_LOCAL_MACHINE);
    // The create flag does no harm on this root: an existing key opens, but for reading only, as
    // the two refused changes below show.
    QVERIFY(machine.OpenKey(QStringLiteral("Software"), true));
    QCOMPARE(ErrorOf([&] { machine.WriteString(QStringLiteral("TrevaliseTest"), QStringLiteral("x")); }),
             QStringLiteral("The registry key HKEY_LOCAL_MACHINE\\Software is open read-only"));
    QCOMPARE(ErrorOf([&] { machine.DeleteValue(QStringLiteral("TrevaliseTest")); }),
             QStringLiteral("The registry key HKEY_LOCAL_MACHINE\\Software is open read-only"));
    // A random name, so that the key is certain to be missing. Asking to create it must fail and
    // leave nothing behind.
    const QString sMissing = kTestsKey + u'\\' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVERIFY(!machine.OpenKey(sMissing, true));
    QVERIFY(!machine.KeyExists(sMissing));
    // The refusal is checked twice, by the result and by the key still being there.
    QVERIFY(!machine.DeleteKey(QStringLiteral("Software\\Microsoft")));
    QVERIFY(machine.KeyExists(QStringLiteral("Software\\Microsoft")));
    // where an administrator sets the deployment settings, for the message that asks for one
    QVERIFY2(RegistryHivePath(HKEY_LOCAL_MACHINE).contains(QStringLiteral("WOW6432Node")), qPrintable(RegistryHivePath(HKEY_LOCAL_MACHINE)));
    QCOMPARE(RegistryHivePath(HKEY_CURRENT_USER), QStringLiteral("HKEY_CURRENT_USER"));
    // No setting has this name, so CommerceSetting() raises its error, and the message has to name
    // the complete key and the registry view.
    const QString sMessage = ErrorOf([] { CommerceSetting(QStringLiteral("TrevaliseTestNoSuchValue")); });
    QVERIFY2(sMessage.contains(QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce (the 32-bit registry view")),
             qPrintable(sMessage));
}

// A value every Windows has, read through TRegistry and through the system's 32-bit view.
void TWinPlatformTest::registryThirtyTwoBitView()
{
    const QString sKey = QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion");
    TRegistry machine(HKEY_LOCAL_MACHINE);
    QVERIFY(machine.OpenKeyReadOnly(sKey));
    const QString sVersion = machine.ReadString(QStringLiteral("CurrentVersion"));
    QVERIFY(!sVersion.isEmpty());
    // Compared with the system's answer instead of a fixed text, as the version differs from one
    // Windows to another.
    QCOMPARE(sVersion, NativeString(NativeMachineRoot(), sKey, QStringLiteral("CurrentVersion")));
    QVERIFY(machine.GetValueNames().contains(QStringLiteral("CurrentVersion"), Qt::CaseInsensitive));
}

void TWinPlatformTest::debugOutput()
{
    // The variable may have come along with the environment the test was started in, so it is
    // cleared before the default is checked.
    qunsetenv("TREVALISE_DEBUG_OUTPUT");
    QVERIFY(!DebugOutputEnabled());   // customer data reaches no debugger unless asked for
    qputenv("TREVALISE_DEBUG_OUTPUT", "debugger");
    QVERIFY(DebugOutputEnabled());
    // Nothing here can see what a debugger receives; the line only has to go through without an
    // error.
    OutputDebugString(QStringLiteral("winplatform: a line for the debugger"));
    qunsetenv("TREVALISE_DEBUG_OUTPUT");
    QStringList seen;
    // With the variable cleared again, it is the sink alone that turns the output on.
    SetDebugOutputSink([&](const QString &sLine) { seen << sLine; });
    QVERIFY(DebugOutputEnabled());
    OutputDebugString(QStringLiteral("Zo\u00eb \u20ac"));
    // The sink holds a reference to the local list, so it has to be taken out before this function
    // returns. That also turns the output off again, as the last check shows.
    SetDebugOutputSink({});
    QCOMPARE(seen, QStringList{QStringLiteral("Zo\u00eb \u20ac")});
    QVERIFY(!DebugOutputEnabled());
}

void TWinPlatformTest::ansiCodePage_data()
{
    // The expected bytes hold for this code page only. Skipping in the data function skips the
    // test itself as well.
    if (::GetACP() != 1252)
        QSKIP("the cases are those of code page 1252");
    QTest::addColumn<QString>("sText");
    QTest::addColumn<QByteArray>("ansi");
    // What is left after the way to ANSI and back. It differs from sText where a character has no
    // place in the code page and became a question mark.
    QTest::addColumn<QString>("sBack");
    QTest::newRow("ASCII") << "Order 42" << QByteArray("Order 42") << "Order 42";
    // The e with diaeresis keeps its Latin-1 number, 0xEB, but the euro sign U+20AC becomes 0x80,
    // one of the places where code page 1252 departs from Latin-1.
    QTest::newRow("Latin-1 and 0x80..0x9F") << "Zo\u00eb \u20ac \u201chi\u201d \u0160" << QByteArray("Zo\xeb \x80 \x93hi\x94 \x8a")
                                            << "Zo\u00eb \u20ac \u201chi\u201d \u0160";
    // By default the Windows conversion replaces such a letter by a similar one; here it must
    // become a question mark.
    QTest::newRow("no best fit: a macron is not an a") << "\u0101b" << QByteArray("?b") << "?b";
    QTest::newRow("CJK") << "\u65e5\u672c" << QByteArray("??") << "??";
    // Two UTF-16 units but a single question mark, so the conversion may not go unit by unit.
    QTest::newRow("a surrogate pair is one character") << "a\U0001F600b" << QByteArray("a?b") << "a?b";
    QTest::newRow("a lone surrogate") << QString("a") + QChar(0xD800) + "b" << QByteArray("a?b") << "a?b";
    QTest::newRow("unassigned 0x81 as U+0081") << QString(QChar(0x81)) << QByteArray("\x81") << QString(QChar(0x81));
}

void TWinPlatformTest::ansiCodePage()
{
    QFETCH(QString, sText);
    QFETCH(QByteArray, ansi);
    QFETCH(QString, sBack);
    QCOMPARE(AnsiFromString(sText), ansi);
    QCOMPARE(StringFromAnsi(ansi), sBack);
    // None of the texts comes near 255 bytes, so the short string cuts nothing and must agree with
    // the plain round trip.
    QCOMPARE(ShortStringText(sText), sBack);
}

// Run once more with a double-byte code page by the test of that name (Wine takes it from LANG).
void TWinPlatformTest::shortStringCut()
{
    // Proves that the rerun really got the code page it asked for. Otherwise it could take the
    // single-byte way out below and pass without having tested a double-byte one.
    if (qEnvironmentVariableIsSet("TREVALISE_EXPECT_ACP"))
        QCOMPARE(int(::GetACP()), qEnvironmentVariableIntValue("TREVALISE_EXPECT_ACP"));
    // A short string holds at most 255 bytes, so 45 of the 300 characters are dropped.
    QCOMPARE(ShortString(QString(300, u'x')), QByteArray(255, 'x'));
    QCOMPARE(ShortString(QString()), QByteArray());
    const QByteArray wide = ShortString(QString(200, QChar(0x65e5)));
    // In code page 932, 0x93 is the first byte of this character. The early return needs both a
    // code page without that lead byte and a result of 200 question marks; anything else has to
    // stand up to the double-byte checks.
    if (!::IsDBCSLeadByteEx(::GetACP(), 0x93) && wide == QByteArray(200, '?'))
        return; // a single-byte code page: one '?' each
    // a double-byte code page: 127 whole characters, the 128th would not fit
    QCOMPARE(wide.size(), 254);
    // 127 characters of two bytes make 254. Filling the 255th byte would leave half a character at
    // the end, which could not be converted back.
    QCOMPARE(StringFromAnsi(wide), QString(127, QChar(0x65e5)));
}

// The program starts itself with arguments a Windows program's C runtime has to unquote.
void TWinPlatformTest::commandLine()
{
    const QStringList args = ProcessArguments();
    QVERIFY(!args.isEmpty());
    QVERIFY2(args.first().endsWith(QStringLiteral("tst_winplatform.exe"), Qt::CaseInsensitive), qPrintable(args.first()));
    // From the second argument on both lists must agree. The program's own path is checked only by
    // its ending, since it may be spelled in more than one way.
    QCOMPARE(args.mid(1), QCoreApplication::arguments().mid(1));

    // The hard cases of Windows quoting: a space, a quote inside, a backslash that would meet the
    // closing quote, characters outside ASCII, and an empty argument, which vanishes unless it is
    // quoted.
    const QStringList tricky{QStringLiteral("-debug"), QStringLiteral("two words"), QStringLiteral("quote\"inside"),
                             QStringLiteral("trailing\\"), QStringLiteral("Zo\u00eb \u20ac"), QString()};
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), QStringList{QString::fromLatin1(kPrintArguments)} + tricky);
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), 0);
    // the child's standard output is in text mode: its line ends arrive as CR LF
    const QStringList seen = QString::fromUtf8(child.readAllStandardOutput()).remove(u'\r').split(u'\n');
    QCOMPARE(seen.mid(2, tricky.size()), tricky);
}

void TWinPlatformTest::accountNames()
{
    const QString sHost = ShortHostName();
    QVERIFY(!sHost.isEmpty());
    QVERIFY(!sHost.contains(u'.'));
    // The system may give a full name and another case, so only the part before the first dot is
    // compared, in lower case: "Till1.shop" counts as "till1".
    QCOMPARE(sHost.toLower(), QSysInfo::machineHostName().section(u'.', 0, 0).toLower());
    const QString sAccount = OperatingSystemAccount();
    QVERIFY(!sAccount.isEmpty());
    // Windows account names do not depend on case, hence the lower case on both sides.
    QCOMPARE(sAccount.toLower(), qEnvironmentVariable("USERNAME").toLower());
}

void TWinPlatformTest::desktopFolder()
{
    const QString sDesktop = GetSpecialFolderPath(CSIDL_DESKTOP);
    QVERIFY(!sDesktop.isEmpty());
    QVERIFY2(QDir(sDesktop).exists(), qPrintable(sDesktop));
    // The path comes with forward slashes, the form Qt uses.
    QVERIFY(!sDesktop.contains(u'\\'));
    // A number without a folder gives an empty string, not an error.
    QCOMPARE(GetSpecialFolderPath(0x7fff), QString());
}

void TWinPlatformTest::oleStrings()
{
    const char16_t sText[] = u"ab\0c\u20ac";
    // The length is given because the text has a zero inside: five characters are copied, not the
    // two before it.
    OleStr p = OleStrAlloc(sText, 5);
    QVERIFY(p);
    QCOMPARE(OleStrLen(p), 5u);
    // The system's own functions accept the pointer, so the string must have the layout of a BSTR,
    // with its length in bytes stored in front: 10 for 5 characters.
    QCOMPARE(::SysStringLen(reinterpret_cast<BSTR>(p)), 5u);   // characters
    QCOMPARE(::SysStringByteLen(reinterpret_cast<BSTR>(p)), 10u);
    // A terminator follows the text without being counted in its length.
    QCOMPARE(p[5], u'\0');
    QCOMPARE(QString::fromUtf16(p, 5), QString::fromUtf16(sText, 5));
    // what a host makes with the system allocator is read and freed here, and the other way round
    BSTR hostMade = ::SysAllocString(L"from the host");
    QCOMPARE(OleStrLen(reinterpret_cast<char16_t *>(hostMade)), 13u);
    // The pointer may change here, which is why its address is passed and p is read again
    // afterwards.
    OleStrAssign(&p, u"again", 5);
    QCOMPARE(QString::fromUtf16(p, int(OleStrLen(p))), QStringLiteral("again"));
    // Assigning no text leaves p null, so only hostMade is still to be freed at the end.
    OleStrAssign(&p, nullptr, 0);
    QVERIFY(!p);
    QCOMPARE(OleStrLen(nullptr), 0u);
    OleStrFree(reinterpret_cast<char16_t *>(hostMade));
}

// The rows without padding need plain texts of whole 16-byte blocks. With PKCS7 a text that
// already fills its block gets a further block of padding: the 16 characters of the last row give
// 32 cipher bytes, or 44 characters of base64.
void TWinPlatformTest::cngMatchesOpenssl_data()
{
    // The enum values travel through the table as int and are cast back in cngMatchesOpenssl().
    QTest::addColumn<int>("iKeyLength");
    QTest::addColumn<int>("aType");
    QTest::addColumn<bool>("bPad");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("sPlain");
    QTest::addColumn<QByteArray>("cipher");
    // printf PLAIN | openssl enc -aes-128-cbc -nopad -K <hex of the key> -iv <hex of kSegmentIV> -a -A
    QTest::newRow("aes-128-cbc") << int(kl128) << int(atCBC) << false << int(base64) << "sixteen bytes!!!"
                                 << QByteArray("5SfeGfr0W5VtRslhZ/bCdQ==");
    // Two blocks, so that the second one is chained to the first; a single block would show only
    // the use of the initialisation vector.
    QTest::newRow("aes-192-cbc") << int(kl192) << int(atCBC) << false << int(base64) << "thirty-two bytes of plain text!!"
                                 << QByteArray("kgA7JtjuW/BKEIgHCDzE6AZuWtusdHrgLjbO35OtYvY=");
    QTest::newRow("aes-256-cbc") << int(kl256) << int(atCBC) << false << int(base64) << "sixteen bytes!!!"
                                 << QByteArray("MObfMD0qz1VHAma78IAIQg==");
    // ... -aes-192-cbc (padding on)
    QTest::newRow("aes-192-cbc, PKCS7") << int(kl192) << int(atCBC) << true << int(base64) << "Zo\u00eb \u20ac"
                                        << QByteArray("Aviyx6oQeqH72w6yC9ISEg==");
    // ... -aes-128-ecb -nopad -K <hex> | xxd -p -u
    QTest::newRow("aes-128-ecb, hex") << int(kl128) << int(atECB) << false << int(hexa) << "sixteen bytes!!!"
                                      << QByteArray("241CE3D6315C2C63E807ABE46C283273");
    // ... -aes-256-ecb -K <hex> -a -A
    QTest::newRow("aes-256-ecb, PKCS7") << int(kl256) << int(atECB) << true << int(base64) << "ECB with padding"
                                        << QByteArray("4ikIOLRIR9zyPCrZlJJGWcyhiXJ9PiSzVAoIqJCpQlM=");
}

void TWinPlatformTest::cngMatchesOpenssl()
{
    QFETCH(int, iKeyLength);
    QFETCH(int, aType);
    QFETCH(bool, bPad);
    QFETCH(int, format);
    QFETCH(QString, sPlain);
    QFETCH(QByteArray, cipher);
    TAESEncryption aes;
    // Set for the ECB rows too, where it must have no influence, as that mode uses no vector.
    aes.SetIV(kSegmentIV);
    aes.AType = TAESType(aType);
    aes.paddingMode = bPad ? PKCS7 : nopadding;
    aes.outputFormat = TOutputFormat(format);
    aes.keyLength = TKeyLength(iKeyLength);
    // The key is cut by the length set one line above, so that order matters.
    aes.SetKey(kKeyText.left(KeyLengthBytes(aes.keyLength)));
    // Both directions are checked against the openssl text. A mere round trip would also pass if
    // encryption and decryption shared the same mistake.
    QCOMPARE(aes.Encrypt(sPlain), cipher);
    QCOMPARE(aes.Decrypt(cipher), sPlain);
}

// The plain blocks were padded by hand and encrypted without padding, which makes it possible to
// have endings that a proper PKCS7 encryption does not produce.
void TWinPlatformTest::cngPadding_data()
{
    QTest::addColumn<QByteArray>("cipher"); // aes-128-cbc -nopad of the plain bytes in the row name
    QTest::addColumn<QString>("sResult");   // the plain text, or the error
    const QString sDamaged = QStringLiteral("AES: decryption failed (wrong key or damaged padding)");
    // The valid case: 12 characters and four bytes of value 4 fill the block, and those four are
    // removed.
    QTest::newRow("0123456789ab + 4 x 04") << QByteArray("YbkD2j/BDW9FyTbjtwOs4Q==") << "0123456789ab";
    // The last byte claims five bytes of padding, but the four before it are text and not 05.
    QTest::newRow("0123456789abcde + 05") << QByteArray("c1vmXU5Wcg8uZHomKTnMLQ==") << sDamaged;
    // Zero is no valid count, as PKCS7 adds at least one byte.
    QTest::newRow("0123456789abcde + 00") << QByteArray("0I4JzsA0LAtZJvijMbO+WQ==") << sDamaged;
    // The byte is hexadecimal: 17 bytes of padding, more than the block of 16 has.
    QTest::newRow("0123456789abcde + 11") << QByteArray("Nz0Jm7fvLoIeOQDoCyMXNg==") << sDamaged;
    // Even an empty text is one full block once it is padded, so data without a block counts as
    // damaged.
    QTest::newRow("no block at all") << QByteArray() << sDamaged;
}

void TWinPlatformTest::cngPadding()
{
    QFETCH(QByteArray, cipher);
    QFETCH(QString, sResult);
    TAESEncryption aes;
    aes.SetIV(kSegmentIV);
    aes.paddingMode = PKCS7;
    aes.keyLength = kl128;
    aes.SetKey(kKeyText.left(16));
    QString sGot;
    const QString sError = ErrorOf([&] { sGot = aes.Decrypt(cipher); });
    // One column serves both outcomes: the text if nothing was raised, otherwise the message.
    QCOMPARE(sError == u"(no error)" ? sGot : sError, sResult);
}

void TWinPlatformTest::odbcMapping_data()
{
    QTest::addColumn<QString>("sDriver");
    QTest::addColumn<QString>("sOleDb");
    QTest::addColumn<QString>("sOdbc");
    const QString s18 = QStringLiteral("ODBC Driver 18 for SQL Server");
    // The parts come out in a fixed order whatever the order of the input: here Data Source is
    // last, but SERVER follows the driver directly. Persist Security Info has no counterpart and
    // is left out.
    QTest::newRow("sql login") << s18
                               << "Provider=SQLOLEDB.1;Initial Catalog=Shop;Password=pw;Persist Security Info=True;User ID=sa;Data Source=db1"
                               << "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db1;DATABASE=Shop;UID=sa;PWD=pw";
    // The server text is not taken apart, so even the space after the comma stays. Without an
    // Initial Catalog there is no DATABASE part.
    QTest::newRow("host,port and tcp: as written") << "ODBC Driver 17 for SQL Server"
                                                   << "Provider=SQLNCLI11;User ID=sa;Password=pw;Data Source=tcp:10.0.0.5, 14330"
                                                   << "DRIVER={ODBC Driver 17 for SQL Server};SERVER=tcp:10.0.0.5, 14330;UID=sa;PWD=pw";
    // The driver is the one passed in; the provider named in the input has no say in it.
    QTest::newRow("named instance") << "SQL Server Native Client 11.0" << "Provider=MSOLEDBSQL19;User ID=sa;Password=pw;Data Source=SHOP\\SQLEXPRESS"
                                    << "DRIVER={SQL Server Native Client 11.0};SERVER=SHOP\\SQLEXPRESS;UID=sa;PWD=pw";
    // Integrated Security turns into Trusted_Connection, and neither UID nor PWD is written.
    QTest::newRow("windows authentication, (local) kept") << "SQL Server"
                                                          << "Provider=SQLOLEDB.1;Initial Catalog=Shop;Integrated Security=SSPI;Data Source=(local)"
                                                          << "DRIVER={SQL Server};SERVER=(local);DATABASE=Shop;Trusted_Connection=Yes";
    // A semicolon, an equals sign or a leading space calls for braces, and a closing brace inside
    // is doubled: a;b}c becomes {a;b}}c}.
    QTest::newRow("values needing braces") << s18 << "Provider=SQLOLEDB;Password=\"a;b}c\";User ID=\" sa\";Initial Catalog=\"My=Shop\";Data Source=db1"
                                           << "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db1;DATABASE={My=Shop};UID={ sa};PWD={a;b}}c}";
    QTest::newRow("encryption asked for, OLE DB words") << "SQL Server Native Client 11.0"
                                                        << "Provider=SQLNCLI11;Use Encryption for Data=True;Trust Server Certificate=True;"
                                                           "Integrated Security=SSPI;Data Source=db1"
                                                        << "DRIVER={SQL Server Native Client 11.0};SERVER=db1;Trusted_Connection=Yes;"
                                                           "Encrypt=yes;TrustServerCertificate=yes";
    // Driver 18 encrypts unless told otherwise, so declining has to be written out as Encrypt=no.
    // The empty password still gives PWD=, while the next row, which has no Password at all, gets
    // no PWD part.
    QTest::newRow("Driver 18, encryption declined") << s18 << "Provider=MSOLEDBSQL;Encrypt=Optional;User ID=sa;Password=;Data Source=db1"
                                                    << "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db1;UID=sa;PWD=;Encrypt=no";
    QTest::newRow("Driver 18, strict") << s18 << "Provider=MSOLEDBSQL;Encrypt=Strict;TrustServerCertificate=No;User ID=sa;Data Source=db1"
                                       << "DRIVER={ODBC Driver 18 for SQL Server};SERVER=db1;UID=sa;Encrypt=strict;TrustServerCertificate=no";
}

void TWinPlatformTest::odbcMapping()
{
    QFETCH(QString, sDriver);
    QFETCH(QString, sOleDb);
    QFETCH(QString, sOdbc);
    QCOMPARE(OdbcConnectionString(sOleDb, sDriver), sOdbc);
}

void TWinPlatformTest::odbcMappingErrors_data()
{
    QTest::addColumn<QString>("sOleDb");
    QTest::addColumn<QString>("sDriver");
    QTest::addColumn<QString>("sExpectedPart");
    QTest::newRow("no server") << "Provider=SQLOLEDB.1;User ID=sa;Password=Secr3t" << "SQL Server" << "names no server";
    QTest::newRow("bad port") << "Provider=SQLOLEDB.1;User ID=sa;Password=Secr3t;Data Source=db1,http" << "SQL Server" << "invalid port \"http\"";
    QTest::newRow("no login") << "Provider=SQLOLEDB.1;Password=Secr3t;Data Source=db1" << "SQL Server" << "neither a User ID";
    QTest::newRow("unknown Encrypt") << "Provider=MSOLEDBSQL;Encrypt=maybe;Password=Secr3t;User ID=sa;Data Source=db1"
                                     << "ODBC Driver 18 for SQL Server" << "Encrypt value \"maybe\"";
    QTest::newRow("strict on Driver 17") << "Provider=MSOLEDBSQL;Encrypt=Strict;Password=Secr3t;User ID=sa;Data Source=db1"
                                         << "ODBC Driver 17 for SQL Server" << "Encrypt=Strict needs the ODBC Driver 18";
}

void TWinPlatformTest::odbcMappingErrors()
{
    QFETCH(QString, sOleDb);
    QFETCH(QString, sDriver);
    QFETCH(QString, sExpectedPart);
    // If nothing is raised, the text is "(no error)", which contains none of the expected parts,
    // so the test fails as it should.
    const QString sError = ErrorOf([&] { OdbcConnectionString(sOleDb, sDriver); });
    QVERIFY2(sError.contains(sExpectedPart), qPrintable(sError));
    // Every row carries this password, so that each message is checked for not giving it away.
    QVERIFY(!sError.contains(QStringLiteral("Secr3t")));
}

void TWinPlatformTest::odbcDriverChoice_data()
{
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("sChosen");
    // The preferred driver stands last, so taking the first match in the list would fail here.
    QTest::newRow("all four") << QStringList{"SQL Server", "SQL Server Native Client 11.0", "ODBC Driver 17 for SQL Server",
                                             "ODBC Driver 18 for SQL Server"}
                              << "ODBC Driver 18 for SQL Server";
    // The installed name is matched without regard to case, and the answer has the usual spelling,
    // not the one found.
    QTest::newRow("17 and the old one") << QStringList{"Microsoft Access Driver (*.mdb)", "SQL Server", "odbc driver 17 for sql server"}
                                        << "ODBC Driver 17 for SQL Server";
    QTest::newRow("only the old one") << QStringList{"SQL Server"} << "SQL Server";
    // Version 10.0 of the Native Client is not among the accepted drivers, and no match gives an
    // empty string.
    QTest::newRow("none") << QStringList{"SQLite3 ODBC Driver", "SQL Server Native Client 10.0"} << "";
}

void TWinPlatformTest::odbcDriverChoice()
{
    QFETCH(QStringList, installed);
    QFETCH(QString, sChosen);
    QCOMPARE(PreferredSqlServerDriver(installed), sChosen);
}

// Whatever this machine has: one of the four, or the error that names them.
void TWinPlatformTest::odbcInstalledDriver()
{
    QString sDriver;
    const QString sError = ErrorOf([&] { sDriver = SqlServerOdbcDriver(); });
    // The name stays empty if the call raised its error, so it tells which of the two outcomes to
    // check. A driver that was found is fed back into the selection, which returns it unchanged
    // only if it is one of the accepted names.
    if (sDriver.isEmpty())
        QVERIFY2(sError.startsWith(QStringLiteral("No ODBC driver for SQL Server is installed")), qPrintable(sError));
    else
        QCOMPARE(PreferredSqlServerDriver({sDriver}), sDriver);
    qInfo("SQL Server ODBC driver here: %s", qPrintable(sDriver.isEmpty() ? sError : sDriver));
}

// "--print-arguments ...": the command line as this process got it, one argument a line (UTF-8).
int PrintArguments()
{
    // Converted to UTF-8 explicitly, to match how commandLine() decodes the output whatever the
    // code page is.
    for (const QString &sArg : ProcessArguments())
        std::fputs((sArg + u'\n').toUtf8().constData(), stdout);
    return 0;
}

int main(int argc, char *argv[])
{
    // Decided before Qt Test starts, which would otherwise read the arguments as its own options
    // and mix its report into the output. ProcessArguments() therefore has to work without an
    // application object.
    if (argc > 1 && std::strcmp(argv[1], kPrintArguments) == 0)
        return PrintArguments();
    QCoreApplication app(argc, argv);
    TWinPlatformTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_winplatform.moc"

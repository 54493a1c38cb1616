// Hive files: whatever is parsed, written and parsed again holds the same keys, values and lines
// it could not read, and a
// value written through the hive comes back exactly as it went in.
//
// The input is read twice: as a hive file, and as a value to store (name up to the first NUL byte,
// text after it, once as UTF-8 and once as raw UTF-16 so that incomplete pairs are reached).

#include "platform/core/debugout.h"
#include "platform/core/registryhive.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void Fail(const char *sWhat, const QString &sDetail)
{
    std::fprintf(stderr, "fuzz_hive: %s: %s\n", sWhat, sDetail.toUtf8().constData());
    std::abort();
}

TRegHive ParsedAgain(const TRegHive &hive)
{
    TRegHive again(HKEY_CURRENT_USER, QStringLiteral("again.reg"));
    again.Parse(hive.Serialise());
    return again;
}

void RequireSameContent(const TRegHive &first, const TRegHive &second)
{
    if (first.Keys().size() != second.Keys().size())
        Fail("key count changed", QString::number(first.Keys().size()) + u'/' + QString::number(second.Keys().size()));
    for (qsizetype i = 0; i < first.Keys().size(); ++i) {
        const TRegKey &a = first.Keys()[i];
        const TRegKey &b = second.Keys()[i];
        if (a.path != b.path)
            Fail("key path changed", a.path + u'|' + b.path);
        if (a.values != b.values)
            Fail("values changed", a.path);
        if (a.keptLines != b.keptLines)
            Fail("kept lines changed", a.path);
    }
    if (first.KeptLines() != second.KeptLines())
        Fail("kept lines outside the keys changed", first.KeptLines().join(u'|') + u'#' + second.KeptLines().join(u'|'));
}

QString FromUtf16Bytes(const QByteArray &bytes)
{
    QString s;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        s += QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    return s;
}

void CheckHiveFile(const QByteArray &input)
{
    TRegHive hive(HKEY_CURRENT_USER, QStringLiteral("fuzz.reg"));
    hive.Parse(input);
    RequireSameContent(hive, ParsedAgain(hive));
}

void CheckWrittenValue(const QByteArray &input)
{
    const qsizetype nul = input.indexOf('\0');
    const QString name = QString::fromUtf8(input.left(nul < 0 ? input.size() : nul));
    const QByteArray data = nul < 0 ? QByteArray() : input.mid(nul + 1);
    if (!TRegHive::WhyNotStorable(name).isEmpty())
        return; // refused by the writers

    TRegValue utf8;
    utf8.name = name;
    utf8.text = QString::fromUtf8(data);
    TRegValue utf16 = utf8;
    utf16.name = name + QStringLiteral(" utf16");
    utf16.text = FromUtf16Bytes(data);
    TRegValue binary;
    binary.name = name + QStringLiteral(" bin");
    binary.kind = TRegValue::Binary;
    binary.binaryType = data.isEmpty() ? 3 : quint8(data[0]);
    binary.bytes = data;

    TRegHive hive(HKEY_CURRENT_USER, QStringLiteral("fuzz.reg"));
    TRegKey &key = hive.EnsureKey(QStringLiteral("Software\\Fuzz"));
    key.SetValue(utf8);
    key.SetValue(utf16);
    if (binary.binaryType != 1) // hex(1) is read back as a string
        key.SetValue(binary);
    const TRegHive again = ParsedAgain(hive);
    RequireSameContent(hive, again);
    const TRegKey *back = again.FindKey(QStringLiteral("Software\\Fuzz"));
    if (!back || !back->FindValue(utf8.name) || back->FindValue(utf8.name)->text != utf8.text)
        Fail("written value lost", name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool quiet = [] {
        SetDebugOutputSink([](const QString &) {});
        return true;
    }();
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    CheckHiveFile(input);
    CheckWrittenValue(input);
    return 0;
}

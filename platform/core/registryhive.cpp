/*
 * Turns the bytes of a .reg file into keys and values and back. Parse settles the encoding and
 * decodes, ParseLines hands each line to EnsureKey or ParseValue, and Serialise puts the header
 * before Text in the encoding that was read. Lines that cannot be understood are kept as text, so
 * a save does not lose them. Keys stay in a list in order of first appearance; fKeyIndex maps
 * case-folded paths to list positions and fParentPaths holds the paths above them, and both must
 * follow every change of the list.
 */
#include "platform/core/registryhive.h"

#include "debugout.h"
#include "platform/core/ansi.h"
#include "platform/core/errors.h"

#include <QStringDecoder>

#include <optional>

namespace {

const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");
// As the first line without a byte order mark, this makes DeclaredEncoding read the file as
// Windows-1252. Serialise writes it back only while the text still fits that code page.
const QString kAnsiHeader = QStringLiteral("REGEDIT4");

} // namespace

// ---- values and keys

// Most keys hold a handful of values: they are searched in order, and only a key with many values
// gets an index (a hash per key would cost more than the search for the usual hive).
constexpr qsizetype kIndexValuesFrom = 16;

qsizetype TRegKey::PositionOf(const QString &sName) const
{
    // An empty index does not mean an empty key: it means there are too few values for an index,
    // so the list itself is searched.
    if (fValueIndex.isEmpty()) {
        for (qsizetype i = 0; i < values.size(); ++i)
            if (values[i].name.compare(sName, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    // The index holds case-folded names, so the lookup must fold as well to match the
    // case-insensitive search above.
    return fValueIndex.value(sName.toCaseFolded(), -1);
}

void TRegKey::RebuildIndex()
{
    fValueIndex.clear();
    // Leaving the index empty below the limit is what sends PositionOf back to the plain search.
    if (values.size() < kIndexValuesFrom)
        return;
    for (qsizetype i = 0; i < values.size(); ++i)
        fValueIndex.insert(values[i].name.toCaseFolded(), i);
}

const TRegValue *TRegKey::FindValue(const QString &sName) const
{
    const qsizetype i = PositionOf(sName);
    return i < 0 ? nullptr : &values[i];
}

// A value of the same name, whatever its case, is replaced where it stands, so names stay unique
// and the file keeps its order. A new one goes to the end. With 15 values present, the next one
// makes 16 and builds the index; later ones are added to it singly.
void TRegKey::SetValue(const TRegValue &value)
{
    const qsizetype i = PositionOf(value.name);
    if (i >= 0) {
        values[i] = value;
        return;
    }
    values.append(value);
    if (!fValueIndex.isEmpty())
        fValueIndex.insert(value.name.toCaseFolded(), values.size() - 1);
    else if (values.size() >= kIndexValuesFrom)
        RebuildIndex();
}

bool TRegKey::RemoveValue(const QString &sName)
{
    const qsizetype i = PositionOf(sName);
    if (i < 0)
        return false;
    values.removeAt(i);
    // The values behind the removed one have moved down by one, so their indexed positions are
    // wrong until rebuilt. Falling from 16 to 15 values drops the index altogether.
    RebuildIndex();
    return true;
}

namespace {

// The first line that is not blank, without its blanks.
QByteArray FirstLine(const QByteArray &bytes)
{
    // Leading blank lines are skipped, so a header below them still decides the encoding.
    qsizetype i = 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    qsizetype iEnd = bytes.indexOf('\n', i);
    if (iEnd < 0)
        iEnd = bytes.size();
    return bytes.mid(i, iEnd - i).trimmed();
}

// Byte order marks are tested before the header because the text behind them is not plain
// single-byte text. A file with neither a mark nor the ANSI header, an empty one included, is
// taken as UTF-8.
THiveEncoding DeclaredEncoding(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return THiveEncoding::Utf16LE;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return THiveEncoding::Utf8WithMark;
    if (FirstLine(bytes) == kAnsiHeader.toLatin1())
        return THiveEncoding::Ansi;
    return THiveEncoding::Utf8;
}

QString DecodeHiveBytes(const QByteArray &bytes, THiveEncoding encoding)
{
    switch (encoding) {
    case THiveEncoding::Utf16LE: {
        auto decode = QStringDecoder(QStringDecoder::Utf16LE);
        // The two bytes of the mark are cut off; left in, they could end up as a character ahead
        // of the header, which would then not be recognised. The UTF-8 case drops its three bytes
        // likewise.
        return decode(bytes.mid(2));
    }
    case THiveEncoding::Utf8WithMark:
        return QString::fromUtf8(bytes.mid(3));
    case THiveEncoding::Ansi:
        return StringFromAnsi(bytes);
    case THiveEncoding::Utf8:
        break;
    }
    return QString::fromUtf8(bytes);
}

// Windows-1252 bytes of the text, every byte coming back as it was read (the five unassigned ones
// included); nothing when the code page cannot hold the text.
std::optional<QByteArray> AnsiBytes(const QString &sText)
{
    // Made once by decoding all 256 bytes, which makes it the exact inverse of StringFromAnsi.
    // Byte 0x81 reads as U+0081 and returns as 0x81, where AnsiFromString would give '?'.
    static const QHash<char16_t, char> byteOf = [] {
        QHash<char16_t, char> table;
        for (int b = 0; b < 256; ++b)
            table.insert(StringFromAnsi(QByteArray(1, char(b))).at(0).unicode(), char(b));
        return table;
    }();
    QByteArray bytes;
    bytes.reserve(sText.size());
    for (const QChar c : sText) {
        const auto it = byteOf.constFind(c.unicode());
        // One character outside the table gives up the whole text, so that Serialise can choose
        // another encoding instead of storing a '?'.
        if (it == byteOf.cend())
            return std::nullopt;
        bytes += *it;
    }
    return bytes;
}

// Reads a quoted .reg string starting at sLine[iPos] == '"'. Returns false when it is not closed.
bool ReadQuoted(QStringView sLine, qsizetype &iPos, QString &sOut)
{
    sOut.clear();
    const qsizetype start = ++iPos;
    // most strings hold no escape: one copy of the run up to the closing quote
    while (iPos < sLine.size() && sLine[iPos] != u'"' && sLine[iPos] != u'\\')
        ++iPos;
    sOut = sLine.mid(start, iPos - start).toString();
    while (iPos < sLine.size()) {
        const QChar c = sLine[iPos];
        if (c == u'\\' && iPos + 1 < sLine.size()) {
            sOut += sLine[iPos + 1];
            iPos += 2;
            continue;
        }
        if (c == u'"') {
            ++iPos;
            return true;
        }
        sOut += c;
        ++iPos;
    }
    return false;
}

QString Escape(const QString &s)
{
    QString out = s;
    // Backslashes go first. In the other order the one added before a quote would be doubled too:
    // a"b should become a\"b, not a\\"b.
    out.replace(u'\\', QStringLiteral("\\\\"));
    out.replace(u'"', QStringLiteral("\\\""));
    return out;
}

bool HasLineBreak(const QString &s)
{
    return s.contains(u'\n') || s.contains(u'\r');
}

// UTF-8 cannot carry a surrogate without its partner; such text would come back altered.
bool HasLoneSurrogate(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        // A high surrogate followed by a low one is a complete character and both are passed over;
        // any other surrogate has no partner.
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            return true;
    }
    return false;
}

constexpr quint32 kRegSz = 1;
constexpr quint32 kRegBinary = 3;

// REG_SZ in hex form: UTF-16LE code units and one terminating NUL.
QByteArray StringAsRegSzBytes(const QString &s)
{
    // The low byte of each unit comes first: "A" becomes 41 00, followed by 00 00 as the
    // terminator.
    QByteArray bytes;
    bytes.reserve((s.size() + 1) * 2);
    for (const QChar c : s) {
        bytes += char(c.unicode() & 0xFF);
        bytes += char(c.unicode() >> 8);
    }
    bytes.append(2, '\0');
    return bytes;
}

QString RegSzBytesAsString(const QByteArray &bytes)
{
    QString s;
    s.reserve(bytes.size() / 2);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        s += QChar(char16_t(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)));
    // Only the one terminator that StringAsRegSzBytes adds is taken off, so a text that itself
    // ends in a NUL comes back unchanged.
    if (s.endsWith(QChar(u'\0')))
        s.chop(1);
    return s;
}

QString HexData(quint32 type, const QByteArray &bytes)
{
    // The type number is written in hexadecimal, as ParseHexData reads it: type 7 gives "hex(7):"
    // and type 11 gives "hex(b):". Plain "hex:" stands for kRegBinary.
    QString out = type == kRegBinary ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(type, 0, 16);
    out += QString::fromLatin1(bytes.toHex(','));
    return out;
}

// "hex:01,02" or "hex(7):41,00,..."; false when the text is not that form.
bool ParseHexData(QStringView sData, quint32 &type, QByteArray &bytes)
{
    qsizetype colon = sData.indexOf(u':');
    if (colon < 0)
        return false;
    const QString head = sData.left(colon).trimmed().toString().toLower();
    type = kRegBinary;
    if (head != QLatin1String("hex")) {
        if (!head.startsWith(QLatin1String("hex(")) || !head.endsWith(u')'))
            return false;
        // The digits between "hex(" and ")": for "hex(7)", 6 characters long, this takes 1 from
        // position 4.
        const QString number = head.mid(4, head.size() - 5);
        // At most 8 hexadecimal digits fit in 32 bits, so toUInt cannot overflow. Empty brackets
        // are refused.
        bool ok = number.size() >= 1 && number.size() <= 8;
        for (const QChar c : number)
            ok = ok && ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'));
        if (!ok)
            return false;
        type = number.toUInt(nullptr, 16);
    }
    bytes.clear();
    const QStringView list = sData.mid(colon + 1);
    // A byte takes two digits and a comma: "01,02" has 5 characters, and 5 / 3 + 1 reserves 2
    // bytes.
    bytes.reserve(list.size() / 3 + 1);
    for (const QStringView token : list.split(u',')) {
        const QStringView digits = token.trimmed();
        // Empty items are allowed, such as the one behind a final comma or an empty data part.
        if (digits.isEmpty())
            continue;
        if (digits.size() > 2)
            return false;
        int value = 0;
        for (const QChar c : digits) {
            const int digit = c >= u'0' && c <= u'9' ? c.unicode() - u'0'
                            : c >= u'a' && c <= u'f' ? c.unicode() - u'a' + 10
                            : c >= u'A' && c <= u'F' ? c.unicode() - u'A' + 10
                                                     : -1;
            if (digit < 0)
                return false;
            // Built digit by digit: "1f" gives 1 and then 1 * 16 + 15 = 31. A single digit is
            // accepted as a whole byte.
            value = value * 16 + digit;
        }
        bytes += char(value);
    }
    return true;
}

// A value line: "Name"=data or @=data.
struct ValueLine {
    QString name;
    // Counts from the start of the line. It may equal the line's length when nothing follows the
    // '=', and ParseValue then refuses the empty data.
    qsizetype dataStart = -1; // -1 when the line is not of that form
    QString error;
};

// Finds where the data begins without looking at it, so that ParseLines can recognise hex data
// before it joins lines. For "A"=dword:1 the name ends at position 3, the '=' is there and the
// data starts at 4.
ValueLine SplitValueLine(QStringView sLine)
{
    ValueLine result;
    qsizetype pos = 0;
    // The name stays empty, which marks the key's default value; Text writes an empty name as '@'
    // again.
    if (sLine.startsWith(u'@')) {
        pos = 1;
    } else if (sLine.startsWith(u'"')) {
        if (!ReadQuoted(sLine, pos, result.name)) {
            result.error = QStringLiteral("unterminated value name");
            return result;
        }
    } else {
        result.error = QStringLiteral("not a key, value or comment");
        return result;
    }
    while (pos < sLine.size() && sLine[pos].isSpace())
        ++pos;
    if (pos >= sLine.size() || sLine[pos] != u'=') {
        result.error = QStringLiteral("missing '=' after the value name");
        return result;
    }
    ++pos;
    while (pos < sLine.size() && sLine[pos].isSpace())
        ++pos;
    result.dataStart = pos;
    return result;
}

qsizetype DataStart(QStringView sLine)
{
    return SplitValueLine(sLine).dataStart;
}

} // namespace

// ---- the hive

QString TRegHive::WhyNotStorable(const QString &sName)
{
    // Applies to key paths and value names, which have only their plain text form in the file.
    // Value texts need no such check, since Text can write them as hex. An empty result means the
    // name can be stored.
    if (HasLineBreak(sName))
        return QStringLiteral("it holds a line break");
    if (HasLoneSurrogate(sName))
        return QStringLiteral("it holds an incomplete UTF-16 character");
    return QString();
}

void TRegHive::Complain(int iLine, const QString &sWhat) const
{
    OutputDebugString(QStringLiteral("registry: %1 line %2: %3; line kept as written").arg(fFile).arg(iLine).arg(sWhat));
}

const TRegKey *TRegHive::FindKey(const QString &sPath) const
{
    // Paths are compared case-folded but expected in normalised form, as nothing here trims
    // backslashes. The returned pointer leads into fKeys and holds only until a key is added or
    // removed.
    const auto it = fKeyIndex.constFind(sPath.toCaseFolded());
    return it == fKeyIndex.cend() ? nullptr : &fKeys[*it];
}

TRegKey *TRegHive::FindKey(const QString &sPath)
{
    const auto it = fKeyIndex.constFind(sPath.toCaseFolded());
    return it == fKeyIndex.cend() ? nullptr : &fKeys[*it];
}

bool TRegHive::KeyExists(const QString &sPath) const
{
    // The root exists even in an empty hive. A path also exists when it only lies above a stored
    // key: with "A\B" in the file, "A" is there too.
    if (sPath.isEmpty())
        return true;
    const QString folded = sPath.toCaseFolded();
    return fKeyIndex.contains(folded) || fParentPaths.contains(folded);
}

QStringList TRegHive::ChildKeyNames(const QString &sPath) const
{
    QStringList names;
    QSet<QString> seen;
    const QString prefix = sPath.isEmpty() ? QString() : sPath + u'\\';
    for (const TRegKey &key : fKeys) {
        // For the root the prefix is empty and every path matches, so the size test leaves out the
        // root's own entry, whose path is empty.
        if (!key.path.startsWith(prefix, Qt::CaseInsensitive) || key.path.size() == prefix.size())
            continue;
        // The part up to the next backslash is the direct child, so deeper keys count for their
        // ancestor. Below "Software", the keys "Software\A\B" and "Software\a\C" give the single
        // name "A", in the spelling met first.
        const QString child = key.path.mid(prefix.size()).section(u'\\', 0, 0);
        if (!seen.contains(child.toCaseFolded())) {
            seen.insert(child.toCaseFolded());
            names << child;
        }
    }
    return names;
}

void TRegHive::IndexKey(qsizetype i, const QString &sFolded)
{
    fKeyIndex.insert(sFolded, i);
    // Walks up one level at a time: "a\b\c" records "a\b" and then "a". The loop stops at position
    // 0 or below because lastIndexOf takes a negative start as counted from the end.
    for (qsizetype end = sFolded.lastIndexOf(u'\\'); end > 0; end = sFolded.lastIndexOf(u'\\', end - 1)) {
        const QString parent = sFolded.left(end);
        if (fParentPaths.contains(parent))
            break; // its parents are there already
        fParentPaths.insert(parent);
    }
}

void TRegHive::Reindex()
{
    // Needed after removals: positions have shifted, and fParentPaths does not count how many keys
    // lie below a path, so a single parent cannot simply be taken out.
    fKeyIndex.clear();
    fParentPaths.clear();
    for (qsizetype i = 0; i < fKeys.size(); ++i)
        IndexKey(i, fKeys[i].path.toCaseFolded());
}

// Returns the existing key in the spelling it was first stored with, or appends a new one. The
// reference is good only until the next key is added or removed. Throws when a new path cannot be
// stored.
TRegKey &TRegHive::EnsureKey(const QString &sPath)
{
    const QString folded = sPath.toCaseFolded();
    const auto it = fKeyIndex.constFind(folded);
    if (it != fKeyIndex.cend())
        return fKeys[*it];
    const QString why = WhyNotStorable(sPath);
    if (!why.isEmpty())
        throw Exception(QStringLiteral("The registry cannot hold the key \"%1\": %2").arg(sPath, why));
    TRegKey key;
    key.path = sPath;
    fKeys.append(std::move(key));
    IndexKey(fKeys.size() - 1, folded);
    return fKeys.last();
}

bool TRegHive::RemoveKeyTree(const QString &sPath)
{
    // The backslash limits the match to real descendants: removing "A\B" takes "A\B\C" with it but
    // leaves "A\BC".
    const QString prefix = sPath + u'\\';
    const qsizetype removed = fKeys.removeIf([&](const TRegKey &key) {
        return key.path.compare(sPath, Qt::CaseInsensitive) == 0 || key.path.startsWith(prefix, Qt::CaseInsensitive);
    });
    if (removed == 0)
        return false;
    Reindex();
    return true;
}

void TRegHive::Parse(const QByteArray &bytes)
{
    fKeys.clear();
    fKeptLines.clear();
    // With the list just emptied this clears both lookups, so a second Parse starts without traces
    // of the first.
    Reindex();
    fEncoding = DeclaredEncoding(bytes);
    ParseLines(DecodeHiveBytes(bytes, fEncoding));
}

void TRegHive::ParseLines(const QString &sText)
{
    TRegKey *current = nullptr;
    // Set by a key line that is not accepted. The values below it are then kept without a
    // complaint for each, as the key line was already dealt with.
    bool bSkipKey = false;
    const QString rootName = RegistryRootName(fRoot);
    const QString shortRoot = fRoot == HKEY_LOCAL_MACHINE ? QStringLiteral("HKLM") : QStringLiteral("HKCU");
    const QStringView text(sText);
    int n = 0;               // number of the line read last
    qsizetype next = 0;      // where the next line starts; past the end when none is left
    // the next line without its line feed, trimmed; a carriage return inside it is dropped
    QString owned;
    const auto ReadLine = [&]() -> QStringView {
        qsizetype end = text.indexOf(u'\n', next);
        if (end < 0)
            end = text.size();
        QStringView line = text.mid(next, end - next).trimmed();
        // Without a line feed, end is the text's size and next goes one past it, which ends the
        // loop. A text of 5 units with no feed gives 6.
        next = end + 1;
        ++n;
        if (line.contains(u'\r')) {
            // The returned view may point into owned, which the next call can overwrite, so a line
            // needed beyond that must be copied first.
            owned = line.toString().remove(u'\r');
            line = QStringView(owned).trimmed();
        }
        return line;
    };
    // lines that cannot be read stay with the key they are in, or with the hive when outside any
    const auto Keep = [&](QStringView line) { (current ? current->keptLines : fKeptLines).append(line.toString()); };
    while (next <= text.size()) {
        const QStringView trimmed = ReadLine();
        const int firstLine = n;
        if (trimmed.isEmpty())
            continue;
        if (trimmed.startsWith(u';')) {
            Keep(trimmed);
            continue;
        }
        // Headers are dropped because Serialise writes its own, to suit the encoding it chooses.
        if (trimmed == kHeader || trimmed == kAnsiHeader)
            continue;
        if (trimmed.startsWith(u'[')) {
            // Cleared before the line is examined, so that after a refused key line the following
            // values do not land in the key before it.
            current = nullptr;
            bSkipKey = true;
            if (!trimmed.endsWith(u']')) {
                Complain(firstLine, QStringLiteral("key line without closing bracket"));
                Keep(trimmed);
                continue;
            }
            const QStringView path = trimmed.mid(1, trimmed.size() - 2);
            if (path.startsWith(u'-')) { // deletion entries are not part of a stored hive
                Keep(trimmed);
                continue;
            }
            const qsizetype slash = path.indexOf(u'\\');
            const QStringView first = slash < 0 ? path : path.left(slash);
            // Both the long and the short root name are accepted; Text writes the name
            // RegistryRootName gives.
            if (first.compare(rootName, Qt::CaseInsensitive) != 0 && first.compare(shortRoot, Qt::CaseInsensitive) != 0) {
                Complain(firstLine, QStringLiteral("key outside %1").arg(rootName));
                Keep(trimmed);
                continue;
            }
            // "[HKCU\Software\X]" yields "Software\X", and a root alone the empty path. A key that
            // appears twice is merged into one. Adding a key can move the others, so current is
            // taken anew here and not held across key lines.
            current = &EnsureKey(slash < 0 ? QString() : NormaliseKeyPath(path.mid(slash + 1).toString()));
            bSkipKey = false;
            continue;
        }
        if (!current) {
            if (!bSkipKey)
                Complain(firstLine, QStringLiteral("value outside any key"));
            Keep(trimmed);
            continue;
        }
        // hex data may continue over several lines ending in a backslash; the name and '=' come
        // first, so a backslash inside a quoted string never joins lines
        const qsizetype dataStart = DataStart(trimmed);
        if (dataStart >= 0 && trimmed.mid(dataStart).startsWith(QLatin1String("hex"), Qt::CaseInsensitive)
            && trimmed.endsWith(u'\\')) {
            // Copied before the next line is read, because trimmed may view the buffer that
            // ReadLine reuses. The original lines are collected beside it in case the joined value
            // is refused.
            QString value = trimmed.toString();
            QStringList lines{value};
            // Only a line's own last backslash continues it: a blank line read as the continuation
            // ends the value, whatever the text before it ends in.
            bool bContinued = true;
            while (bContinued) {
                // Removes the backslash of the line before: "hex:01,\" followed by "02" becomes
                // "hex:01,02".
                value.chop(1);
                if (next > text.size())
                    break; // a continuation at the end of the file continues nothing
                const QStringView line = ReadLine();
                if (!line.isEmpty()) // a blank line carries nothing, and one ends every key when written
                    lines.append(line.toString());
                value += line;
                bContinued = line.endsWith(u'\\');
            }
            if (!ParseValue(*current, value, firstLine))
                current->keptLines += lines;
            continue;
        }
        if (!ParseValue(*current, trimmed, firstLine))
            Keep(trimmed);
    }
}

// False when the line is kept as written instead.
bool TRegHive::ParseValue(TRegKey &key, QStringView sLine, int iLine)
{
    const ValueLine split = SplitValueLine(sLine);
    if (split.dataStart < 0) {
        Complain(iLine, split.error);
        return false;
    }
    TRegValue value;
    value.name = split.name;
    const QStringView data = sLine.mid(split.dataStart);
    if (data.startsWith(u'"')) {
        qsizetype p = 0;
        // Anything but blanks behind the closing quote makes the line malformed, since it would be
        // lost on the next save.
        if (!ReadQuoted(data, p, value.text) || !data.mid(p).trimmed().isEmpty()) {
            Complain(iLine, QStringLiteral("malformed string value"));
            return false;
        }
        value.kind = TRegValue::String;
    } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        bool ok = false;
        const QString hex = data.mid(6).trimmed().toString();
        const uint parsed = hex.toUInt(&ok, 16);
        // More than 8 digits are refused even when leading zeros would keep the number within 32
        // bits.
        if (!ok || hex.size() > 8) {
            Complain(iLine, QStringLiteral("malformed dword value"));
            return false;
        }
        value.kind = TRegValue::Dword;
        // The bits are kept and read as signed: ffffffff becomes -1, which Text turns back through
        // quint32 into ffffffff.
        value.dword = qint32(parsed);
    } else if (data == QLatin1String("-")) {
        return false; // a deletion mark: not part of a stored hive, kept as written
    } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
        if (!ParseHexData(data, value.binaryType, value.bytes)) {
            Complain(iLine, QStringLiteral("malformed hex value"));
            return false;
        }
        value.kind = TRegValue::Binary;
        // A string in hex form becomes an ordinary string, so ReadString finds it. The bytes are
        // cleared because the text now carries the content, and Text decides afresh which form to
        // write.
        if (value.binaryType == kRegSz) {
            value.kind = TRegValue::String;
            value.text = RegSzBytesAsString(value.bytes);
            value.bytes.clear();
            value.binaryType = kRegBinary;
        }
    } else {
        Complain(iLine, QStringLiteral("unknown value type"));
        return false;
    }
    // Of two lines with the same name in a key, the later one wins.
    key.SetValue(value);
    return true;
}

// The file's text after its first line.
QString TRegHive::Text() const
{
    // Begins with the blank line below the header. The header itself is left to Serialise, since
    // it depends on the encoding.
    QString out = QStringLiteral("\r\n");
    // Lines from outside any accepted key go ahead of the first key. Further down, the next read
    // would attach them to whichever key stood before them.
    for (const QString &line : fKeptLines)
        out += line + QStringLiteral("\r\n");
    if (!fKeptLines.isEmpty())
        out += QStringLiteral("\r\n");
    const QString rootName = RegistryRootName(fRoot);
    for (const TRegKey &key : fKeys) {
        out += u'[' + rootName + (key.path.isEmpty() ? QString() : u'\\' + key.path) + QStringLiteral("]\r\n");
        for (const TRegValue &value : key.values) {
            out += value.name.isEmpty() ? QStringLiteral("@") : u'"' + Escape(value.name) + u'"';
            out += u'=';
            switch (value.kind) {
            case TRegValue::String:
                // the text form ends at the line break and cannot carry half a UTF-16 pair
                if (HasLineBreak(value.text) || HasLoneSurrogate(value.text))
                    out += HexData(kRegSz, StringAsRegSzBytes(value.text));
                else
                    out += u'"' + Escape(value.text) + u'"';
                break;
            case TRegValue::Dword:
                // Always eight digits, padded with zeros: 10 is written as 0000000a.
                out += QStringLiteral("dword:%1").arg(quint32(value.dword), 8, 16, QLatin1Char('0'));
                break;
            case TRegValue::Binary:
                out += HexData(value.binaryType, value.bytes);
                break;
            }
            out += QStringLiteral("\r\n");
        }
        // Kept lines follow the values of their key, before the blank line that closes it, so the
        // next read assigns them to the same key.
        for (const QString &line : key.keptLines)
            out += line + QStringLiteral("\r\n");
        out += QStringLiteral("\r\n");
    }
    return out;
}

QByteArray TRegHive::Serialise() const
{
    const QString text = Text();
    switch (fEncoding) {
    case THiveEncoding::Ansi:
        if (const std::optional<QByteArray> bytes = AnsiBytes(kAnsiHeader + QStringLiteral("\r\n") + text))
            return *bytes;
        // From here the file goes out as UTF-8 with the other header, so the next Parse recognises
        // it as UTF-8 and not as ANSI.
        OutputDebugString(QStringLiteral("registry: %1 holds text the ANSI code page cannot hold; written in UTF-8").arg(fFile));
        break;
    case THiveEncoding::Utf16LE: {
        const QString all = kHeader + QStringLiteral("\r\n") + text;
        // The size is in UTF-16 units of two bytes each. They are copied as they lie in memory,
        // which is UTF-16LE on a little-endian machine.
        return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char *>(all.utf16()), all.size() * 2);
    }
    case THiveEncoding::Utf8WithMark:
        return QByteArray("\xEF\xBB\xBF") + (kHeader + QStringLiteral("\r\n") + text).toUtf8();
    case THiveEncoding::Utf8:
        break;
    }
    return (kHeader + QStringLiteral("\r\n") + text).toUtf8();
}

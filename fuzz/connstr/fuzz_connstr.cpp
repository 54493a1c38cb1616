// Connection strings: parsing never crashes, what parses builds back to the same entries, and the
// masked text keeps every entry but shows no password.
#include "platform/db/connectionstring.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool IsPasswordKey(const QString &sKey)
{
    return sKey.compare(u"Password", Qt::CaseInsensitive) == 0 || sKey.compare(u"PWD", Qt::CaseInsensitive) == 0;
}

void Require(bool bHolds)
{
    if (!bHolds)
        std::abort();
}

bool SameEntries(const QList<TConnectionStringEntry> &a, const QList<TConnectionStringEntry> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].Key != b[i].Key || a[i].Value != b[i].Value)
            return false;
    return true;
}

// The entries of the masked text that are no password are entries of the original, in order (a
// braced password may swallow what the OLE DB reading took for further entries).
bool KeepsOtherEntries(const QList<TConnectionStringEntry> &original, const QList<TConnectionStringEntry> &masked)
{
    qsizetype iFrom = 0;
    for (const TConnectionStringEntry &entry : masked) {
        if (IsPasswordKey(entry.Key))
            continue;
        while (iFrom < original.size() && (original[iFrom].Key != entry.Key || original[iFrom].Value != entry.Value))
            ++iFrom;
        if (iFrom == original.size())
            return false;
        ++iFrom;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString sText = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString sMasked = MaskConnectionStringPassword(sText);
    QList<TConnectionStringEntry> entries;
    try {
        entries = ParseConnectionString(sText);
    } catch (const EDatabaseError &) {
        return 0;
    }
    QList<TConnectionStringEntry> maskedEntries;
    try {
        maskedEntries = ParseConnectionString(sMasked);
    } catch (const EDatabaseError &) {
        std::abort(); // masking broke a string that parsed
    }
    for (const TConnectionStringEntry &entry : maskedEntries)
        Require(!IsPasswordKey(entry.Key) || entry.Value == u"********");
    Require(KeepsOtherEntries(entries, maskedEntries));

    QString sBuilt;
    try {
        sBuilt = BuildConnectionString(entries);
    } catch (const EDatabaseError &) {
        return 0; // a key the syntax cannot hold is refused, not mangled
    }
    Require(SameEntries(ParseConnectionString(sBuilt), entries));
    return 0;
}

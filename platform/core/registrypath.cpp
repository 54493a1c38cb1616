#include "platform/core/registrypath.h"

#include <QStringList>

namespace {

// True when no part of the path is empty or starts or ends in blanks: the path is its own normal form.
bool IsNormalKeyPath(QStringView sKey)
{
    if (sKey.isEmpty())
        return true;
    for (const QStringView part : sKey.split(u'\\'))
        if (part.isEmpty() || part.front().isSpace() || part.back().isSpace())
            return false;
    return true;
}

} // namespace

QString RegistryRootName(TRegistryRoot root)
{
    return root == HKEY_LOCAL_MACHINE ? QStringLiteral("HKEY_LOCAL_MACHINE")
                                      : QStringLiteral("HKEY_CURRENT_USER");
}

QString NormaliseKeyPath(const QString &sKey)
{
    if (IsNormalKeyPath(sKey))
        return sKey;
    QStringList parts;
    for (const QString &part : sKey.split(u'\\', Qt::SkipEmptyParts)) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            parts << trimmed;
    }
    return parts.join(u'\\');
}

#include "unit_taxaddress.h"

#include <QUrl>

namespace {

// A host name as the network resolves it: ASCII (IDN labels in their "xn--" form), lower case,
// without the closing dot of a fully qualified name. Empty when it is no host name.
QString ComparableHostName(QString sName)
{
    if (sName.endsWith(u'.'))
        sName.chop(1);
    return QString::fromLatin1(QUrl::toAce(sName)).toLower();
}

// The suffix's domain: the setting begins with a dot, which a label boundary supplies anyway.
QString SuffixDomain(const QString &sInternalSuffix)
{
    QString sDomain = sInternalSuffix;
    if (sDomain.startsWith(u'.'))
        sDomain.remove(0, 1);
    return ComparableHostName(sDomain);
}

} // namespace

std::optional<QString> InternalTaxAddress(const QString &sDomain, const QString &sInternalSuffix, const QString &sPath)
{
    // Anything that ends the authority part early would let the text after it look like the host.
    for (const QChar c : {u'/', u'\\', u'?', u'#', u'@'})
        if (sDomain.contains(c))
            return std::nullopt;
    const QString sSuffix = SuffixDomain(sInternalSuffix);
    if (sSuffix.isEmpty())
        return std::nullopt;
    const QString sAddress = QStringLiteral("http://") + sDomain + sPath;
    const QUrl Url(sAddress, QUrl::StrictMode);
    if (!Url.isValid() || !Url.userInfo().isEmpty() || Url.path(QUrl::FullyEncoded) != sPath || Url.hasQuery()
        || Url.hasFragment())
        return std::nullopt;
    const QString sHost = Url.host(QUrl::EncodeUnicode);
    if (sHost.contains(u':')) // an IPv6 address has no labels
        return std::nullopt;
    if (!ComparableHostName(sHost).endsWith(u'.' + sSuffix))
        return std::nullopt;
    return sAddress;
}

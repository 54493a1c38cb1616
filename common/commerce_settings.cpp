/*
 * Looks up deployment settings in the machine part of the registry and turns bad ones into
 * exceptions that name the setting. The required lookup is built on the optional one, and the two
 * specific settings add their own checks on top. Nothing is kept here between calls, so each call
 * opens the key again.
 */
#include "commerce_settings.h"

#include "platform/core/errors.h"
#include "platform/core/registry.h"

QString OptionalCommerceSetting(const QString &sName)
{
    TRegistry registry(HKEY_LOCAL_MACHINE);
    if (!registry.OpenKeyReadOnly(kCommerceSettingsKey))
        return {};
    return registry.ReadString(sName);
}

QString CommerceSetting(const QString &sName)
{
    // A missing key, a missing value and an empty value all arrive here as an empty text and are
    // treated alike.
    QString value = OptionalCommerceSetting(sName);
    if (value.isEmpty())
        throw Exception(QStringLiteral("The deployment setting \"%1\" is missing: set it under HKEY_LOCAL_MACHINE\\%2 (%3)")
                            .arg(sName, kCommerceSettingsKey, RegistryHivePath(HKEY_LOCAL_MACHINE)));
    return value;
}

QString SecureBaseURLSetting()
{
    QString sValue = CommerceSetting(QStringLiteral("SecureBaseURL"));
    // Card data and order details go to this host: plain HTTP would post them in the clear.
    if (!sValue.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) || !sValue.endsWith(u'/')
        || sValue.size() <= 9)
        throw Exception(QStringLiteral("The deployment setting \"SecureBaseURL\" must be an https address ending in "
                                       "\"/\" (it is \"%1\")")
                            .arg(sValue));
    return sValue;
}

int RequestTimeoutMsSetting()
{
    constexpr int iMaxMs = 3600000;
    // Trimming makes a value of blanks count as missing, so it gives the default instead of an
    // error.
    const QString sValue = OptionalCommerceSetting(QStringLiteral("RequestTimeoutMs")).trimmed();
    if (sValue.isEmpty())
        return kDefaultRequestTimeoutMs;
    bool bOk = false;
    const int iMs = sValue.toInt(&bOk);
    // toInt also reports failure for a number too large for int, so "60s", "0" and "99999999999"
    // all end here.
    if (!bOk || iMs < 1 || iMs > iMaxMs)
        throw Exception(QStringLiteral("The deployment setting \"RequestTimeoutMs\" must be a whole number of milliseconds "
                                       "from 1 to %1 (it is \"%2\")")
                            .arg(iMaxMs)
                            .arg(sValue));
    return iMs;
}

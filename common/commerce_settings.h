#pragma once

#include <QString>

// Deployment settings of the library: string values under
// HKEY_LOCAL_MACHINE\Software\Trevalise Limited\Commerce. No secret has a built-in value.
inline const QString kCommerceSettingsKey = QStringLiteral("Software\\Trevalise Limited\\Commerce");

// Throws Exception naming the value when it is missing or empty.
QString CommerceSetting(const QString &sName);
// "" when missing.
QString OptionalCommerceSetting(const QString &sName);
// SecureBaseURL, checked: an https address ending in "/". Throws Exception naming the setting.
QString SecureBaseURLSetting();

// RequestTimeoutMs: how long one request to the web store may take, in milliseconds; 60000 when the
// value is missing. Throws Exception naming the setting when it is not a whole number from 1 to
// 3600000 (an hour).
inline constexpr int kDefaultRequestTimeoutMs = 60000;
int RequestTimeoutMsSetting();

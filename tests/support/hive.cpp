/*
 * Builds registry text in memory and writes it in one go: WriteMachineHive quotes names and values
 * with HiveString, then WriteHiveFile puts the header in front and replaces the file.
 */
#include "tests/support/hive.h"

#include <QFile>

QString HiveString(QString sText)
{
    // Backslashes go first; in the other order, the backslash added before a quote would itself be
    // doubled.
    return u'"' + sText.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")) + u'"';
}

bool WriteMachineHive(const QString &sFile, const QList<QPair<QString, QString>> &lstCommerce, const QString &sExtraSections)
{
    QString sText = QStringLiteral("[HKEY_LOCAL_MACHINE\\Software\\Trevalise Limited\\Commerce]\r\n");
    for (const auto &Value : lstCommerce)
        if (!Value.second.isEmpty())
            sText += HiveString(Value.first) + u'=' + HiveString(Value.second) + QStringLiteral("\r\n");
    if (!sExtraSections.isEmpty())
        sText += QStringLiteral("\r\n") + sExtraSections;
    return WriteHiveFile(sFile, sText);
}

bool WriteHiveFile(const QString &sFile, const QString &sBody)
{
    QFile Hive(sFile);
    return Hive.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && Hive.write(QStringLiteral("Windows Registry Editor Version 5.00\r\n\r\n").toUtf8() + sBody.toUtf8()) >= 0;
}

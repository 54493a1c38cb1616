/*
 * Picks single values out of a connection string by text search, and gives the ADO connection a
 * form that turns off the login prompt and answers from its own string.
 */
#include "dbsetup/kestodbconnection.h"

QString ConnectionStringSubstringValue(const QString &sConnectionString, const QString &sKey)
{
    const QString sNeedle = sKey.toLower() + u'=';
    // Only the search uses lowered text: "Data Source=Shop;User ID=sa" with the key "data source"
    // gives "Shop", case kept.
    const qsizetype iFound = sConnectionString.toLower().indexOf(sNeedle);
    if (iFound < 0)
        return {};
    const QString sRest = sConnectionString.mid(iFound + sNeedle.size());
    const qsizetype iSemicolon = sRest.indexOf(u';');
    return iSemicolon < 0 ? sRest : sRest.left(iSemicolon);
}

TKestoDBConnection::TKestoDBConnection(QObject *owner) : TADOConnection(owner)
{
    SetLoginPrompt(false);
}

QString TKestoDBConnection::GetConnectionStringValue(const QString &sKey) const
{
    return ConnectionStringSubstringValue(ConnectionString(), sKey);
}

bool TKestoDBConnection::isMSSQL() const
{
    try {
        return Provider().toUpper().startsWith(u"SQLOLEDB");
    } catch (const EDatabaseError &) {
        return false; // a string that does not parse names no provider
    }
}

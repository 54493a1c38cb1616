#pragma once

#include "platform/db/adodb.h"

#include <QString>

// The value of sKey in a connection string by plain substring search: the first "key=" (letter
// case ignored) up to the next ";". A key that ends another entry's name matches that entry
// ("Source" finds the value of "Data Source"); quoting is not interpreted.
QString ConnectionStringSubstringValue(const QString &sConnectionString, const QString &sKey);

// The connection the wizard component configures: an ADO connection that never prompts for a login.
class TKestoDBConnection : public TADOConnection {
    Q_OBJECT
    Q_PROPERTY(bool isMSSQL READ isMSSQL)
public:
    explicit TKestoDBConnection(QObject *owner = nullptr);

    QString GetConnectionStringValue(const QString &sKey) const;
    // True for the SQLOLEDB providers (the provider name, upper-cased, begins with "SQLOLEDB").
    bool isMSSQL() const;
};

#pragma once

// Where no SQL Server is at hand (demonstrations, screenshots, tests), an SQLite file with a
// sysdatabases table plays the server for the wizard's database pages: the listing runs the SQL
// Server dialect's own statement on it, the checks of the chosen database (web orders, RMS)
// SQLite's table probe.
#include "dbsetup/form_wizard_dbconfig.h"
#include "platform/db/adodb.h"
#include "platform/db/sqldialect.h"

#include <QLineEdit>

class TStandInServerDialect : public TSqlDialect {
public:
    bool UserTableExists(TADOConnection &connection, const QString &sTable) const override
    {
        return SqliteDialect().UserTableExists(connection, sTable);
    }
    QStringList ListDatabases(TADOConnection &connection) const override { return SqlServerDialect().ListDatabases(connection); }
};

// The wizard with txtHostname naming the SQLite file that stands in for the server.
class TStandInServerWizard : public TfrmDBWizard {
public:
    using TfrmDBWizard::TfrmDBWizard;

protected:
    QString ServerConnectionString() const override
    {
        return QStringLiteral("Provider=SQLite;Data Source=") + QuoteConnectionStringValue(txtHostname->text());
    }
    const TSqlDialect &ServerDialect(const TADOConnection &) const override
    {
        static const TStandInServerDialect dialect;
        return dialect;
    }
};

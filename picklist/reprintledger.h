#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

class TADOConnection;

// The first time a packing list was printed or saved, as the ledger has it.
struct TFirstPrint {
    QDateTime PrintedAt;
    QString Machine;
};

// What a reprinted packing list says in its header.
QString ReprintMarkText(const TFirstPrint &first);

// One order's packing list as it went out: which of its pages (1-based) and how many it has.
struct TOrderOutput {
    int ExchangeID = 0;
    QList<int> Pages;
    int PageCount = 0;
};

// The pages of a record as people read them: "1-3 of 3", "2 of 3", "1, 3 of 4".
QString PagesText(const TOrderOutput &output);

// Every packing list printed or saved, kept in the RMS database (table
// trevalise_packinglistprints) so that every back-office machine sees the same record. The table
// is created when missing (docs/packinglistprints.sql for SQL Server). A database that refuses it
// (no rights, read-only) leaves the ledger off: lists print as always, nothing is marked, and the
// log says why.
class TReprintLedger {
public:
    static constexpr const char *kTable = "trevalise_packinglistprints";

    TReprintLedger(TADOConnection *connection, std::function<void(const QString &)> log);

    // Finds or creates the table; false (logged) when the database refuses it.
    bool Open();
    bool IsOpen() const { return fOpen; }
    std::optional<TFirstPrint> FirstPrint(int iExchangeID) const;
    // One record per order, with the pages that went out, in one transaction; sOutput is
    // "Printer" or "PDF", sTarget the printer's name or the file's path.
    void Record(const QList<TOrderOutput> &orders, const QString &sOutput, const QString &sTarget);

private:
    QString CreateStatement() const;
    bool HasPagesColumn() const;
    void AddPagesColumn();
    void Off(const QString &sReason);

    TADOConnection *fConnection; // not owned
    std::function<void(const QString &)> fLog;
    bool fOpen = false;
    bool fPagesColumn = false; // a table made before pages were recorded may lack it
};

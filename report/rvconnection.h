#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// A custom data connection: the program that owns it feeds rows to the report engine through
// events. The engine opens the connection, asks for its columns, moves through the rows and asks
// for each row's values; the handlers answer by declaring columns (WriteField) and writing values
// (WriteStrData) in column order.

enum TRvDataType { dtString, dtInteger, dtFloat, dtCurrency, dtBoolean, dtDateTime, dtMemo };
enum TRvRuntimeVisibility { rtNone, rtDeveloper, rtEndUser };

struct TRvColumn {
    QString Name;
    TRvDataType DataType = dtString;
    int Width = 0;
    QString FullName;
    QString Description;
};

// One value of the current row. The formatted text is kept only when it says something the
// native text does not; a field then shows the formatted text when it was kept and the native
// text otherwise (see report/FORMAT.md for the template's way to blank native-only values).
struct TRvFieldValue {
    QString Native;
    std::optional<QString> Formatted;

    bool HasFormatted() const { return Formatted.has_value(); }
    QString DisplayText() const { return Formatted.value_or(Native); }
};

class TRvCustomConnection;
using TRvConnectionEvent = std::function<void(TRvCustomConnection *Connection)>;
using TRvConnectionEOFEvent = std::function<void(TRvCustomConnection *Connection, bool &bEof)>;
using TRvValidateRowEvent = std::function<void(TRvCustomConnection *Connection, bool &bValidRow)>;

class TRvCustomConnection : public QObject {
    Q_OBJECT
public:
    explicit TRvCustomConnection(QObject *owner = nullptr);

    int Tag = 0;
    TRvRuntimeVisibility RuntimeVisibility = rtDeveloper;

    TRvConnectionEvent OnOpen;
    TRvConnectionEvent OnFirst;
    TRvConnectionEvent OnNext;
    TRvConnectionEOFEvent OnEOF;
    TRvConnectionEvent OnGetCols;
    TRvConnectionEvent OnGetRow;
    TRvValidateRowEvent OnValidateRow;

    // Used by handlers.
    void WriteField(const QString &sName, TRvDataType dataType, int iWidth, const QString &sFullName,
                    const QString &sDescription);
    void WriteStrData(const QString &sFormatted, const QString &sNative);

    // Used by the engine. Each call runs the matching handler when one is assigned.
    void DoOpen();
    const QList<TRvColumn> &DoGetCols(); // clears the columns first
    void DoFirst();
    void DoNext();
    // Without an OnEOF handler a connection delivers exactly one row.
    bool DoEOF();
    const QList<TRvFieldValue> &DoGetRow(); // clears the row first
    bool DoValidateRow(); // true without a handler

    const QList<TRvColumn> &Columns() const { return fColumns; }
    const QList<TRvFieldValue> &Row() const { return fRow; }
    int ColumnIndex(const QString &sName) const; // -1 when not declared

private:
    QList<TRvColumn> fColumns;
    QList<TRvFieldValue> fRow;
    int fRowsMoved = 0; // rows passed since open; drives the one-row default of DoEOF
};

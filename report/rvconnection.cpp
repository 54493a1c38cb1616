/*
 * Passes the engine's calls on to the owner's handlers and collects what they write. DoGetCols and
 * DoGetRow empty their list, run the handler, which fills it through WriteField or WriteStrData,
 * and return it. The returned lists are the connection's own and change with the next such call.
 */
#include "report/rvconnection.h"

TRvCustomConnection::TRvCustomConnection(QObject *owner) : QObject(owner) {}

void TRvCustomConnection::WriteField(const QString &sName, TRvDataType dataType, int iWidth,
                                     const QString &sFullName, const QString &sDescription)
{
    fColumns.append(TRvColumn{sName, dataType, iWidth, sFullName, sDescription});
}

void TRvCustomConnection::WriteStrData(const QString &sFormatted, const QString &sNative)
{
    TRvFieldValue value;
    value.Native = sNative;
    if (!sFormatted.isEmpty() && sFormatted != sNative)
        value.Formatted = sFormatted;
    fRow.append(value);
}

void TRvCustomConnection::DoOpen()
{
    fRowsMoved = 0;
    if (OnOpen)
        OnOpen(this);
}

const QList<TRvColumn> &TRvCustomConnection::DoGetCols()
{
    fColumns.clear();
    if (OnGetCols)
        OnGetCols(this);
    return fColumns;
}

void TRvCustomConnection::DoFirst()
{
    fRowsMoved = 0;
    if (OnFirst)
        OnFirst(this);
}

void TRvCustomConnection::DoNext()
{
    ++fRowsMoved;
    if (OnNext)
        OnNext(this);
}

bool TRvCustomConnection::DoEOF()
{
    // Without a handler the first row is not the end (0 moves), and after one DoNext it is.
    bool bEof = fRowsMoved > 0;
    if (OnEOF) {
        // The handler starts from false, so one that leaves bEof alone reports more rows.
        bEof = false;
        OnEOF(this, bEof);
    }
    return bEof;
}

const QList<TRvFieldValue> &TRvCustomConnection::DoGetRow()
{
    fRow.clear();
    if (OnGetRow)
        OnGetRow(this);
    return fRow;
}

bool TRvCustomConnection::DoValidateRow()
{
    bool bValidRow = true;
    if (OnValidateRow)
        OnValidateRow(this, bValidRow);
    return bValidRow;
}

int TRvCustomConnection::ColumnIndex(const QString &sName) const
{
    for (int i = 0; i < fColumns.size(); ++i)
        if (fColumns[i].Name.compare(sName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

/*
 * Gives the report tests their data, their input files and a way to look into the finished PDF. A
 * test hands rows, often from NumberedRows, to a TListConnection; the engine pulls them through
 * its callbacks, and the connection notes the calls in Events. PDFs are read back through the
 * pdftotext and pdfinfo programs, which must be installed for those checks to work.
 */
#pragma once

#include "report/rvconnection.h"
#include "tests/support/modalscript.h"

#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QWidget>
#include <functional>

// A connection that serves fixed rows, and records the events the engine sent it.
class TListConnection : public TRvCustomConnection {
public:
    TListConnection(const QString &sName, const QStringList &columns, const QList<QStringList> &rows,
                    QObject *owner = nullptr)
        : TRvCustomConnection(owner), fColumnNames(columns), fRows(rows)
    {
        setObjectName(sName);
        OnOpen = [this](TRvCustomConnection *) { Events << QStringLiteral("open"); fIndex = 0; };
        OnFirst = [this](TRvCustomConnection *) { Events << QStringLiteral("first"); fIndex = 0; };
        OnNext = [this](TRvCustomConnection *) { Events << QStringLiteral("next"); ++fIndex; };
        // Not noted in Events, unlike the other callbacks. fIndex is the next row to serve, so a
        // connection without rows is at its end at once.
        OnEOF = [this](TRvCustomConnection *, bool &bEof) { bEof = fIndex >= fRows.size(); };
        OnGetCols = [this](TRvCustomConnection *connection) {
            Events << QStringLiteral("getcols");
            for (const QString &sColumn : fColumnNames)
                connection->WriteField(sColumn, dtString, 40, sColumn, QString());
        };
        OnGetRow = [this](TRvCustomConnection *connection) {
            // Runs before the row is written, with an index starting at 0, so a test can act in
            // the middle of a run, for instance by clicking Cancel.
            if (BeforeRow)
                BeforeRow(fIndex);
            // Goes by the column names: extra values in a row are ignored, and missing ones come
            // out as empty strings.
            for (int i = 0; i < fColumnNames.size(); ++i)
                connection->WriteStrData(fRows[fIndex].value(i), NativeLabels ? fColumnNames[i] : QString());
        };
    }

    QStringList Events;
    bool NativeLabels = true; // the native text is the column name, as the packing list does it
    std::function<void(int iRow)> BeforeRow;

private:
    QStringList fColumnNames;
    QList<QStringList> fRows;
    int fIndex = 0;
};

inline QList<QStringList> NumberedRows(int iCount, const QString &sPrefix = QStringLiteral("Item"))
{
    QList<QStringList> rows;
    // Counts from 1: the first row is "Item-00001", "Description 1", "1".
    for (int i = 1; i <= iCount; ++i)
        rows.append({QStringLiteral("%1-%2").arg(sPrefix).arg(i, 5, 10, QLatin1Char('0')),
                     QStringLiteral("Description %1").arg(i), QString::number(i)});
    return rows;
}

// The text of a PDF (one page or all) as pdftotext lays it out.
inline QString PdfText(const QString &sPdf, int iPage = 0)
{
    QProcess process;
    QStringList arguments{QStringLiteral("-layout")};
    // Pages count from 1, and 0 stands for the whole document. The closing "-" sends the text to
    // standard output.
    if (iPage > 0)
        arguments << QStringLiteral("-f") << QString::number(iPage) << QStringLiteral("-l") << QString::number(iPage);
    arguments << sPdf << QStringLiteral("-");
    process.start(QStringLiteral("pdftotext"), arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

inline int PdfPageCount(const QString &sPdf)
{
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {sPdf});
    process.waitForFinished(30000);
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &sLine : lines)
        if (sLine.startsWith(QLatin1String("Pages:")))
            return sLine.mid(6).trimmed().toInt();
    // Also the result when pdfinfo could not be run or could not read the file, so a page count
    // check fails rather than hangs.
    return -1;
}

inline void WriteTextFile(const QString &sPath, const QByteArray &text)
{
    QFile file(sPath);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

// The report engine's status window is up while a report runs: a script answering the engine's
// windows leaves it alone.
inline void LeaveStatusWindowAlone(TModalScript &Script)
{
    Script.SetBusy([](QWidget *pWindow) { return pWindow->objectName() == QLatin1String("RvStatusDialog"); });
}

#pragma once

#include "platform/core/errors.h"
#include "report/rvconnection.h"

#include <QColor>
#include <QList>
#include <QString>

// The report project file (.rav): reports and data views by name, in the XML format described in
// report/FORMAT.md. Lengths are millimetres.

// A load error carries the file position where the reader stopped.
class ERvProjectError : public Exception {
public:
    ERvProjectError(const QString &sFile, qint64 iLine, qint64 iColumn, const QString &sReason);
    QString File() const { return fFile; }
    qint64 Line() const { return fLine; }
    qint64 Column() const { return fColumn; }
    QString Reason() const { return fReason; }

private:
    QString fFile;
    qint64 fLine;
    qint64 fColumn;
    QString fReason;
};

// An error while running a report (missing connection or field, unwritable output, ...).
class ERvReportError : public Exception {
public:
    using Exception::Exception;
};

// A piece of an item's text: literal text, a data view field, the page number or the page count.
struct TRvTextPart {
    enum Kind { Literal, Field, PageNumber, PageCount };
    Kind PartKind = Literal;
    QString Text;      // Literal
    QString DataView;  // Field
    QString FieldName; // Field
};

struct TRvSourcePos {
    qint64 Line = 0;
    qint64 Column = 0;
};

struct TRvItemDef {
    enum Kind { Text, Memo, Line, Rect, Barcode };
    Kind ItemKind = Text;
    double X = 0, Y = 0, Width = 0, Height = 0; // Line: X,Y to X2,Y2
    double X2 = 0, Y2 = 0;
    QList<TRvTextPart> Parts;
    QString FontFamily;
    double FontSize = 10; // points
    bool Bold = false;
    bool Italic = false;
    Qt::Alignment Align = Qt::AlignLeft | Qt::AlignTop;
    bool BlankNativeOnly = false; // a field holding only its native text prints nothing
    bool Grow = false;            // memo: the band grows to fit the text
    double LineWidth = 0.25;
    QColor Color = Qt::black;
    QColor Fill; // invalid = no fill
    TRvSourcePos Pos;
};

struct TRvBandDef {
    bool Present = false;
    double Height = 0;
    QList<TRvItemDef> Items;
};

struct TRvReportDef {
    enum Orientation { DefaultOrientation, Portrait, Landscape };
    QString Name;
    QString PageSize = QStringLiteral("A4");
    Orientation PageOrientation = DefaultOrientation;
    double MarginLeft = 10, MarginTop = 10, MarginRight = 10, MarginBottom = 10;
    TRvBandDef PageHeader;
    TRvBandDef Title;
    TRvBandDef DetailHeader; // above the detail rows on every page that shows any
    TRvBandDef Detail;
    QString DetailDataView;
    TRvBandDef Summary;
    TRvBandDef PageFooter;
    TRvSourcePos Pos;
};

struct TRvFieldDef {
    QString Name;
    TRvDataType DataType = dtString;
    int Width = 0;
    QString FullName;
    QString Description;
};

struct TRvDataViewDef {
    QString Name;
    QString ConnectionName;
    QList<TRvFieldDef> Fields;
    TRvSourcePos Pos;
};

struct TRvProjectDef {
    QList<TRvDataViewDef> DataViews;
    QList<TRvReportDef> Reports;
};

// Throws ERvProjectError (file, line, column, reason) for unreadable or invalid files.
TRvProjectDef LoadProjectFile(const QString &sPath);
TRvProjectDef ParseProjectText(const QByteArray &data, const QString &sSourceName);

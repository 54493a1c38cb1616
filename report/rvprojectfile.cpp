/*
 * Turns the XML of a project file into a TRvProjectDef, or throws ERvProjectError at the first
 * problem, so a caller does not receive a half-read project. LoadProjectFile reads the bytes,
 * ParseProjectText checks their bounds, and TProjectReader then walks the XML once, front to back.
 * Its functions share one stream position: each is entered on the start tag of its element and
 * must leave the reader on the matching end tag, so that the caller's loop finds the next sibling.
 * Attributes have to be read before moving on to children or text, because the stream keeps them
 * just for the current start tag. References to data views are checked after the walk.
 */
#include "report/rvprojectfile.h"

#include "common/xmlbounds.h"

#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

#include <cmath>
#include <limits>

// The message has the form "file:line:column: reason", for example "sales.xml:12:8: font size must
// be above 0"; the parts are also kept separately.
ERvProjectError::ERvProjectError(const QString &sFile, qint64 iLine, qint64 iColumn, const QString &sReason)
    : Exception(QStringLiteral("%1:%2:%3: %4").arg(sFile).arg(iLine).arg(iColumn).arg(sReason)),
      fFile(sFile), fLine(iLine), fColumn(iColumn), fReason(sReason)
{
}

namespace {

// Reads one project file; each element has its own small function and every error names the
// position of the element (or attribute) it is about.
class TProjectReader {
public:
    TProjectReader(const QByteArray &data, const QString &sSource) : fXml(data), fSource(sSource) {}

    TRvProjectDef Read()
    {
        if (!fXml.readNextStartElement())
            FailXml(QStringLiteral("the file holds no XML document"));
        if (fXml.name() != u"reportProject")
            Fail(QStringLiteral("the root element must be <reportProject>, not <%1>").arg(fXml.name()));
        const QString sVersion = fXml.attributes().value(QLatin1String("version")).toString();
        // A missing version attribute is accepted and treated like version 1.
        if (!sVersion.isEmpty() && sVersion != u"1")
            Fail(QStringLiteral("unsupported project version \"%1\"").arg(sVersion));
        while (fXml.readNextStartElement()) {
            if (fXml.name() == u"dataView")
                fProject.DataViews.append(ReadDataView());
            else if (fXml.name() == u"report")
                fProject.Reports.append(ReadReport());
            else
                UnknownElement();
        }
        // The element loops also end when the XML is malformed, in nested functions as well, so
        // this is where such an error surfaces. It must come before the reference check, which
        // could otherwise blame a view that was merely not reached.
        if (fXml.hasError())
            FailXml(fXml.errorString());
        CheckFieldReferences();
        return fProject;
    }

private:
    // Reports where the reader stands now, so it suits problems found while the element's start
    // tag is current. Once the reader has moved on, use FailAt with a position saved by Here().
    [[noreturn]] void Fail(const QString &sReason) const
    {
        throw ERvProjectError(fSource, fXml.lineNumber(), fXml.columnNumber(), sReason);
    }
    [[noreturn]] void FailAt(const TRvSourcePos &pos, const QString &sReason) const
    {
        throw ERvProjectError(fSource, pos.Line, pos.Column, sReason);
    }
    [[noreturn]] void FailXml(const QString &sReason) const
    {
        throw ERvProjectError(fSource, fXml.lineNumber(), fXml.columnNumber(),
                              QStringLiteral("XML error: %1").arg(sReason));
    }
    [[noreturn]] void UnknownElement() const
    {
        Fail(QStringLiteral("unexpected element <%1>").arg(fXml.name()));
    }

    TRvSourcePos Here() const { return TRvSourcePos{fXml.lineNumber(), fXml.columnNumber()}; }

    // A value of blanks counts as missing, but an accepted value is returned untrimmed, so spaces
    // around a name become part of it.
    QString RequiredText(QLatin1String sName) const
    {
        QString sValue = fXml.attributes().value(sName).toString();
        if (sValue.trimmed().isEmpty())
            Fail(QStringLiteral("<%1> needs a \"%2\" attribute").arg(fXml.name(), sName));
        return sValue;
    }

    // Lengths are millimetres: ten metres is far beyond any page, and keeps every later conversion
    // to device units and integers in range.
    static constexpr double kMaxLength = 10000;

    // The default is returned without a range check and applies just when the attribute is absent:
    // an attribute that is present but empty fails the conversion and is an error, even when it is
    // optional.
    double Number(QLatin1String sName, double dDefault, bool bRequired = false, double dMax = kMaxLength) const
    {
        if (!fXml.attributes().hasAttribute(sName)) {
            if (bRequired)
                Fail(QStringLiteral("<%1> needs a \"%2\" attribute").arg(fXml.name(), sName));
            return dDefault;
        }
        bool bOk = false;
        const double dValue = fXml.attributes().value(sName).toString().trimmed().toDouble(&bOk);
        if (!bOk || !std::isfinite(dValue) || dValue < 0)
            Fail(QStringLiteral("attribute \"%1\" must be a number of 0 or more, not \"%2\"")
                     .arg(sName, fXml.attributes().value(sName)));
        if (dValue > dMax)
            Fail(QStringLiteral("attribute \"%1\" must be at most %2, not \"%3\"")
                     .arg(sName, QString::number(dMax, 'f', 0), fXml.attributes().value(sName)));
        return dValue;
    }

    // Upper and lower case are alike here, so "Yes" is true. An attribute that is present but
    // empty is an error and does not fall back to the default.
    bool Flag(QLatin1String sName, bool bDefault) const
    {
        if (!fXml.attributes().hasAttribute(sName))
            return bDefault;
        const QString sValue = fXml.attributes().value(sName).toString().trimmed().toLower();
        if (sValue == u"true" || sValue == u"1" || sValue == u"yes")
            return true;
        if (sValue == u"false" || sValue == u"0" || sValue == u"no")
            return false;
        Fail(QStringLiteral("attribute \"%1\" must be true or false, not \"%2\"").arg(sName, sValue));
    }

    // The default may be an invalid QColor, which lets a caller tell "not given" from a real
    // colour; ReadRectItem does so for the fill.
    QColor Colour(QLatin1String sName, const QColor &defaultColour) const
    {
        if (!fXml.attributes().hasAttribute(sName))
            return defaultColour;
        const QColor colour = QColor::fromString(fXml.attributes().value(sName).toString().trimmed());
        if (!colour.isValid())
            Fail(QStringLiteral("attribute \"%1\" is not a colour: \"%2\"").arg(sName, fXml.attributes().value(sName)));
        return colour;
    }

    TRvDataViewDef ReadDataView()
    {
        TRvDataViewDef view;
        view.Pos = Here();
        view.Name = RequiredText(QLatin1String("name"));
        view.ConnectionName = RequiredText(QLatin1String("connection"));
        // The view is appended by Read after this function returns, so the list holds just the
        // earlier views. Case is ignored as in the project's lookups, where "Sales" and "SALES"
        // could not be told apart.
        for (const TRvDataViewDef &other : std::as_const(fProject.DataViews))
            if (other.Name.compare(view.Name, Qt::CaseInsensitive) == 0)
                Fail(QStringLiteral("data view \"%1\" is defined twice").arg(view.Name));
        while (fXml.readNextStartElement()) {
            if (fXml.name() != u"field")
                UnknownElement();
            view.Fields.append(ReadField());
        }
        return view;
    }

    TRvFieldDef ReadField()
    {
        TRvFieldDef field;
        field.Name = RequiredText(QLatin1String("name"));
        // The upper limit is the largest int, so the conversion cannot overflow; a fraction is
        // dropped, and 12.7 becomes 12.
        field.Width = int(Number(QLatin1String("width"), 0, false, std::numeric_limits<int>::max()));
        field.FullName = fXml.attributes().value(QLatin1String("fullName")).toString();
        field.Description = fXml.attributes().value(QLatin1String("description")).toString();
        // Moves to the end tag of the field and ignores any content, so that the loop in
        // ReadDataView continues with the next field.
        fXml.skipCurrentElement();
        return field;
    }

    TRvReportDef ReadReport()
    {
        TRvReportDef report;
        report.Pos = Here();
        report.Name = RequiredText(QLatin1String("name"));
        for (const TRvReportDef &other : std::as_const(fProject.Reports))
            if (other.Name.compare(report.Name, Qt::CaseInsensitive) == 0)
                Fail(QStringLiteral("report \"%1\" is defined twice").arg(report.Name));
        // Must come before the loop: once the reader moves to a child, the attributes of the
        // report are no longer available.
        ReadPageAttributes(report);
        // The bands may come in any order, as each is stored in its own member of the report.
        while (fXml.readNextStartElement()) {
            if (fXml.name() == u"pageHeader")
                ReadBand(report.PageHeader);
            else if (fXml.name() == u"title")
                ReadBand(report.Title);
            else if (fXml.name() == u"detail")
                ReadDetail(report);
            else if (fXml.name() == u"summary")
                ReadBand(report.Summary);
            else if (fXml.name() == u"pageFooter")
                ReadBand(report.PageFooter);
            else
                UnknownElement();
        }
        return report;
    }

    // Attributes that are absent leave the report's initial values in place, and so does the
    // orientation "default". The page size is compared without regard to case but stored as
    // written, so "a4" stays "a4".
    void ReadPageAttributes(TRvReportDef &report)
    {
        const QString sSize = fXml.attributes().value(QLatin1String("pageSize")).toString();
        if (!sSize.isEmpty()) {
            if (sSize.compare(u"A4", Qt::CaseInsensitive) != 0 && sSize.compare(u"Letter", Qt::CaseInsensitive) != 0)
                Fail(QStringLiteral("page size \"%1\" is not supported (A4 or Letter)").arg(sSize));
            report.PageSize = sSize;
        }
        const QString sOrientation = fXml.attributes().value(QLatin1String("orientation")).toString().toLower();
        if (sOrientation == u"portrait")
            report.PageOrientation = TRvReportDef::Portrait;
        else if (sOrientation == u"landscape")
            report.PageOrientation = TRvReportDef::Landscape;
        else if (!sOrientation.isEmpty() && sOrientation != u"default")
            Fail(QStringLiteral("orientation must be default, portrait or landscape, not \"%1\"").arg(sOrientation));
        report.MarginLeft = Number(QLatin1String("marginLeft"), report.MarginLeft);
        report.MarginTop = Number(QLatin1String("marginTop"), report.MarginTop);
        report.MarginRight = Number(QLatin1String("marginRight"), report.MarginRight);
        report.MarginBottom = Number(QLatin1String("marginBottom"), report.MarginBottom);
    }

    void ReadDetail(TRvReportDef &report)
    {
        // Present doubles as the mark for a repeated band, so it is tested before anything is read
        // and set before the items.
        if (report.Detail.Present)
            Fail(QStringLiteral("a report has at most one <detail> band"));
        report.DetailDataView = RequiredText(QLatin1String("dataView"));
        report.Detail.Present = true;
        report.Detail.Height = Number(QLatin1String("height"), 0, true);
        while (fXml.readNextStartElement()) {
            // The header is nested in the detail element but stored as a band of its own, and
            // ReadBand refuses a second one. Other children are read as items of the detail band.
            if (fXml.name() == u"header")
                ReadBand(report.DetailHeader);
            else
                report.Detail.Items.append(ReadItem());
        }
    }

    // Handles the bands that hold nothing but items. The height is required but may be 0, and a
    // band without items still counts as present.
    void ReadBand(TRvBandDef &band)
    {
        if (band.Present)
            Fail(QStringLiteral("band <%1> appears twice").arg(fXml.name()));
        band.Present = true;
        band.Height = Number(QLatin1String("height"), 0, true);
        while (fXml.readNextStartElement())
            band.Items.append(ReadItem());
    }

    // The functions called here read the item through to its end tag. UnknownElement throws, so a
    // returned item has had its kind set.
    TRvItemDef ReadItem()
    {
        TRvItemDef item;
        item.Pos = Here();
        if (fXml.name() == u"text" || fXml.name() == u"memo" || fXml.name() == u"barcode")
            ReadTextItem(item);
        else if (fXml.name() == u"line")
            ReadLineItem(item);
        else if (fXml.name() == u"rect")
            ReadRectItem(item);
        else
            UnknownElement();
        return item;
    }

    void ReadBox(TRvItemDef &item)
    {
        item.X = Number(QLatin1String("x"), 0, true);
        item.Y = Number(QLatin1String("y"), 0, true);
        item.Width = Number(QLatin1String("width"), 0, true);
        item.Height = Number(QLatin1String("height"), 0, true);
    }

    void ReadTextItem(TRvItemDef &item)
    {
        // The kind is set first because the default font size and the grow flag below depend on
        // it.
        item.ItemKind = fXml.name() == u"memo"      ? TRvItemDef::Memo
                        : fXml.name() == u"barcode" ? TRvItemDef::Barcode
                                                    : TRvItemDef::Text;
        ReadBox(item);
        item.FontFamily = fXml.attributes().value(QLatin1String("font")).toString();
        item.FontSize = Number(QLatin1String("size"), item.ItemKind == TRvItemDef::Barcode ? 8 : 10);
        // Number lets 0 through, which is valid for a length but not for a font.
        if (item.FontSize <= 0)
            Fail(QStringLiteral("font size must be above 0"));
        item.Bold = Flag(QLatin1String("bold"), false);
        item.Italic = Flag(QLatin1String("italic"), false);
        item.Align = ReadAlignment();
        item.Color = Colour(QLatin1String("color"), Qt::black);
        // For text and barcode items the right side is not evaluated, so a grow attribute there is
        // ignored, even with a value that Flag would refuse.
        item.Grow = item.ItemKind == TRvItemDef::Memo && Flag(QLatin1String("grow"), false);
        const QString sNativeOnly = fXml.attributes().value(QLatin1String("nativeOnly")).toString();
        if (!sNativeOnly.isEmpty() && sNativeOnly != u"show" && sNativeOnly != u"blank")
            Fail(QStringLiteral("nativeOnly must be show or blank, not \"%1\"").arg(sNativeOnly));
        // Without the attribute the item behaves as with "show".
        item.BlankNativeOnly = sNativeOnly == u"blank";
        // Saved now because readElementText moves the reader to the end tag, and errors in the
        // placeholders should point to the start of the item.
        const TRvSourcePos textPos = Here();
        // A child element inside the text raises a stream error, which is reported below instead
        // of being skipped.
        const QString sText = fXml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (fXml.hasError())
            FailXml(fXml.errorString());
        item.Parts = ParseText(sText, textPos);
    }

    // Joins one horizontal and one vertical flag; left and top stand in for absent attributes. The
    // values are case-sensitive, so "Center" is refused.
    Qt::Alignment ReadAlignment() const
    {
        Qt::Alignment align;
        const QString sAlign = fXml.attributes().value(QLatin1String("align")).toString();
        if (sAlign.isEmpty() || sAlign == u"left")
            align = Qt::AlignLeft;
        else if (sAlign == u"center")
            align = Qt::AlignHCenter;
        else if (sAlign == u"right")
            align = Qt::AlignRight;
        else
            Fail(QStringLiteral("align must be left, center or right, not \"%1\"").arg(sAlign));
        const QString sVAlign = fXml.attributes().value(QLatin1String("valign")).toString();
        if (sVAlign.isEmpty() || sVAlign == u"top")
            align |= Qt::AlignTop;
        else if (sVAlign == u"middle")
            align |= Qt::AlignVCenter;
        else if (sVAlign == u"bottom")
            align |= Qt::AlignBottom;
        else
            Fail(QStringLiteral("valign must be top, middle or bottom, not \"%1\"").arg(sVAlign));
        return align;
    }

    // A line is held by its two end points, with the start in X and Y, so unlike the other items
    // it does not set Width and Height.
    void ReadLineItem(TRvItemDef &item)
    {
        item.ItemKind = TRvItemDef::Line;
        item.X = Number(QLatin1String("x1"), 0, true);
        item.Y = Number(QLatin1String("y1"), 0, true);
        item.X2 = Number(QLatin1String("x2"), 0, true);
        item.Y2 = Number(QLatin1String("y2"), 0, true);
        item.LineWidth = Number(QLatin1String("lineWidth"), item.LineWidth);
        item.Color = Colour(QLatin1String("color"), Qt::black);
        fXml.skipCurrentElement();
    }

    void ReadRectItem(TRvItemDef &item)
    {
        item.ItemKind = TRvItemDef::Rect;
        ReadBox(item);
        item.LineWidth = Number(QLatin1String("lineWidth"), item.LineWidth);
        item.Color = Colour(QLatin1String("color"), Qt::black);
        // Without a fill attribute this stays an invalid colour, which marks the rectangle as
        // having no fill given.
        item.Fill = Colour(QLatin1String("fill"), QColor());
        fXml.skipCurrentElement();
    }

    // "{view.field}", "{page}" and "{pages}" are placeholders; "{{" and "}}" stand for braces.
    QList<TRvTextPart> ParseText(const QString &sText, const TRvSourcePos &pos) const
    {
        // "Total: {sales.sum} EUR" gives three parts: the literal "Total: ", a field, and the
        // literal " EUR". An empty text gives an empty list.
        QList<TRvTextPart> parts;
        QString sLiteral;
        auto flushLiteral = [&]() {
            if (!sLiteral.isEmpty())
                parts.append(TRvTextPart{TRvTextPart::Literal, sLiteral, {}, {}});
            sLiteral.clear();
        };
        for (qsizetype i = 0; i < sText.size(); ++i) {
            const QChar c = sText[i];
            // Doubled braces must be tested before single ones. In "{{{page}}}" the first pair
            // gives a literal "{", the third brace opens the placeholder, its end is the first
            // "}", and the last pair gives a literal "}".
            if ((c == u'{' || c == u'}') && i + 1 < sText.size() && sText[i + 1] == c) {
                sLiteral += c;
                ++i;
                continue;
            }
            if (c == u'}')
                FailAt(pos, QStringLiteral("unmatched \"}\" in text \"%1\" (write }} for a brace)").arg(sText));
            if (c != u'{') {
                sLiteral += c;
                continue;
            }
            // The first closing brace ends the placeholder, even if another follows: "{page}}"
            // therefore fails on its last brace as unmatched.
            const qsizetype iEnd = sText.indexOf(u'}', i + 1);
            if (iEnd < 0)
                FailAt(pos, QStringLiteral("unclosed \"{\" in text \"%1\"").arg(sText));
            // The text gathered so far must go into the list before the placeholder to keep the
            // parts in reading order.
            flushLiteral();
            parts.append(ParsePlaceholder(sText.mid(i + 1, iEnd - i - 1).trimmed(), pos));
            // Continues on the closing brace, which the loop's increment then steps over.
            i = iEnd;
        }
        flushLiteral();
        return parts;
    }

    TRvTextPart ParsePlaceholder(const QString &sName, const TRvSourcePos &pos) const
    {
        if (sName == u"page")
            return TRvTextPart{TRvTextPart::PageNumber, {}, {}, {}};
        if (sName == u"pages")
            return TRvTextPart{TRvTextPart::PageCount, {}, {}, {}};
        const qsizetype iDot = sName.indexOf(u'.');
        // Covers a missing dot (-1), a dot at the start and a dot at the end, so neither name can
        // be empty; "{}" fails here too. The names "page" and "pages" are case-sensitive, so
        // "{Page}" also ends here.
        if (iDot <= 0 || iDot == sName.size() - 1)
            FailAt(pos, QStringLiteral("unknown placeholder {%1}: use {page}, {pages} or {dataView.field}").arg(sName));
        TRvTextPart part;
        part.PartKind = TRvTextPart::Field;
        // The first dot divides the names: "sales.net.total" means field "net.total" of view
        // "sales". A view whose own name contains a dot thus cannot be reached from a placeholder.
        part.DataView = sName.left(iDot);
        part.FieldName = sName.mid(iDot + 1);
        return part;
    }

    // Data views may be listed after the reports that use them, so references are checked at the end.
    void CheckFieldReferences() const
    {
        // Names are lowered here and at each lookup, to match the case-insensitive comparison used
        // for views elsewhere.
        QSet<QString> views;
        for (const TRvDataViewDef &view : fProject.DataViews)
            views.insert(view.Name.toLower());
        for (const TRvReportDef &report : fProject.Reports) {
            // The reader is at the end of the document by now, so the errors use the positions
            // saved in the report and the items.
            if (report.Detail.Present && !views.contains(report.DetailDataView.toLower()))
                FailAt(report.Pos, QStringLiteral("report \"%1\" repeats its detail band over data view \"%2\", which is not defined")
                                       .arg(report.Name, report.DetailDataView));
            // Absent bands have no items, and lines and rectangles have no text parts, so they
            // pass without special cases. Just the view is checked, not the field, since
            // RefreshFields can add fields that the file does not list.
            for (const TRvBandDef *band : {&report.PageHeader, &report.Title, &report.DetailHeader, &report.Detail,
                                           &report.Summary, &report.PageFooter})
                for (const TRvItemDef &item : band->Items)
                    for (const TRvTextPart &part : item.Parts)
                        if (part.PartKind == TRvTextPart::Field && !views.contains(part.DataView.toLower()))
                            FailAt(item.Pos, QStringLiteral("data view \"%1\" is not defined").arg(part.DataView));
        }
    }

    QXmlStreamReader fXml;
    QString fSource;
    // Filled during the walk; ReadDataView and ReadReport search it for duplicate names.
    TRvProjectDef fProject;
};

} // namespace

TRvProjectDef ParseProjectText(const QByteArray &data, const QString &sSourceName)
{
    // The bounds check comes first, so text it objects to does not reach the XML reader; its
    // problem is reported in the same form as the reader's own errors.
    if (const std::optional<TXmlBoundsProblem> problem = FindXmlBoundsProblem(QByteArrayView(data)))
        throw ERvProjectError(sSourceName, problem->Line, problem->Column, problem->Reason);
    return TProjectReader(data, sSourceName).Read();
}

TRvProjectDef LoadProjectFile(const QString &sPath)
{
    QFile file(sPath);
    // There is no position in a file that could not be opened, so line and column are given as 0.
    if (!file.open(QIODevice::ReadOnly))
        throw ERvProjectError(sPath, 0, 0, QStringLiteral("cannot open the file: %1").arg(file.errorString()));
    // One byte past the bound is enough to refuse the file, whatever its size claims.
    return ParseProjectText(file.read(kMaxXmlLength + 1), sPath);
}

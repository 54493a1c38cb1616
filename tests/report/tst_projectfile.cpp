/*
 * Exercises the path from project XML to usable objects: text is parsed into a definition, a
 * TRvProject opens it from disk, and a data view takes its fields from a connection. The loading
 * tests share one well-formed template, kGoodProject, and read back names, sizes, placeholders and
 * positions from it. The refusal tests feed broken templates and require an ERvProjectError that
 * carries the file, line, column and reason. The connection tests need no project; they call the
 * Do methods directly and watch what the event handlers, or their absence, lead to. Each test
 * builds its own objects, so none depends on another having run.
 */
#include "report/rvconnection.h"
#include "report/rvproject.h"
#include "report/rvprojectfile.h"
#include "reporttestutil.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

// Project file loading, the connection's storing rule and its event defaults, and refreshing a
// data view from its connection.
class TestProjectFile : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the private slots in the order declared here. A slot whose name ends in _data
    // is not a test itself: it fills the table for the slot without that suffix, which then runs
    // once per row. Renaming one of a pair without the other cuts the test off from its rows.
    void loadsReportsAndDataViews();
    void reportsErrorPosition_data();
    void reportsErrorPosition();
    void refusesRegressionInputs_data();
    void refusesRegressionInputs();
    void missingFileIsAnError();
    void storingRule_data();
    void storingRule();
    void connectionWithoutEofHandlerDeliversOneRow();
    void refreshAddsOnlyMissingFields();
    void refreshWithoutConnectionFails();
};

namespace {

const QByteArray kGoodProject = R"(<?xml version="1.0" encoding="UTF-8"?>
<reportProject version="1">
  <dataView name="viewOrder" connection="RvOrderVars">
    <field name="OrderNumber" fullName="Order Number" width="500"/>
  </dataView>
  <report name="Report1" pageSize="A4" orientation="landscape" marginLeft="12">
    <pageHeader height="20">
      <text x="0" y="0" width="100" height="8" size="14" bold="true" nativeOnly="blank">Order {viewOrder.OrderNumber}</text>
      <line x1="0" y1="10" x2="270" y2="10"/>
    </pageHeader>
    <detail dataView="viewItems" height="7">
      <header height="8"><text x="0" y="0" width="40" height="6">Code {{sic}}</text></header>
      <memo x="0" y="0" width="40" height="6" grow="true">{viewItems.Code}</memo>
      <rect x="250" y="1" width="4" height="4" fill="#eeeeee"/>
    </detail>
    <pageFooter height="10"><text x="0" y="0" width="270" height="6" align="right">Page {page} of {pages}</text></pageFooter>
  </report>
  <dataView name="viewItems" connection="RvItems"/>
</reportProject>
)";

} // namespace

void TestProjectFile::loadsReportsAndDataViews()
{
    // Parsing from memory needs no file on disk; the second argument is the name that error
    // messages would quote.
    const TRvProjectDef project = ParseProjectText(kGoodProject, QStringLiteral("good.rav"));
    QCOMPARE(project.Reports.size(), 1);
    QCOMPARE(project.DataViews.size(), 2);
    const TRvReportDef &report = project.Reports[0];
    QCOMPARE(report.Name, QStringLiteral("Report1"));
    QCOMPARE(report.PageOrientation, TRvReportDef::Landscape);
    QCOMPARE(report.MarginLeft, 12.0);
    QCOMPARE(report.DetailDataView, QStringLiteral("viewItems"));
    QCOMPARE(report.DetailHeader.Height, 8.0);
    // Two items, the memo and the rect: the nested header element goes to DetailHeader and is not
    // counted among the band's own items.
    QCOMPARE(report.Detail.Items.size(), 2);
    QVERIFY(report.Detail.Items[0].Grow);
    QVERIFY(report.PageHeader.Items[0].BlankNativeOnly);
    QCOMPARE(report.PageHeader.Items[0].Pos.Line, 8);

    // Mixed text is split at its placeholders. "Order {viewOrder.OrderNumber}" gives two parts,
    // the literal "Order " with its trailing space kept, and a field part that holds the name
    // without the view prefix.
    const QList<TRvTextPart> &header = report.PageHeader.Items[0].Parts;
    QCOMPARE(header.size(), 2);
    QCOMPARE(header[0].Text, QStringLiteral("Order "));
    QCOMPARE(header[1].PartKind, TRvTextPart::Field);
    QCOMPARE(header[1].FieldName, QStringLiteral("OrderNumber"));
    // Doubled braces stand for literal ones, so "Code {{sic}}" stays plain text and {sic} is not
    // looked up as a placeholder.
    QCOMPARE(report.DetailHeader.Items[0].Parts[0].Text, QStringLiteral("Code {sic}"));
    // "Page {page} of {pages}" splits into four parts: "Page ", the page number, " of " and the
    // page count. The placeholders are therefore at indexes 1 and 3.
    const QList<TRvTextPart> &footer = report.PageFooter.Items[0].Parts;
    QCOMPARE(footer[1].PartKind, TRvTextPart::PageNumber);
    QCOMPARE(footer[3].PartKind, TRvTextPart::PageCount);

    QCOMPARE(project.DataViews[0].Fields[0].FullName, QStringLiteral("Order Number"));
    QCOMPARE(project.DataViews[0].Fields[0].Width, 500);
    QCOMPARE(project.DataViews[1].ConnectionName, QStringLiteral("RvItems"));
}

void TestProjectFile::reportsErrorPosition_data()
{
    // Line and column count from 1. For faults the template reader finds, the column is that of
    // the last character of the start tag, while the size and depth bounds point at the place
    // where the limit is crossed.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("reason");

    QTest::newRow("not XML") << QByteArray("hello") << 1 << 1 << "XML error";
    QTest::newRow("unclosed element") << QByteArray("<reportProject>\n  <report name=\"R\">\n</reportProject>\n") << 3 << 16
                                      << "XML error";
    // The tag is ten characters long and the expected column is 10, its closing bracket.
    QTest::newRow("wrong root") << QByteArray("<project/>") << 1 << 10 << "root element must be <reportProject>";
    QTest::newRow("unknown element") << QByteArray("<reportProject>\n  <chart/>\n</reportProject>") << 2 << 10
                                     << "unexpected element <chart>";
    // The tag starts in column 1 and is 26 characters long, hence column 26. Indenting the sample
    // would move the expected number with it.
    QTest::newRow("missing name") << QByteArray("<reportProject>\n<dataView connection=\"C\"/>\n</reportProject>") << 2 << 26
                                  << "needs a \"name\" attribute";
    QTest::newRow("bad number") << QByteArray("<reportProject>\n<report name=\"R\">\n <title height=\"ten\"/>\n</report>\n</reportProject>")
                                << 3 << 22 << "must be a number";
    // 1e40 is a well-formed number, so the refusal has to come from the range check and not from
    // the number parser. The check must precede the conversion to int, because converting a
    // floating value that int cannot hold is undefined in C++.
    QTest::newRow("width beyond every int") << QByteArray("<reportProject><dataView name=\"v\" connection=\"c\"><field name=\"f\" width=\"1e40\"/></dataView></reportProject>")
                                            << 1 << 79 << "must be at most";
    QTest::newRow("long digit run as width")
        << QByteArray("<reportProject>\n<dataView name=\"v\" connection=\"c\">\n<field name=\"f\" width=\"501111111111111111111111111111110\"/>\n"
                      "</dataView>\n</reportProject>")
        << 3 << 59 << "must be at most";
    // Text such as nan and inf can be read as a floating value, yet it must be refused as no
    // number at all. A NaN compares false with both ends of a range, so a range test written as
    // two comparisons would not catch it.
    QTest::newRow("nan height") << QByteArray("<reportProject><report name=\"r\"><title height=\"nan\"/></report></reportProject>") << 1
                                << 53 << "must be a number";
    QTest::newRow("infinite x")
        << QByteArray("<reportProject><report name=\"r\"><title height=\"5\"><rect x=\"inf\" y=\"0\" width=\"1\" height=\"1\"/></title></report></reportProject>")
        << 1 << 92 << "must be a number";
    QTest::newRow("huge margin") << QByteArray("<reportProject><report name=\"r\" marginLeft=\"1e300\"/></reportProject>") << 1 << 52
                                 << "must be at most";
    // The fault is inside the text, but the position is the end of the enclosing start tag: two
    // spaces and 39 characters of tag make column 41.
    QTest::newRow("unknown placeholder")
        << QByteArray("<reportProject>\n<report name=\"R\">\n <title height=\"5\">\n  <text x=\"0\" y=\"0\" width=\"5\" height=\"5\">{today}</text>\n"
                      " </title>\n</report>\n</reportProject>")
        << 4 << 41 << "unknown placeholder {today}";
    QTest::newRow("unknown data view")
        << QByteArray("<reportProject>\n<report name=\"R\">\n <title height=\"5\">\n  <text x=\"0\" y=\"0\" width=\"5\" height=\"5\">{viewX.A}</text>\n"
                      " </title>\n</report>\n</reportProject>")
        << 4 << 41 << "data view \"viewX\" is not defined";
    QTest::newRow("duplicate report") << QByteArray("<reportProject>\n<report name=\"R\"/>\n<report name=\"r\"/>\n</reportProject>")
                                      << 3 << 18 << "report \"r\" is defined twice";
    QTest::newRow("bad orientation") << QByteArray("<reportProject><report name=\"R\" orientation=\"upside\"/></reportProject>") << 1
                                     << 54 << "orientation must be";
    // Bounds of every document read from outside, measured before the template is read: an element
    // the reader skips may not hide them.
    const QByteArray deep = "<reportProject>\n<report name=\"R\">\n <title height=\"5\">\n  <line x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">"
                            + QByteArray("<a>").repeated(253) + QByteArray("</a>").repeated(253)
                            + "</line>\n </title>\n</report>\n</reportProject>";
    // reportProject, report, title and line are four levels, and 253 nested elements make 257. The
    // column is where the innermost one begins: 2 spaces, the 34 characters of the line tag, 252
    // tags of 3 characters, plus 1, which is 793.
    QTest::newRow("nested 257 levels") << deep << 4 << 2 + 34 + 252 * 3 + 1 << "nested deeper than 256 levels";
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringEncoder::Flag::WriteBom);
    // The same document takes two bytes per character here, yet the expected position is
    // unchanged. Columns are counted in characters, not bytes, and the depth bound has to work on
    // decoded text.
    QTest::newRow("nested 257 levels, UTF-16") << QByteArray(utf16.encode(QString::fromUtf8(deep))) << 4 << 2 + 34 + 252 * 3 + 1
                                               << "nested deeper than 256 levels";
    QByteArray attributes;
    for (int i = 0; i < 300; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    // With name the element has 301 attributes. The position is the start of the tag, column 1,
    // unlike the reader's own errors, which give the end of it.
    QTest::newRow("300 attributes") << "<reportProject>\n<report name=\"R\"" + attributes + "/>\n</reportProject>" << 2 << 1
                                    << "more than 256 attributes";
    // The opening tag has 15 characters, so the spaces fill the text to exactly 1048576 bytes. The
    // closing tag then begins at the first byte beyond the limit, which is column 1048577.
    QTest::newRow("1 MiB and one byte") << "<reportProject>" + QByteArray(1024 * 1024 - 15, ' ') + "</reportProject>" << 1
                                        << 1024 * 1024 + 1 << "longer than 1048576 bytes";
}

void TestProjectFile::reportsErrorPosition()
{
    QFETCH(QByteArray, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, reason);
    try {
        ParseProjectText(text, QStringLiteral("bad.rav"));
        QFAIL("the file was accepted");
    } catch (const ERvProjectError &error) {
        QVERIFY2(error.Reason().contains(reason), qPrintable(error.Message()));
        QCOMPARE(error.Line(), line);
        QCOMPARE(error.Column(), column);
        // The message must open with file, line and column in this form, for example
        // "bad.rav:2:10: " for the unknown element.
        QVERIFY(error.Message().startsWith(QStringLiteral("bad.rav:%1:%2: ").arg(line).arg(column)));
    }
}

// Templates that once loaded with numbers out of range (or broke the reader) are refused with the
// position of the fault.
void TestProjectFile::refusesRegressionInputs_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    // The reasons name the attribute in quotes, so a refusal for some other fault in the same
    // template does not pass.
    QTest::newRow("width 1e40") << "report-width.rav" << "\"width\" must be at most";
    QTest::newRow("height nan") << "report-nan.rav" << "\"height\" must be a number";
    QTest::newRow("integer out of range") << "report-int-overflow.bin" << "\"width\" must be at most";
}

void TestProjectFile::refusesRegressionInputs()
{
    QFETCH(QString, file);
    QFETCH(QString, reason);
    // TREVALISE_FUZZ_DIR has to be defined by the build as a string literal, since it is joined to
    // the text beside it at compile time.
    const QString sPath = QStringLiteral(TREVALISE_FUZZ_DIR "/report/regressions/") + file;
    try {
        LoadProjectFile(sPath);
        QFAIL("the template was accepted");
    } catch (const ERvProjectError &error) {
        QVERIFY2(error.Reason().contains(reason), qPrintable(error.Message()));
        QCOMPARE(error.File(), sPath);
        // The table gives no positions for these files, so the test asks only that both numbers
        // were set to something above zero.
        QVERIFY(error.Line() > 0 && error.Column() > 0);
    }
}

void TestProjectFile::missingFileIsAnError()
{
    QTemporaryDir dir;
    TRvProject project;
    // Setting the path does not touch the disk as far as the test can tell; the error is expected
    // from Open, and the project must stay inactive after it. The same object is then given a good
    // file, which shows that a failed Open leaves it usable.
    project.SetProjectFile(dir.filePath(QStringLiteral("absent.rav")));
    QVERIFY_THROWS_EXCEPTION(ERvProjectError, project.Open());
    QVERIFY(!project.Active());

    WriteTextFile(dir.filePath(QStringLiteral("good.rav")), kGoodProject);
    project.SetProjectFile(dir.filePath(QStringLiteral("good.rav")));
    project.Open();
    QVERIFY(project.Active());
    QCOMPARE(project.ReportNames(), QStringList{QStringLiteral("Report1")});
    // The template spells the name viewItems, so this lookup succeeds only if case is ignored.
    QVERIFY(project.FindDataView(QStringLiteral("VIEWITEMS")) != nullptr);
    project.Close();
    QVERIFY(!project.Active());
    // Close drops the data views. A pointer obtained from FindDataView must not be used after it.
    QVERIFY(project.FindDataView(QStringLiteral("viewItems")) == nullptr);
}

void TestProjectFile::storingRule_data()
{
    QTest::addColumn<QString>("formatted");
    QTest::addColumn<QString>("native");
    QTest::addColumn<bool>("keepsFormatted");
    QTest::addColumn<QString>("shown");

    // A formatted value is kept only if it is not empty and differs from the native text;
    // otherwise the native text is what shows. A single blank counts as a value, and the
    // comparison is case-sensitive, so "description" is kept beside "Description".
    QTest::newRow("value and label") << "Widget" << "Description" << true << "Widget";
    QTest::newRow("empty value") << "" << "StoreName" << false << "StoreName";
    QTest::newRow("value equals label") << "Description" << "Description" << false << "Description";
    QTest::newRow("blank value") << " " << "ShipAddress" << true << " ";
    QTest::newRow("both empty") << "" << "" << false << "";
    QTest::newRow("case differs") << "description" << "Description" << true << "description";
}

void TestProjectFile::storingRule()
{
    QFETCH(QString, formatted);
    QFETCH(QString, native);
    QFETCH(bool, keepsFormatted);
    QFETCH(QString, shown);
    TRvCustomConnection connection;
    // The handler writes a fixed pair first, so the pair under test lands at index 1 and the size
    // check covers more than one field. It captures the fetched values by reference, which holds
    // because the rows are requested within this function.
    connection.OnGetRow = [&](TRvCustomConnection *sender) {
        sender->WriteStrData(QStringLiteral("first"), QStringLiteral("one"));
        sender->WriteStrData(formatted, native);
    };
    const QList<TRvFieldValue> &row = connection.DoGetRow();
    QCOMPARE(row.size(), 2);
    QCOMPARE(row[1].Native, native);
    QCOMPARE(row[1].HasFormatted(), keepsFormatted);
    QCOMPARE(row[1].DisplayText(), shown);
    QCOMPARE(connection.DoGetRow().size(), 2); // each row starts empty
}

void TestProjectFile::connectionWithoutEofHandlerDeliversOneRow()
{
    TRvCustomConnection connection;
    // With no handlers set, the connection itself tracks its single row: DoFirst puts it on the
    // row, DoNext moves past it, and another DoFirst goes back. A report can therefore draw on
    // such a connection as a source of one record.
    connection.DoOpen();
    connection.DoFirst();
    QVERIFY(!connection.DoEOF());
    connection.DoNext();
    QVERIFY(connection.DoEOF());
    connection.DoFirst();
    QVERIFY(!connection.DoEOF());
    QVERIFY(connection.DoValidateRow());
    // A row is valid unless a handler says otherwise; the handler answers through the reference
    // parameter.
    connection.OnValidateRow = [](TRvCustomConnection *, bool &bValid) { bValid = false; };
    QVERIFY(!connection.DoValidateRow());
}

void TestProjectFile::refreshAddsOnlyMissingFields()
{
    QTemporaryDir dir;
    WriteTextFile(dir.filePath(QStringLiteral("p.rav")), kGoodProject);
    QObject owner;
    // The connection is never handed to the project. They have a common owner, and the name must
    // match the one in the template's dataView element.
    auto *orderVars = new TListConnection(QStringLiteral("RvOrderVars"), {QStringLiteral("ORDERNUMBER"), QStringLiteral("OrderDate")},
                                          {}, &owner);
    auto *project = new TRvProject(&owner);
    project->SetProjectFile(dir.filePath(QStringLiteral("p.rav")));
    project->Open();
    TRvDataView *view = project->FindDataView(QStringLiteral("viewOrder"));
    QVERIFY(view);
    QCOMPARE(view->Connection(), orderVars);
    view->RefreshFields();
    // ORDERNUMBER matches the declared OrderNumber without regard to case, so it is not added and
    // the template's spelling stays. OrderDate is new and goes to the end.
    QCOMPARE(view->FieldNames(), (QStringList{QStringLiteral("OrderNumber"), QStringLiteral("OrderDate")}));
    QCOMPARE(view->Fields()[0].FullName, QStringLiteral("Order Number")); // kept, not replaced
    // Refreshing opens the connection and asks for its columns, but reads no row; a "first" or
    // "next" in this list would make the comparison fail.
    QCOMPARE(orderVars->Events, (QStringList{QStringLiteral("open"), QStringLiteral("getcols")}));
    view->RefreshFields();
    QCOMPARE(view->FieldNames().size(), 2);
}

void TestProjectFile::refreshWithoutConnectionFails()
{
    QTemporaryDir dir;
    WriteTextFile(dir.filePath(QStringLiteral("p.rav")), kGoodProject);
    TRvProject project;
    project.SetProjectFile(dir.filePath(QStringLiteral("p.rav")));
    // Open succeeds although no connection exists. The gap comes to light only when the view needs
    // its columns.
    project.Open();
    try {
        project.FindDataView(QStringLiteral("viewItems"))->RefreshFields();
        QFAIL("refresh without a connection succeeded");
    } catch (const ERvReportError &error) {
        QVERIFY2(error.Message().contains(QStringLiteral("\"RvItems\", which does not exist")), qPrintable(error.Message()));
    }
}

// Gives a main function elsewhere a plain entry point, as the class is declared in no header. The
// result of qExec is 0 when everything passed.
int RunProjectFileTests(int argc, char **argv)
{
    TestProjectFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_projectfile.moc"

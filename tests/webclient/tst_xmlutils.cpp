/*
 * Exercises the XML helpers of the web client: which texts count as documents, how attributes and
 * element text are read with defaults, how text is replaced, and how a tree is written so that it
 * reads again. A test with a _data partner runs once per row of that partner's table and fetches
 * the columns by name, so both sides must agree on names and types. Documents and parsers are
 * local to each run, so no state passes between rows. Where the wording of a refusal matters, the
 * parser is called directly and its exception caught, because parseWideStringXML shows failure
 * only as an absent document.
 */
#include "tst_webclient.h"

#include "common/xmlbounds.h"
#include "platform/core/errors.h"
#include "plugin/webclient/unit_XMLUtils.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// The document is the caller's, so the returned element stays attached to a tree that outlives
// this helper.
QDomElement ElementWithAttribute(QDomDocument &doc, const QString &sName, const QString &sValue)
{
    // attributeReaders passes the same document twice; without a fresh one the second call would
    // add another root beside the first.
    doc = QDomDocument();
    QDomElement el = doc.createElement(QStringLiteral("e"));
    el.setAttribute(sName, sValue);
    doc.appendChild(el);
    return el;
}

// Writes the element and its subtree alone. The expected strings in these tests therefore start
// with the element's own tag and hold no XML declaration.
QString Serialize(const QDomElement &el) { return TDomToXmlParser().WriteToString(el, QStringLiteral("UTF-8")); }

} // namespace

void TXmlUtilsTest::blankTextIsNotParsed_data()
{
    QTest::addColumn<QString>("sText");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks and line breaks") << QStringLiteral("  \r\n\t \n ");
    // Blank covers more than whitespace: codes below the space character, here 1 and 31, count as
    // blank too.
    QTest::newRow("control characters") << QStringLiteral("\x01\x1f ");
}

void TXmlUtilsTest::blankTextIsNotParsed()
{
    QFETCH(QString, sText);
    TXmlToDomParser parser;
    QVERIFY(!::parseWideStringXML(sText, QStringLiteral("order"), &parser));
    // A count of 0 shows that the text was turned away before the parser ran, not parsed and then
    // refused.
    QCOMPARE(parser.ParseCount(), 0);
}

void TXmlUtilsTest::parseWideStringXML_data()
{
    QTest::addColumn<QString>("sText");
    QTest::addColumn<bool>("bDocument");
    QTest::addColumn<QString>("sRootText");
    QTest::newRow("document followed by line breaks") << QStringLiteral("<Order>x</Order>\r\n\r\n") << true << QStringLiteral("x");
    // The euro sign does not exist in ISO-8859-1. It survives only if the declared encoding is
    // ignored for text that is already held as characters.
    QTest::newRow("declared Latin-1, given as characters")
        << QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u00e9\u20ac</a>") << true << QStringLiteral("\u00e9\u20ac");
    // The CDATA content "x<y" and the plain "z" after it must read as one run of text, "x<yz".
    QTest::newRow("CDATA becomes text") << QStringLiteral("<a><![CDATA[x<y]]>z</a>") << true << QStringLiteral("x<yz");
    QTest::newRow("internal entity expands") << QStringLiteral("<!DOCTYPE a [<!ENTITY e \"hello\">]><a>1&e;2</a>") << true
                                             << QStringLiteral("1hello2");
    QTest::newRow("character references") << QStringLiteral("<a>&#65;&lt;&#x20AC;</a>") << true << QStringLiteral("A<\u20ac");
    QTest::newRow("unclosed element") << QStringLiteral("<a><b></a>") << false << QString();
    QTest::newRow("two roots") << QStringLiteral("<a/><b/>") << false << QString();
    QTest::newRow("plain text") << QStringLiteral("purged") << false << QString();
    // XML itself predefines only amp, lt, gt, apos and quot, so nbsp without a declaration makes
    // the text malformed.
    QTest::newRow("undeclared entity") << QStringLiteral("<a>&nbsp;</a>") << false << QString();
    // XML allows the declaration only at the very start. The row shows that leading blanks are not
    // trimmed away first, whereas trailing line breaks, as in the first row, do no harm.
    QTest::newRow("leading blanks before declaration")
        << QStringLiteral("  <?xml version=\"1.0\"?><a/>") << false << QString();
}

void TXmlUtilsTest::parseWideStringXML()
{
    QFETCH(QString, sText);
    QFETCH(bool, bDocument);
    QFETCH(QString, sRootText);
    TXmlToDomParser parser;
    std::optional<QDomDocument> doc;
    doc = ::parseWideStringXML(sText, QStringLiteral("order"), &parser);
    // The counter goes up for refused texts as well, so it counts attempts and not successes.
    QCOMPARE(parser.ParseCount(), 1);
    QCOMPARE(doc.has_value(), bDocument);
    // Refused rows have no document, so nothing below may dereference the optional for them.
    if (!bDocument)
        return;
    const QDomElement root = doc->documentElement();
    QCOMPARE(root.text(), sRootText);
    // Readers must only ever meet plain text nodes.
    for (QDomNode n = root.firstChild(); !n.isNull(); n = n.nextSibling())
        QVERIFY2(!n.isCDATASection() && !n.isEntityReference(), qPrintable(sText));
}

void TXmlUtilsTest::parseErrorNamesSourceAndPosition()
{
    TXmlToDomParser parser;
    try {
        parser.Parse(QStringLiteral("<a>\n<b></a>"), QStringLiteral("VYNSettleXML"));
        QFAIL("malformed text parsed");
    } catch (const Exception &e) {
        QVERIFY2(e.Message().startsWith(QStringLiteral("VYNSettleXML: line 2, column")), qPrintable(e.Message()));
    }
}

// The file named by the entity really exists and can be read. A parser that followed the reference
// would therefore succeed and show the content, instead of passing this test because of a missing
// file.
void TXmlUtilsTest::externalEntitiesAreNeverRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString sSecretPath = dir.filePath(QStringLiteral("secret.txt"));
    QFile secret(sSecretPath);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("TOPSECRET");
    // Closing flushes the content to disk before the parser gets its chance to read it.
    secret.close();
    const QString sUrl = QUrl::fromLocalFile(sSecretPath).toString();

    TXmlToDomParser parser;
    const auto doc = ::parseWideStringXML(
        QStringLiteral("<!DOCTYPE a [<!ENTITY e SYSTEM \"%1\">]><a>1&e;2</a>").arg(sUrl), QStringLiteral("order"), &parser);
    QVERIFY(doc);
    // The external reference contributes nothing, so "1" and "2" meet. The document is still
    // accepted and not refused.
    QCOMPARE(doc->documentElement().text(), QStringLiteral("12"));

    // Second route to a file: the document type names an external subset instead of an entity. It
    // is left unread as well, and the root text comes through unchanged.
    const auto docWithDtd = ::parseWideStringXML(QStringLiteral("<!DOCTYPE a SYSTEM \"%1\"><a>x</a>").arg(sUrl),
                                                 QStringLiteral("order"), &parser);
    QVERIFY(docWithDtd);
    QCOMPARE(docWithDtd->documentElement().text(), QStringLiteral("x"));

    // The file's access time cannot be trusted (noatime mounts), so check that nothing of it leaked
    // into either document instead.
    QVERIFY(!doc->toString().contains(QStringLiteral("TOPSECRET")));
    QVERIFY(!docWithDtd->toString().contains(QStringLiteral("TOPSECRET")));
}

void TXmlUtilsTest::attributeReaders()
{
    QDomDocument doc;
    QDomElement el = ElementWithAttribute(doc, QStringLiteral("a"), QString());
    // Present but empty: the literal value for Str, the default for Upper, false for Bool.
    QCOMPARE(getAttributeStr(el, QStringLiteral("a"), QStringLiteral("def")), QString());
    QCOMPARE(getAttributeUpper(el, QStringLiteral("a"), QStringLiteral("def")), QStringLiteral("def"));
    // The default is true here, so the false result must come from the empty value itself.
    QCOMPARE(getAttributeBool(el, QStringLiteral("a"), true), false);
    // Absent.
    QCOMPARE(getAttributeStr(el, QStringLiteral("b"), QStringLiteral("def")), QStringLiteral("def"));
    QCOMPARE(getAttributeUpper(el, QStringLiteral("b"), QStringLiteral("def")), QStringLiteral("def"));
    QCOMPARE(getAttributeBool(el, QStringLiteral("b"), true), true);
    QCOMPARE(getAttributeBool(el, QStringLiteral("b"), false), false);
    // The bounds are left out in this call, and the default 7 comes back unclamped.
    QCOMPARE(::getAttributeInt(el, QStringLiteral("b"), 7), qint64(7));
    // Names are case-sensitive.
    QCOMPARE(getAttributeStr(el, QStringLiteral("A"), QStringLiteral("def")), QStringLiteral("def"));
    // No element.
    const QDomElement nil;
    // A null element behaves like an element without the attribute: each reader hands back the
    // caller's default, so callers need no null check of their own.
    QCOMPARE(getAttributeStr(nil, QStringLiteral("a"), QStringLiteral("def")), QStringLiteral("def"));
    QCOMPARE(getAttributeUpper(nil, QStringLiteral("a"), QStringLiteral("def")), QStringLiteral("def"));
    QCOMPARE(::getAttributeInt(nil, QStringLiteral("a"), -9), qint64(-9));
    QCOMPARE(getAttributeBool(nil, QStringLiteral("a"), true), true);
    QCOMPARE(::getElementText(nil, QStringLiteral("def")), QStringLiteral("def"));
    // Upper casing touches ASCII letters only; value kept otherwise.
    el = ElementWithAttribute(doc, QStringLiteral("a"), QStringLiteral(" rmsHq \u00e9\u00df"));
    // Full Unicode upper casing would change the e with acute and turn the sharp s into "SS". Both
    // stay, and so does the leading blank, since nothing is trimmed.
    QCOMPARE(getAttributeUpper(el, QStringLiteral("a"), QString()), QStringLiteral(" RMSHQ \u00e9\u00df"));
    QCOMPARE(getAttributeStr(el, QStringLiteral("a"), QString()), QStringLiteral(" rmsHq \u00e9\u00df"));
}

// A bound of -1 means no bound on that side: "-3" with both at -1 stays -3. Values must fit a
// signed 32-bit integer although the columns are 64 bits wide, and text that cannot be read as a
// whole gives the default.
void TXmlUtilsTest::getAttributeInt_data()
{
    QTest::addColumn<QString>("sValue");
    QTest::addColumn<qint64>("iLower");
    QTest::addColumn<qint64>("iUpper");
    QTest::addColumn<qint64>("iExpected");
    // Must equal the 77 that getAttributeInt passes as the default, or the rows for unreadable
    // text fail.
    const qint64 d = 77; // default
    QTest::newRow("12") << "12" << qint64(-1) << qint64(-1) << qint64(12);
    QTest::newRow("leading blank") << " 12" << qint64(-1) << qint64(-1) << qint64(12);
    QTest::newRow("-3") << "-3" << qint64(-1) << qint64(-1) << qint64(-3);
    QTest::newRow("+5") << "+5" << qint64(-1) << qint64(-1) << qint64(5);
    // "$", "x" and "0X" all introduce hexadecimal digits: 1A is 1 * 16 + 10 = 26.
    QTest::newRow("$1A") << "$1A" << qint64(-1) << qint64(-1) << qint64(26);
    QTest::newRow("x1a") << "x1a" << qint64(-1) << qint64(-1) << qint64(26);
    QTest::newRow("0X1A") << "0X1A" << qint64(-1) << qint64(-1) << qint64(26);
    // The sign comes before the prefix: minus hexadecimal 10 is -16.
    QTest::newRow("-$10") << "-$10" << qint64(-1) << qint64(-1) << qint64(-16);
    QTest::newRow("max") << "2147483647" << qint64(-1) << qint64(-1) << qint64(2147483647);
    QTest::newRow("min") << "-2147483648" << qint64(-1) << qint64(-1) << qint64(-2147483648LL);
    // One past the 32-bit maximum gives the default; it neither wraps to a negative number nor
    // stops at the maximum.
    QTest::newRow("over max") << "2147483648" << qint64(-1) << qint64(-1) << d;
    // The same number in hexadecimal. It is not taken as the bit pattern of -2147483648.
    QTest::newRow("hex over max") << "$80000000" << qint64(-1) << qint64(-1) << d;
    // Blanks are skipped only in front of the number; one behind it makes the whole text
    // unreadable.
    QTest::newRow("trailing blank") << "12 " << qint64(-1) << qint64(-1) << d;
    QTest::newRow("1.5") << "1.5" << qint64(-1) << qint64(-1) << d;
    QTest::newRow("abc") << "abc" << qint64(-1) << qint64(-1) << d;
    QTest::newRow("empty") << "" << qint64(-1) << qint64(-1) << d;
    QTest::newRow("sign only") << "-" << qint64(-1) << qint64(-1) << d;
    QTest::newRow("prefix only") << "$" << qint64(-1) << qint64(-1) << d;
    QTest::newRow("hex digit without prefix") << "1A" << qint64(-1) << qint64(-1) << d;
    // Only the space is skipped in front, not other whitespace.
    QTest::newRow("leading tab") << "\t12" << qint64(-1) << qint64(-1) << d;
    QTest::newRow("3 raised to 5") << "3" << qint64(5) << qint64(10) << qint64(5);
    QTest::newRow("12 lowered to 10") << "12" << qint64(5) << qint64(10) << qint64(10);
    QTest::newRow("7 inside bounds") << "7" << qint64(5) << qint64(10) << qint64(7);
    // The text is unreadable, so the default 77 is taken and then lowered to the upper bound 10.
    // Callers can thus get a value that is neither the text's nor their default.
    QTest::newRow("default clamped too") << "abc" << qint64(5) << qint64(10) << qint64(10);
    // Zero is a real lower bound and -1 above it still means none; otherwise -3 would stay or be
    // pushed down to -1.
    QTest::newRow("-3 with lower bound 0") << "-3" << qint64(0) << qint64(-1) << qint64(0);
    // Zero also works as a real upper bound: 12 is lowered to 0.
    QTest::newRow("upper bound 0") << "12" << qint64(-1) << qint64(0) << qint64(0);
}

void TXmlUtilsTest::getAttributeInt()
{
    QFETCH(QString, sValue);
    QFETCH(qint64, iLower);
    QFETCH(qint64, iUpper);
    QFETCH(qint64, iExpected);
    QDomDocument doc;
    const QDomElement el = ElementWithAttribute(doc, QStringLiteral("n"), sValue);
    QCOMPARE(::getAttributeInt(el, QStringLiteral("n"), 77, iLower, iUpper), iExpected);
}

// Only the empty text, "0" and "false" in any letter case are false. Everything else is true, "no"
// included, so a word that means a refusal must not be expected to switch a setting off.
void TXmlUtilsTest::textToBool_data()
{
    QTest::addColumn<QString>("sText");
    QTest::addColumn<bool>("bExpected");
    QTest::newRow("yes") << "yes" << true;
    QTest::newRow("1") << "1" << true;
    QTest::newRow("TRUE") << "TRUE" << true;
    QTest::newRow("no") << "no" << true;
    QTest::newRow("-1") << "-1" << true;
    // The text is not trimmed: one blank is not the empty text and therefore counts as true.
    QTest::newRow("blank") << " " << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("FALSE") << "FALSE" << false;
    QTest::newRow("FaLsE") << "FaLsE" << false;
}

void TXmlUtilsTest::textToBool()
{
    QFETCH(QString, sText);
    QFETCH(bool, bExpected);
    // Both defaults are tried because a text that is present decides alone, even an empty one.
    QCOMPARE(::textToBool(sText, true), bExpected);
    QCOMPARE(::textToBool(sText, false), bExpected);
    QDomDocument doc;
    const QDomElement el = ElementWithAttribute(doc, QStringLiteral("b"), sText);
    // The default is the opposite of the expected result, so a reader that fell back on it would
    // fail in every row.
    QCOMPARE(getAttributeBool(el, QStringLiteral("b"), !bExpected), bExpected);
}

void TXmlUtilsTest::getElementText_data()
{
    QTest::addColumn<QString>("sXML");
    QTest::addColumn<QString>("sExpected");
    // The texts of all levels join in document order to " A\nB ", then the ends are trimmed, which
    // leaves "A\nB". The line break between the two child elements is part of the result.
    QTest::newRow("nested texts run together") << "<a> <b>A</b>\n<c><d>B</d></c> </a>" << "A\nB";
    QTest::newRow("nested A and B") << "<a><b>A</b><b>B</b></a>" << "AB";
    // An element that exists but holds only blanks gives the empty text, not the default.
    QTest::newRow("blanks only") << "<a> \r\n\t </a>" << "";
    QTest::newRow("empty") << "<a/>" << "";
    QTest::newRow("inner blanks kept") << "<a>\t x  y \n</a>" << "x  y";
    // Trimming stops at the non-breaking space, which counts as content.
    QTest::newRow("non-breaking space kept") << "<a>\u00a0x\u00a0</a>" << "\u00a0x\u00a0";
    // Trimming comes after joining, so blanks inside the CDATA section go as well when they end up
    // at the edge: three blanks surround "<z>" in pieces and none remains.
    QTest::newRow("CDATA part of text") << "<a> <![CDATA[ <z> ]]> </a>" << "<z>";
}

void TXmlUtilsTest::getElementText()
{
    QFETCH(QString, sXML);
    QFETCH(QString, sExpected);
    TXmlToDomParser parser;
    const auto doc = ::parseWideStringXML(sXML, QStringLiteral("t"), &parser);
    QVERIFY(doc);
    // No row expects "def": the default is for a null element, which attributeReaders covers, and
    // the root here always exists.
    QCOMPARE(::getElementText(doc->documentElement(), QStringLiteral("def")), sExpected);
}

// The new text takes the place of the first child, whatever kind of node that is, and the later
// children stay. Calling it on an element with child elements therefore removes the first one with
// its content.
void TXmlUtilsTest::setElementText_data()
{
    QTest::addColumn<QString>("sXML");
    QTest::addColumn<QString>("sExpected");
    // With no first child to replace, the text is simply added.
    QTest::newRow("empty element") << "<a/>" << "<a>new</a>";
    QTest::newRow("first child element replaced, rest kept") << "<a><b>1</b><c>2</c>tail</a>" << "<a>new<c>2</c>tail</a>";
    QTest::newRow("first text replaced") << "<a>old<c/></a>" << "<a>new<c/></a>";
    // A comment in first place is replaced like any other node, so it is lost.
    QTest::newRow("comment first") << "<a><!--x--><c/></a>" << "<a>new<c/></a>";
    // The line break and indentation before c form the first text node and are replaced; the line
    // break after c is a separate node and stays.
    QTest::newRow("blank text first") << "<a>\n  <c/>\n</a>" << "<a>new<c/>\n</a>";
}

void TXmlUtilsTest::setElementText()
{
    QFETCH(QString, sXML);
    QFETCH(QString, sExpected);
    TXmlToDomParser parser;
    auto doc = ::parseWideStringXML(sXML, QStringLiteral("t"), &parser);
    QVERIFY(doc);
    QDomElement root = doc->documentElement();
    ::setElementText(*doc, root, QStringLiteral("new"));
    QCOMPARE(Serialize(root), sExpected);
}

// The element must belong to the document that is passed along, and it must not be null. Either
// breach throws.
void TXmlUtilsTest::setElementTextRefusesForeignElement()
{
    QDomDocument owner;
    QDomDocument other;
    QDomElement el = owner.createElement(QStringLiteral("a"));
    owner.appendChild(el);
    QVERIFY_THROWS_EXCEPTION(Exception, ::setElementText(other, el, QStringLiteral("x")));
    QDomElement nil;
    QVERIFY_THROWS_EXCEPTION(Exception, ::setElementText(owner, nil, QStringLiteral("x")));
    // The refused call left the element as it was, without a half-made change.
    QCOMPARE(Serialize(el), QStringLiteral("<a/>"));
}

void TXmlUtilsTest::writeToStringEscapesAndAddsNothing()
{
    QDomDocument doc;
    QDomElement request = doc.createElement(QStringLiteral("request"));
    request.setAttribute(QStringLiteral("version"), QStringLiteral("1"));
    request.setAttribute(QStringLiteral("q"), QStringLiteral("a\"<&'"));
    // A parser turns raw line breaks and tabs in an attribute value into spaces, so these must be
    // written as character references to survive reading.
    request.setAttribute(QStringLiteral("w"), QStringLiteral(" x\r\n\ty "));
    QDomElement child = doc.createElement(QStringLiteral("v"));
    ::setElementText(doc, child, QStringLiteral("a<b&c>d \u00e9\u20ac"));
    request.appendChild(child);
    request.appendChild(doc.createElement(QStringLiteral("empty")));
    doc.appendChild(request);
    const QString sXml = Serialize(doc.documentElement());
    // Attributes come out in name order (q, version, w), not in the order they were set. The
    // apostrophe stays bare because values stand in double quotes, and characters outside ASCII
    // are written as themselves.
    QCOMPARE(sXml, QStringLiteral("<request q=\"a&quot;&lt;&amp;'\" version=\"1\" w=\" x&#xD;&#xA;&#x9;y \"><v>a&lt;b&amp;c&gt;d \u00e9\u20ac</v><empty/></request>"));

    // What was written reads back to the same values.
    TXmlToDomParser parser;
    const auto back = ::parseWideStringXML(sXml, QStringLiteral("t"), &parser);
    QVERIFY(back);
    QCOMPARE(back->documentElement().attribute(QStringLiteral("q")), QStringLiteral("a\"<&'"));
    QCOMPARE(back->documentElement().attribute(QStringLiteral("w")), QStringLiteral(" x\r\n\ty "));
    QCOMPARE(back->documentElement().firstChildElement(QStringLiteral("v")).text(), QStringLiteral("a<b&c>d \u00e9\u20ac"));
}

// What was read is written so that it reads again, the nodes the reader lets through included.
void TXmlUtilsTest::writtenDocumentReadsBack_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("written");
    // An instruction without data must come back without a blank behind its target.
    QTest::newRow("instruction without data, odd target")
        << QStringLiteral("<Order><?\ufffdm?>x</Order>") << QStringLiteral("<Order><?\ufffdm?>x</Order>");
    QTest::newRow("instruction with data") << QStringLiteral("<Order><?pi a b?></Order>") << QStringLiteral("<Order><?pi a b?></Order>");
    // Blanks around the comment belong to the text and are neither trimmed nor rearranged on
    // writing.
    QTest::newRow("comment and text") << QStringLiteral("<Order> <!-- c --> y </Order>") << QStringLiteral("<Order> <!-- c --> y </Order>");
}

void TXmlUtilsTest::writtenDocumentReadsBack()
{
    QFETCH(QString, input);
    QFETCH(QString, written);
    TXmlToDomParser parser;
    const auto doc = ::parseWideStringXML(input, QStringLiteral("order"), &parser);
    QVERIFY(doc);
    const QString sXml = Serialize(doc->documentElement());
    QCOMPARE(sXml, written);
    // Equal text alone would not show that the output is well formed, so it is parsed once more.
    QVERIFY2(::parseWideStringXML(sXml, QStringLiteral("written"), &parser), qPrintable(sXml));
}

// Documents from outside are measured before they are read: nesting, attributes per element, length,
// the document type declaration and references to declared entities each have a fixed bound. What
// stays within them reads as before, markup inside comments, CDATA and quoted values included.
void TXmlUtilsTest::documentBounds_data()
{
    QTest::addColumn<QString>("sText");
    QTest::addColumn<QString>("sRefusal"); // empty: the document reads
    // Gives exactly iLevels open elements around the inner text; elements placed in it are one
    // level deeper.
    auto nested = [](int iLevels, const QString &sInner = QStringLiteral("x")) {
        return QStringLiteral("<a>").repeated(iLevels) + sInner + QStringLiteral("</a>").repeated(iLevels);
    };
    auto element = [](int iAttributes) {
        QString sText = QStringLiteral("<Order");
        for (int i = 0; i < iAttributes; ++i)
            sText += QStringLiteral(" a%1=\"%1\"").arg(i);
        return sText + QStringLiteral("/>");
    };
    const QString sDeeper = QStringLiteral("nested deeper than 256 levels");
    QTest::newRow("256 levels") << nested(256) << QString();
    QTest::newRow("257 levels") << nested(257) << sDeeper;
    QTest::newRow("20,000 levels") << nested(20000) << sDeeper;
    // 35,000 tags of 9 characters are 315,000, well below the length bound. The expected message
    // shows that the depth is reported, not the missing end tags.
    QTest::newRow("300 KB of unclosed tags") << QStringLiteral("<Order>") + QStringLiteral("<a x='1'>").repeated(35000) << sDeeper;
    // The 254 outer levels plus one make 255. Siblings reuse that level, so their number does not
    // count towards the depth.
    QTest::newRow("100,000 empty elements at level 255")
        << nested(254, QStringLiteral("<b/>").repeated(100000)) << QString();
    // The comment holds 8 start tags and the CDATA section 7. On top of 250 levels either would
    // pass 256 if it were counted (258 and 257), and so would fail the row.
    QTest::newRow("markup in comments, CDATA and values is no nesting")
        << nested(250, QStringLiteral("<!-- <a><a><a><a><a><a><a><a> --><![CDATA[<a><a><a><a><a><a><a>]]><b c='a>b' d=\"/>\"/>"))
        << QString();
    QTest::newRow("256 attributes") << element(256) << QString();
    QTest::newRow("257 attributes") << element(257) << QStringLiteral("more than 256 attributes");
    QTest::newRow("60,000 attributes") << element(60000) << QStringLiteral("more than 256 attributes");
    const QString sHead = QStringLiteral("<Order>"), sTail = QStringLiteral("</Order>");
    // The bound covers the whole text, tags included: 7 and 8 characters of tags leave 1,048,561
    // for the filler.
    QTest::newRow("1 MiB") << sHead + QString(kMaxXmlLength - sHead.size() - sTail.size(), u'x') + sTail << QString();
    QTest::newRow("1 MiB and one character")
        << sHead + QString(kMaxXmlLength + 1 - sHead.size() - sTail.size(), u'x') + sTail << QStringLiteral("longer than 1048576 characters");
    const QString sDeclared = QStringLiteral("<!DOCTYPE a [<!ENTITY e \"%1\">]><a b=\"%2\">%3</a>");
    // 24 references in the attribute and 1,000 in the text make exactly 1,024; the predefined
    // &amp; and the character references are not counted. Expanded they give over 4 million
    // characters, so the length bound applies to the text as given and not to its expansion.
    QTest::newRow("1,024 entity references") << sDeclared.arg(QString(4000, u'y'), QStringLiteral("&e;").repeated(24),
                                                             QStringLiteral("&e;&amp;&#65;").repeated(1000)) << QString();
    // One more in the attribute makes 1,025. Text and attribute values share one count.
    QTest::newRow("1,025 in text and values") << sDeclared.arg(QString(4000, u'y'), QStringLiteral("&e;").repeated(25),
                                                              QStringLiteral("&e;").repeated(1000))
                                              << QStringLiteral("declared entities more than 1024 times");
    // 200 declarations of 29 characters are 5,800, beyond the 4,096 allowed, although the document
    // itself is tiny.
    QTest::newRow("long document type declaration")
        << QStringLiteral("<!DOCTYPE a [%1]><a/>").arg(QStringLiteral("<!ATTLIST a b CDATA #IMPLIED>").repeated(200))
        << QStringLiteral("document type declaration is longer than 4096 characters");
    // Three entities of 100 levels each, one inside the other: one level in the text, 301 when read.
    const QString sLevels = QStringLiteral("<a>").repeated(100) + QStringLiteral("%1") + QStringLiteral("</a>").repeated(100);
    // Each entity has about 700 characters, so the declaration stays below its own bound and the
    // depth is what gets refused. Levels must be counted through nested references, not just in
    // the visible text.
    QTest::newRow("levels added by declared entities")
        << QStringLiteral("<!DOCTYPE a [<!ENTITY e1 \"%1\"><!ENTITY e2 \"%2\"><!ENTITY e3 \"%3\">]><a>&e3;</a>")
               .arg(sLevels.arg(QString()), sLevels.arg(QStringLiteral("&e1;")), sLevels.arg(QStringLiteral("&e2;")))
        << sDeeper;
}

void TXmlUtilsTest::documentBounds()
{
    QFETCH(QString, sText);
    QFETCH(QString, sRefusal);
    TXmlToDomParser parser;
    QDomDocument doc;
    QString sError;
    try {
        // If this throws, the document stays empty and the message is kept, so both outcomes can
        // be judged below.
        doc = parser.Parse(sText, QStringLiteral("order"));
    } catch (const Exception &e) {
        sError = e.Message();
    }
    if (sRefusal.isEmpty()) {
        QVERIFY2(sError.isEmpty(), qPrintable(sError));
        QVERIFY(!doc.documentElement().isNull());
        return;
    }
    // The message is cut to 300 characters so that a failing row stays readable.
    QVERIFY2(sError.startsWith(QStringLiteral("order: line ")) && sError.contains(sRefusal), qPrintable(sError.left(300)));
    // The library's parse gives no document, as for any unreadable text.
    QVERIFY(!::parseWideStringXML(sText, QStringLiteral("order"), &parser));
}

// A tree deeper than any document read from outside (built here bottom-up) is written with a loop.
void TXmlUtilsTest::deepTreeIsWrittenWithoutRecursion()
{
    // A writer that called itself once per level would need 200,000 nested calls and would exhaust
    // the stack.
    constexpr int kLevels = 200000;
    QDomDocument doc;
    QDomElement top = doc.createElement(QStringLiteral("e"));
    top.appendChild(doc.createTextNode(QStringLiteral("x<")));
    for (int i = 1; i < kLevels; ++i) {
        QDomElement parent = doc.createElement(QStringLiteral("e"));
        // The varying digit makes a level written in the wrong place show up in the comparison.
        parent.setAttribute(QStringLiteral("n"), i % 10);
        parent.appendChild(top);
        top = parent;
    }
    QString sExpected;
    // The tree was built from the inside out but is written from the outside in, so the count runs
    // down: the first tag carries 199999 % 10 = 9.
    for (int i = kLevels - 1; i >= 1; --i)
        sExpected += QStringLiteral("<e n=\"%1\">").arg(i % 10);
    sExpected += QStringLiteral("<e>x&lt;</e>") + QStringLiteral("</e>").repeated(kLevels - 1);
    QCOMPARE(Serialize(top), sExpected);
    // Qt releases a tree recursively: it is taken apart level by level first.
    for (QDomNode node = top; node.hasChildNodes();) {
        // This handle keeps the remaining levels alive once they are detached from their parent;
        // each step then lets go of a single node.
        QDomNode child = node.firstChild();
        node.removeChild(child);
        node = child;
    }
}

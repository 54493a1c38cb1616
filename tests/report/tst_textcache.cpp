/*
 * Compares DrawTextCached() with QPainter::drawText() pixel by pixel and checks how many texts the
 * cache keeps. Data rows supply text, flags, box size and weight, and Paint() runs a drawing
 * callback under fixed painter settings, so the two images can differ only through the function
 * called. The cache is not tied to a painter or an image: what one test draws is still counted in
 * the next, so the bounds test measures from the count it finds at its start.
 */
#include "report/rvtext.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QtTest>

// Kept layouts must draw what QPainter::drawText draws: every case is painted both ways into
// images of the same size and compared pixel for pixel, three times over (the first draw of a text
// is drawText's own, later ones come from the kept lines, in boxes elsewhere).
class TestTextCache : public QObject {
    Q_OBJECT
private slots:
    void drawsAsDrawText_data();
    void drawsAsDrawText();
    void staysBounded();
};

namespace {

// A size in pixels does not depend on the resolution of the image painted on, and hinting is
// turned off so that glyph shapes are not fitted to the pixel grid.
QFont ReportFont(int iPixels, bool bBold = false)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(iPixels);
    font.setBold(bBold);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// The text drawn in the box, and again in the same box moved twice, on a white image.
QImage Paint(const std::function<void(QPainter &, const QRectF &)> &draw, const QRectF &box, const QFont &font)
{
    // Large enough for the moved boxes: the widest ends at 40.5 + 700 + 13.25 = 753.75 and the
    // tallest at 30.25 + 400 + 190.5 = 620.75.
    QImage image(900, 700, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    draw(painter, box);
    // Fractional offsets put the later draws at other subpixel positions than the first, so kept
    // lines placed on rounded coordinates would show up as a difference.
    draw(painter, box.translated(13.25, 190.5));
    draw(painter, box.translated(-20.5, 95.75));
    painter.end();
    return image;
}

} // namespace

void TestTextCache::drawsAsDrawText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<bool>("bold");
    // Without clipping, a text wider than its box is drawn beyond the edge, which the row of 60
    // letters relies on.
    const int iSingle = Qt::TextSingleLine | Qt::TextDontClip;
    QTest::newRow("label, left") << "Order number:" << int(Qt::AlignLeft | iSingle) << QSizeF(420, 60) << false;
    QTest::newRow("value, right, bold") << "10.5" << int(Qt::AlignRight | iSingle) << QSizeF(280, 50) << true;
    QTest::newRow("centred both ways") << "Ready to dispatch" << int(Qt::AlignCenter | iSingle) << QSizeF(410, 60) << true;
    QTest::newRow("bottom") << "103" << int(Qt::AlignLeft | Qt::AlignBottom | iSingle) << QSizeF(200, 120) << false;
    // Under TextSingleLine a line feed is drawn as a space, so both parts have to stay on one
    // line.
    QTest::newRow("line feed on a single line") << "1 High St\nLeeds" << int(Qt::AlignLeft | iSingle) << QSizeF(600, 60) << false;
    QTest::newRow("tab and carriage return") << "A\tB\rC" << int(Qt::AlignLeft | iSingle) << QSizeF(600, 60) << false;
    // An ampersand marks a shortcut only with TextShowMnemonic; without that flag it must be
    // printed.
    QTest::newRow("ampersand is text") << "Fish & Chips" << int(Qt::AlignLeft | iSingle) << QSizeF(600, 60) << false;
    QTest::newRow("blanks right-aligned") << "  " << int(Qt::AlignRight | iSingle) << QSizeF(200, 60) << false;
    QTest::newRow("overflowing single line") << QString(60, u'W') << int(Qt::AlignRight | iSingle) << QSizeF(300, 60) << false;
    // No single-line flag here: the line feeds break the text, and the last one ends it.
    QTest::newRow("address memo, right") << "1 High St\nLeeds\nWY LS1 1AA\nUK\nPhone: 555 0100\n"
                                         << int(Qt::AlignRight | Qt::TextWordWrap) << QSizeF(700, 240) << false;
    QTest::newRow("wrapped description") << "A long description of an item that does not fit on one line of its column at all"
                                         << int(Qt::AlignLeft | Qt::TextWordWrap) << QSizeF(500, 400) << false;
    // The 35-pixel text wraps to more lines than a box 70 high can show, and without TextDontClip
    // the rest must be cut at the box in both images.
    QTest::newRow("wrapped, clipped at the box") << "One two three four five six seven eight nine ten eleven twelve"
                                                 << int(Qt::AlignLeft | Qt::TextWordWrap) << QSizeF(260, 70) << false;
    QTest::newRow("wrapped, centred") << "Centred words that wrap onto a second line"
                                      << int(Qt::AlignHCenter | Qt::TextWordWrap) << QSizeF(420, 200) << true;
    // Hebrew letters followed by a Latin word, so the drawing order differs from the order in the
    // string.
    QTest::newRow("right to left text") << QStringLiteral("\u05e9\u05dc\u05d5\u05dd world") << int(Qt::AlignLeft | iSingle)
                                        << QSizeF(600, 60) << false;
    QTest::newRow("mnemonic: drawText's own") << "&Print" << int(Qt::AlignLeft | Qt::TextShowMnemonic | iSingle) << QSizeF(400, 60)
                                              << false;
}

void TestTextCache::drawsAsDrawText()
{
    QFETCH(QString, text);
    QFETCH(int, flags);
    QFETCH(QSizeF, size);
    QFETCH(bool, bold);
    const QFont font = ReportFont(35, bold);
    const QRectF box(QPointF(40.5, 30.25), size);
    const QImage expected = Paint([&](QPainter &painter, const QRectF &rect) { painter.drawText(rect, flags, text); }, box, font);
    const QImage cached = Paint([&](QPainter &painter, const QRectF &rect) { DrawTextCached(painter, rect, flags, text); }, box, font);
    QVERIFY(expected != QImage(expected.size(), expected.format())); // something was drawn
    QCOMPARE(cached, expected);
}

// A text is kept from its second draw on; however many different texts a run prints, the cache
// keeps a bounded number, and a text drawn after many others is still drawn right.
void TestTextCache::staysBounded()
{
    QImage image(400, 100, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setFont(ReportFont(20));
    painter.setPen(Qt::black);
    const QRectF box(0, 0, 400, 40);
    const int iFlags = Qt::AlignLeft | Qt::TextSingleLine;
    // The rows of the other test may have filled the cache already, so the next two checks are
    // relative to this count.
    const int iBefore = CachedTextCount();
    DrawTextCached(painter, box, iFlags, QStringLiteral("Drawn once"));
    QCOMPARE(CachedTextCount(), iBefore);
    DrawTextCached(painter, box, iFlags, QStringLiteral("Drawn once"));
    QCOMPARE(CachedTextCount(), iBefore + 1);
    for (int i = 0; i < 5000; ++i) {
        // The running number makes all 5000 texts different, and drawing each twice makes each one
        // eligible to be kept.
        const QString sText = QStringLiteral("Line %1 of order %2").arg(i % 10).arg(i);
        DrawTextCached(painter, box, iFlags, sText);
        DrawTextCached(painter, box, iFlags, sText);
    }
    QVERIFY2(CachedTextCount() <= 1024, qPrintable(QString::number(CachedTextCount())));
    // Together with the upper limit this requires a cache that is still nearly full after the
    // flood, not one that was just emptied.
    QVERIFY2(CachedTextCount() >= 1000, qPrintable(QString::number(CachedTextCount())));
    painter.end();
    // This text was drawn at i = 1, with 4998 others after it. The comparison is done twice, so it
    // covers the text coming back into use as well as its later draws.
    for (int iDraw = 0; iDraw < 2; ++iDraw) {
        const QImage expected = Paint([](QPainter &p, const QRectF &rect) { p.drawText(rect, Qt::AlignLeft, QStringLiteral("Line 1 of order 1")); },
                                      QRectF(10, 10, 400, 40), ReportFont(20));
        const QImage cached = Paint([](QPainter &p, const QRectF &rect) { DrawTextCached(p, rect, Qt::AlignLeft, QStringLiteral("Line 1 of order 1")); },
                                    QRectF(10, 10, 400, 40), ReportFont(20));
        QCOMPARE(cached, expected);
    }
}

// Supplies main() with the application object that fonts and painting need.
QTEST_MAIN(TestTextCache)
#include "tst_textcache.moc"

/*
 * Checks a print job file from two sides: its leading bytes as printer commands that name the
 * paper, and its pages as a PDF whose words and boxes are read back. CheckDriverJob is the way in
 * and runs the paper check, the text check and then the page check. QVERIFY returns only from the
 * function it stands in, so the caller asks currentTestFailed after each helper before going on.
 */
#include "printedjob.h"

#include "picklistfixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <algorithm>

// Sizes are in points with the short side first, as CheckPage expects: 8.5 x 11 inches is 612 x
// 792.
TDriverPaper LetterPaper()
{
    return {QStringLiteral("Letter"), QSizeF(612, 792), QStringLiteral("LETTER")};
}
TDriverPaper LegalPaper()
{
    return {QStringLiteral("Legal"), QSizeF(612, 1008), QStringLiteral("LEGAL")};
}
TDriverPaper A4Paper()
{
    return {QStringLiteral("A4"), QSizeF(595, 842), QStringLiteral("A4")};
}

namespace {

void CheckPjlPaper(const QString &sJob, const TDriverPaper &paper)
{
    QFile job(sJob);
    QVERIFY(job.open(QIODevice::ReadOnly));
    const QString sHeader = QString::fromLatin1(job.read(4096));
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("@PJL SET PAPER=(\\w+)")).match(sHeader);
    QVERIFY2(match.hasMatch(), qPrintable(sHeader.left(300)));
    QCOMPARE(match.captured(1), paper.Pjl);
    // A second paper command could override the first, so exactly one is allowed.
    QCOMPARE(int(sHeader.count(QStringLiteral("@PJL SET PAPER="))), 1);
}

void CheckPage(const TPdfPage &page, const TDriverPaper &paper)
{
    const bool bTall = page.Size.height() > page.Size.width();
    const double dShort = qMin(page.Size.width(), page.Size.height());
    const double dLong = qMax(page.Size.width(), page.Size.height());
    QVERIFY2(qAbs(dShort - paper.Size.width()) < 2 && qAbs(dLong - paper.Size.height()) < 2,
             qPrintable(QStringLiteral("%1 x %2 pt, not %3").arg(page.Size.width()).arg(page.Size.height()).arg(paper.Name)));
    // The margins turn with the page: 18 pt beside the long edges, 36 pt at the short ones. An
    // upright Letter page leaves 18 to 594 across and 36 to 756 down.
    const QRectF printable = bTall ? QRectF(18, 36, page.Size.width() - 36, page.Size.height() - 72)
                                   : QRectF(36, 18, page.Size.width() - 72, page.Size.height() - 36);
    int iAlongLongSide = 0;
    for (const auto &[sWord, box] : page.Words) {
        QVERIFY2(printable.contains(box), qPrintable(QStringLiteral("\"%1\" at %2,%3-%4,%5 outside the printable area")
                                                         .arg(sWord)
                                                         .arg(box.left())
                                                         .arg(box.top())
                                                         .arg(box.right())
                                                         .arg(box.bottom())));
        // Short words are left out, since their boxes can be nearly square and say little about
        // direction.
        if (sWord.size() >= 4)
            iAlongLongSide += (box.height() > box.width()) == bTall ? 1 : -1;
    }
    const int iLongWords = int(std::count_if(page.Words.cbegin(), page.Words.cend(), [](const auto &word) { return word.first.size() >= 4; }));
    // Equality means no long word voted against, and at least 11 are needed so a nearly empty page
    // cannot pass.
    QVERIFY2(iAlongLongSide > 10 && iAlongLongSide == iLongWords, "the text does not run along the sheet's long side");
}

} // namespace

void CheckDriverJob(const QString &sJob, const TDriverPaper &paper, const QStringList &expected)
{
    CheckPjlPaper(sJob, paper);
    if (QTest::currentTestFailed())
        return;
    const QString sText = PdfToText(sJob);
    for (const QString &sExpected : expected)
        QVERIFY2(sText.contains(sExpected), qPrintable(QStringLiteral("missing %1 in:\n%2").arg(sExpected, sText)));
    const TPdfPages pages = PdfWords(sJob);
    QVERIFY(!pages.isEmpty());
    for (const TPdfPage &page : pages) {
        CheckPage(page, paper);
        if (QTest::currentTestFailed())
            return;
    }
}

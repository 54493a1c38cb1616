#pragma once

#include <QSizeF>
#include <QString>
#include <QStringList>

// A paper as an ordinary driver (cups-filters' PDF drivers) prints it: its name, its size in
// points (portrait) and the name its PJL header gives it.
struct TDriverPaper {
    QString Name;
    QSizeF Size;
    QString Pjl;
};
TDriverPaper LetterPaper();
TDriverPaper LegalPaper();
TDriverPaper A4Paper();

// Checks the job an ordinary driver made (a PJL header and a PDF): the header asks for this
// paper and no other; every page is of this paper with the text running along its long side
// (landscape); every word lies inside what the driver prints (18 pt off the long edges, 36 pt
// off the short ones); every expected text is there. Fails the current test otherwise.
void CheckDriverJob(const QString &sJob, const TDriverPaper &paper, const QStringList &expected);

// The print guard of a test run: before the first test, a print service of the run's own whose
// default queue takes whatever a test prints without naming its own service; after the last
// test, the check that this queue received nothing. Every test runs with CUPS_SERVER pointing
// here, so no job of the run can reach a machine's real printer.
//
//   print_guard start <folder>    starts the service (it outlives this program)
//   print_guard check <folder>    names every job it received (exit 1 if any), then stops it

#include "private_cups.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace {

const QString kGuardQueue = QStringLiteral("TestRunGuard");

int Fail(const QString &sMessage)
{
    std::fprintf(stderr, "print_guard: %s\n", qPrintable(sMessage));
    return 1;
}

int StartGuard(const QString &sFolder)
{
    // One left over by an interrupted run goes, with the jobs it kept.
    TPrivateCups::StopDetached(sFolder);
    if (QFile::exists(QDir(sFolder).filePath(QStringLiteral("conf/cupsd.conf"))))
        QDir(sFolder).removeRecursively();
    const QString sMissing = TPrivateCups::Missing();
    if (!sMissing.isEmpty()) {
        // Without a print service nothing can print at all; the socket named stays dead.
        std::printf("print_guard: %s\n", qPrintable(sMissing));
        return 0;
    }
    TPrivateCups cups(sFolder);
    QString sError;
    if (!cups.Start(sError, true)) {
        // The socket the tests are given then leads nowhere: nothing can print, which is safe too.
        std::printf("print_guard: %s; the tests' CUPS_SERVER leads to no print service\n", qPrintable(sError));
        return 0;
    }
    for (const QString &sProblem : {cups.AddFileQueue(kGuardQueue), cups.SetDefault(kGuardQueue)})
        if (!sProblem.isEmpty())
            return Fail(sProblem);
    QFile::remove(cups.JournalFile(kGuardQueue));
    std::printf("print_guard: print service of this test run at %s, default queue %s\n", qPrintable(cups.Socket()), qPrintable(kGuardQueue));
    return 0;
}

int CheckGuard(const QString &sFolder)
{
    TPrivateCups cups(sFolder);
    if (!QFile::exists(cups.Path(QStringLiteral("cupsd.pid")))) {
        std::printf("print_guard: no print service was started for this run; nothing could print\n");
        return 0;
    }
    cups.WaitIdle(30000);
    const QStringList jobs = cups.Jobs();
    QFile journal(cups.JournalFile(kGuardQueue));
    const QString sJournal = journal.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(journal.readAll()) : QString();
    const bool bStopped = TPrivateCups::StopDetached(sFolder);
    if (!jobs.isEmpty())
        return Fail(QStringLiteral("%1 job(s) of this test run went to a queue that no test named (%2):\n%3")
                        .arg(jobs.size())
                        .arg(jobs.join(QStringLiteral(", ")), sJournal));
    if (!bStopped)
        return Fail(QStringLiteral("the print service of this test run had stopped before the end of the run"));
    std::printf("print_guard: no job of this test run reached a queue outside the tests' own\n");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3 || (arguments.at(1) != u"start" && arguments.at(1) != u"check"))
        return Fail(QStringLiteral("usage: print_guard start|check <folder>"));
    return arguments.at(1) == u"start" ? StartGuard(arguments.at(2)) : CheckGuard(arguments.at(2));
}

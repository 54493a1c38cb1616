#include "tst_dbdialogs.h"
#include "tst_kestodbwizard.h"

#include <QApplication>
#include <QtTest>

// One program for the area: the component and its dialogs share the environment it sets up.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int iFailures = 0;
    {
        TestKestoDBWizard wizardTests;
        iFailures += QTest::qExec(&wizardTests, argc, argv);
    }
    {
        TestDbDialogs dialogTests;
        iFailures += QTest::qExec(&dialogTests, argc, argv);
    }
    return iFailures == 0 ? 0 : 1;
}

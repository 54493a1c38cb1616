/*
 * Runs the three test classes one after another, each object gone before the next is made, and
 * exits with 1 once failures were counted.
 */
#include "tst_webclient.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int iFailures = 0;
    {
        TXmlUtilsTest test;
        iFailures += QTest::qExec(&test, argc, argv);
    }
    {
        TXmlRobustnessTest test;
        iFailures += QTest::qExec(&test, argc, argv);
    }
    {
        TSettlementTest test;
        iFailures += QTest::qExec(&test, argc, argv);
    }
    return iFailures == 0 ? 0 : 1;
}

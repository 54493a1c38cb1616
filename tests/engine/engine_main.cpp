// One test program for the settlement engine; each area of it is one test class.
#include "engine_fixture.h"

#include <QApplication>
#include <QTest>

int RunOrderTests(int argc, char **argv);
int RunWindowTests(int argc, char **argv);
int RunRequestTests(int argc, char **argv);

int main(int argc, char **argv)
{
    TEngineEnvironment &Environment = TEngineEnvironment::Instance(); // before anything reads HOME
    if (!Environment.Ready())
        return 1;
    QApplication App(argc, argv);
    int iFailures = 0;
    iFailures += RunOrderTests(argc, argv);
    iFailures += RunWindowTests(argc, argv);
    iFailures += RunRequestTests(argc, argv);
    return iFailures;
}

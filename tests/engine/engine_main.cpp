// One test program for the settlement engine without widgets; each area of it is one test class.
#include "engine_fixture.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QTest>

#include <memory>

std::unique_ptr<QObject> NewOrderTests();
std::unique_ptr<QObject> NewRequestTests();

namespace {

// Test functions named on the command line pick the classes that have them; without names every
// class runs.
bool Selected(const QObject &Test, int argc, char **argv)
{
    bool bNamed = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray Arg(argv[i]);
        if (Arg.startsWith('-'))
            return true; // options (and their values) are left to QTest
        bNamed = true;
        const QByteArray Function = Arg.left(Arg.indexOf(':') < 0 ? Arg.size() : Arg.indexOf(':'));
        const QMetaObject *pMeta = Test.metaObject();
        for (int m = pMeta->methodOffset(); m < pMeta->methodCount(); ++m)
            if (pMeta->method(m).name() == Function)
                return true;
    }
    return !bNamed;
}

} // namespace

int main(int argc, char **argv)
{
    TEngineEnvironment &Environment = TEngineEnvironment::Instance(); // before anything reads HOME
    if (!Environment.Ready())
        return 1;
    QCoreApplication App(argc, argv);
    int iFailures = 0;
    for (auto NewTests : {NewOrderTests, NewRequestTests}) {
        const std::unique_ptr<QObject> Test = NewTests();
        if (Selected(*Test, argc, argv))
            iFailures += QTest::qExec(Test.get(), argc, argv);
    }
    return iFailures;
}

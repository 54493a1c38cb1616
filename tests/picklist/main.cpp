/*
 * Runs three test suites in turn under one shared QApplication and returns their summed results as
 * the exit code.
 */
#include <QApplication>

int RunDriverTests(int argc, char **argv);
int RunSlipwiseTests(int argc, char **argv);
int RunReadmeTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int iFailures = RunDriverTests(argc, argv);
    iFailures += RunSlipwiseTests(argc, argv);
    iFailures += RunReadmeTests(argc, argv);
    return iFailures;
}

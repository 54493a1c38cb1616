/*
 * Runs the project file, rendering and dialog tests in turn under one QApplication and returns the
 * sum of their results.
 */
#include <QApplication>

int RunProjectFileTests(int argc, char **argv);
int RunRenderingTests(int argc, char **argv);
int RunDialogTests(int argc, char **argv);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int iFailures = 0;
    iFailures += RunProjectFileTests(argc, argv);
    iFailures += RunRenderingTests(argc, argv);
    iFailures += RunDialogTests(argc, argv);
    return iFailures;
}

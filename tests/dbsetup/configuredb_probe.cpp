// Runs AttemptConnection(false) with no stored string under the command line it was started with,
// cancels the wizard, closes the setup window, and prints what happened for the test to compare.
#include "dbsetup/form_dbsetup.h"
#include "dbsetup/form_wizard_dbconfig.h"
#include "dbsetup/kestodbconnection.h"
#include "dbsetup/kestodbwizard.h"
#include "tests/support/modalscript.h"
#include "testenv.h"

#include <QApplication>
#include <QPushButton>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const TTestEnvironment env; // an empty registry: no stored string
    TKestoDBConnection connection;
    TKestoDBWizard wizard;
    wizard.SetAppname(QStringLiteral("Probe"));
    wizard.SetDBConnection(&connection);

    bool bSetupShown = false;
    TModalScript script;
    script.Then<TfrmDBWizard>([](TfrmDBWizard *dialog) { dialog->Button1->click(); });
    script.Then<TfrmDBSetup>([&bSetupShown](TfrmDBSetup *dialog) {
        bSetupShown = true;
        dialog->btnClose->click();
    });
    const bool bResult = wizard.AttemptConnection(false);
    std::printf("result=%d setup=%d\n", bResult ? 1 : 0, bSetupShown ? 1 : 0);
    for (const QString &sError : script.Errors())
        std::fprintf(stderr, "%s\n", qPrintable(sError));
    return 0;
}

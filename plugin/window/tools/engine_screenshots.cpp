// engine_screenshots [output folder]: renders the progress window while a request runs and the error
// prompt it turns into (default folder: docs/images). Run with QT_QPA_PLATFORM=offscreen; the web
// address comes from the WebAddress deployment setting, so point TREVALISE_REGISTRY_DIR at a hive
// that sets it.
#include "plugin/window/form_paymentplugin.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTimer>
#include <cstdio>

namespace {

bool Save(QWidget &Window, const QString &sFile)
{
    QApplication::processEvents();
    if (!Window.grab().save(sFile, "PNG")) {
        std::fprintf(stderr, "engine_screenshots: cannot write %s\n", qPrintable(sFile));
        return false;
    }
    std::printf("%s\n", qPrintable(sFile));
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication App(argc, argv);
    const QString sFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/images");
    if (!QDir().mkpath(sFolder)) {
        std::fprintf(stderr, "engine_screenshots: cannot create %s\n", qPrintable(sFolder));
        return 1;
    }

    TfrmPaymentPlugin Window;
    Window.setBorderless();
    Window.lblStatus->setText(QStringLiteral("Calculating Tax, please wait"));
    Window.show();
    bool bOk = Save(Window, QDir(sFolder).filePath(QStringLiteral("progress-window.png")));

    // A prompt raised on a shown window returns at once and leaves the window as the cashier sees it.
    Window.ErrorPrompt(QStringLiteral("Failed to process payment: Card declined by the gateway"));
    bOk = Save(Window, QDir(sFolder).filePath(QStringLiteral("error-prompt.png"))) && bOk;
    Window.done(2);
    return bOk ? 0 : 1;
}

// A host with no toolkit application of its own, as a point-of-sale program is: loads the library
// with dlopen, stages one order, asks for its tax and then prints what the library left behind in
// the process (C locale, environment) next to the results.
// Usage: guesthost CONNECTION REFERENCE

#include "tests/plugin/loadedlibrary.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: guesthost CONNECTION REFERENCE\n");
        return 2;
    }
    std::setlocale(LC_ALL, "C");
    TLoadedLibrary library;
    if (!library.IsLoaded()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.LoadError()));
        return 3;
    }
    library.SetConnection(QString::fromLocal8Bit(argv[1]));
    THostOleStr reference(QString::fromLocal8Bit(argv[2]));
    library.ConfigureTransactionExV1(0, nullptr, 4.95, reference.get(), 2, 0);
    THostOleStr tea(QStringLiteral("TEA-EB-250")), teaText(QStringLiteral("English Breakfast Tea"));
    library.AddItemExV1(1, tea.get(), teaText.get(), 2.5, 3.0, 1, nullptr);

    const double dTax = library.LookupTax();
    std::printf("Lookup: %g\n", dTax);
    std::printf("LastError: %s\n", qPrintable(library.LastError()));
    std::printf("Locale: %s\n", std::setlocale(LC_ALL, nullptr));
    const char *sPlatform = std::getenv("QT_QPA_PLATFORM");
    std::printf("QT_QPA_PLATFORM: %s\n", sPlatform ? sPlatform : "(unset)");
    return 0;
}

// A host with no toolkit application of its own, as a point-of-sale program is: loads the library
// with dlopen, stages one order, asks for its tax and then prints what the library left behind in
// the process (C locale, environment) next to the results.
// Usage: guesthost CONNECTION REFERENCE [reuse-thread]
// With reuse-thread the order is staged and looked up on a thread that then ends, and a second
// thread, which the system gives the first one's id, asks for the tax again.

#include "tests/plugin/loadedlibrary.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <pthread.h>

namespace {

// A thread's id is where the system put its control block, at the top of its stack: two threads run
// one after the other on the same stack memory get the same id, as the system's stack cache often
// gives them anyway.
constexpr std::size_t kStackSize = std::size_t(8) << 20;

void *RunFunction(void *pFunction)
{
    (*static_cast<std::function<void()> *>(pFunction))();
    return nullptr;
}

// Runs fn on a thread of its own on the stack memory pStack and waits for it to end.
bool RunOnStack(char *pStack, std::function<void()> fn)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, pStack, kStackSize);
    pthread_t thread{};
    const bool bStarted = pthread_create(&thread, &attributes, RunFunction, &fn) == 0;
    pthread_attr_destroy(&attributes);
    return bStarted && pthread_join(thread, nullptr) == 0;
}

double StageAndLookUp(TLoadedLibrary &library, const char *sConnection, const char *sReference)
{
    library.SetConnection(QString::fromLocal8Bit(sConnection));
    THostOleStr reference(QString::fromLocal8Bit(sReference));
    library.ConfigureTransactionExV1(0, nullptr, 4.95, reference.get(), 2, 0);
    THostOleStr tea(QStringLiteral("TEA-EB-250")), teaText(QStringLiteral("English Breakfast Tea"));
    library.AddItemExV1(1, tea.get(), teaText.get(), 2.5, 3.0, 1, nullptr);
    return library.LookupTax();
}

// The first thread owned the library and is gone; the second one has the same thread id.
void LookUpAgainOnAReusedThread(TLoadedLibrary &library, char *pStack, pthread_t first)
{
    bool bSameId = false;
    double dTax = 0;
    QString sError;
    RunOnStack(pStack, [&] {
        bSameId = pthread_equal(pthread_self(), first) != 0;
        dTax = library.LookupTax();
        sError = library.LastError();
    });
    std::printf("Second thread has the first one's id: %s\n", bSameId ? "yes" : "no");
    std::printf("Second thread lookup: %g\n", dTax);
    std::printf("Second thread error: %s\n", qPrintable(sError));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const bool bReuseThread = argc == 4 && std::strcmp(argv[3], "reuse-thread") == 0;
    if (argc != 3 && !bReuseThread) {
        std::fprintf(stderr, "usage: guesthost CONNECTION REFERENCE [reuse-thread]\n");
        return 2;
    }
    std::setlocale(LC_ALL, "C");
    TLoadedLibrary library;
    if (!library.IsLoaded()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.LoadError()));
        return 3;
    }

    double dTax = 0;
    QString sError;
    pthread_t first{};
    auto ownerCalls = [&] {
        first = pthread_self();
        dTax = StageAndLookUp(library, argv[1], argv[2]);
        sError = library.LastError();
    };
    const std::unique_ptr<char[]> stack(bReuseThread ? new char[kStackSize] : nullptr);
    if (bReuseThread)
        RunOnStack(stack.get(), ownerCalls);
    else
        ownerCalls(); // the main thread, as most hosts have it
    std::printf("Lookup: %g\n", dTax);
    std::printf("LastError: %s\n", qPrintable(sError));
    std::fflush(stdout);
    if (bReuseThread)
        LookUpAgainOnAReusedThread(library, stack.get(), first);
    std::printf("Locale: %s\n", std::setlocale(LC_ALL, nullptr));
    const char *sPlatform = std::getenv("QT_QPA_PLATFORM");
    std::printf("QT_QPA_PLATFORM: %s\n", sPlatform ? sPlatform : "(unset)");
    return 0;
}

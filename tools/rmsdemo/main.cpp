// rmsdemo: writes an SQLite RMS database with the tables the system reads and sample web orders.

#include "platform/core/errors.h"
#include "tools/rmsdemo/demodatabase.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUrl>
#include <cstdio>

namespace {

// The default store URL and domain quoted here are set separately in ParseArguments, so change
// both places together.
const char *const Usage =
    "Usage: rmsdemo --out FILE [options]\n"
    "Writes an SQLite RMS database with the tables the commerce library and the packing list read,\n"
    "filled with sample web orders (see tools/rmsdemo/README.md).\n"
    "\n"
    "Options:\n"
    "  --out FILE          database file to write (required; an existing file is kept unless --force)\n"
    "  --iv IV16           the 16-character SegmentIV; without it the encrypted sample order is left out\n"
    "  --store-url URL     web store address put into every order's settlement data as \"apiurl\"\n"
    "                      (default https://127.0.0.1:8443/payments/capture)\n"
    "  --domain DOMAIN     the orders' \"domain\" attribute (default demo.example.test)\n"
    "  --pos-flavour KIND  RMSSO (default), POSV3 (adds table FileStorage) or WEJRMH (adds AR_ReasonCode)\n"
    "  --force             replace FILE when it exists\n"
    "  --list              print the sample orders (Exchange ID, reference, what each shows) and exit\n"
    "  --help              show this text\n";

// Options has been checked only when bHelp and bList are both false; with either set, OutFile may
// still be empty.
struct TArguments {
    TDemoDatabaseOptions Options;
    bool bHelp = false;
    bool bList = false;
};

// Takes the value from "--name=VALUE" or from the argument after the name. In the second form it
// moves the caller's i onto the value, so the parsing loop does not read that value as an option
// of its own.
QString OptionValue(const QStringList &args, int &i, const QString &sName)
{
    const QString &sArg = args.at(i);
    const qsizetype iEquals = sArg.indexOf(u'=');
    // Only the first "=" separates, so "--out=a=b.db" gives "a=b.db". "--iv=" gives an empty
    // string instead of an error, and the checks in ParseArguments decide whether empty is
    // acceptable.
    if (iEquals >= 0)
        return sArg.mid(iEquals + 1);
    if (i + 1 >= args.size())
        throw Exception(QStringLiteral("option %1 needs a value").arg(sName));
    return args.at(++i);
}

// The host is tested as well as the scheme, because a text such as "http:/capture" can parse as a
// URL without naming any server.
void CheckUrl(const QString &sUrl)
{
    const QUrl url(sUrl, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http") || url.host().isEmpty())
        throw Exception(QStringLiteral("--store-url \"%1\" is not an http(s) URL").arg(sUrl));
}

TArguments ParseArguments(const QStringList &args)
{
    TArguments parsed;
    // Defaults go in before the loop so that an option on the command line replaces them; when a
    // value option is repeated, the last one wins.
    parsed.Options.Orders.Domain = QStringLiteral("demo.example.test");
    parsed.Options.Orders.StoreUrl = QStringLiteral("https://127.0.0.1:8443/payments/capture");
    for (int i = 1; i < args.size(); ++i) {
        const QString sName = args.at(i).section(u'=', 0, 0);
        if (sName == u"--help" || sName == u"-h")
            parsed.bHelp = true;
        else if (sName == u"--list")
            parsed.bList = true;
        else if (sName == u"--force")
            parsed.Options.Overwrite = true;
        else if (sName == u"--out")
            parsed.Options.OutFile = OptionValue(args, i, sName);
        else if (sName == u"--iv")
            parsed.Options.Orders.IV = OptionValue(args, i, sName);
        else if (sName == u"--store-url")
            parsed.Options.Orders.StoreUrl = OptionValue(args, i, sName);
        else if (sName == u"--domain")
            parsed.Options.Orders.Domain = OptionValue(args, i, sName);
        else if (sName == u"--pos-flavour")
            parsed.Options.PosFlavour = OptionValue(args, i, sName).toUpper();
        else
            throw Exception(QStringLiteral("unknown argument \"%1\" (see --help)").arg(args.at(i)));
    }
    // Help and the listing need no output file, so they return before the checks below.
    if (parsed.bHelp || parsed.bList)
        return parsed;
    if (parsed.Options.OutFile.isEmpty())
        throw Exception(QStringLiteral("--out FILE is required (see --help)"));
    // An empty IV is allowed and means that the encrypted sample is left out. The length is
    // counted in characters, which equals bytes only because of the ASCII check that follows.
    if (!parsed.Options.Orders.IV.isEmpty() && parsed.Options.Orders.IV.size() != 16)
        throw Exception(QStringLiteral("--iv must be exactly 16 characters (got %1)").arg(parsed.Options.Orders.IV.size()));
    // The two encodings give the same bytes for ASCII text only: "é" is one byte in Latin-1 but
    // two in UTF-8. EncryptSegment turns the IV into bytes with toLatin1, where a character
    // outside Latin-1 would be lost.
    if (parsed.Options.Orders.IV.toLatin1() != parsed.Options.Orders.IV.toUtf8())
        throw Exception(QStringLiteral("--iv must consist of ASCII characters"));
    if (parsed.Options.Orders.Domain.trimmed().isEmpty())
        throw Exception(QStringLiteral("--domain must not be empty"));
    CheckUrl(parsed.Options.Orders.StoreUrl);
    return parsed;
}

void PrintOrders(const TWebOrderSettings &settings)
{
    for (const TDemoOrder &order : DemoOrders()) {
        // Marks the orders that a run with the same settings could not encrypt; they are still
        // listed, so the user learns what --iv would add.
        const bool bLeftOut = order.Encrypted && settings.IV.isEmpty();
        std::printf("%d\t%s\t%s%s\n", order.ID, qPrintable(order.Reference), qPrintable(order.Shows), bLeftOut ? " [needs --iv]" : "");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object has to exist before app.arguments() can supply the command line.
    QCoreApplication app(argc, argv);
    try {
        const TArguments args = ParseArguments(app.arguments());
        if (args.bHelp) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (args.bList) {
            PrintOrders(args.Options.Orders);
            return 0;
        }
        WriteDemoDatabase(args.Options);
        // The count comes from asking SelectedOrders again with the same settings, not from the
        // write itself.
        const int iOrders = static_cast<int>(SelectedOrders(args.Options.Orders).size());
        std::printf("Wrote %s with %d sample orders.\n", qPrintable(args.Options.OutFile), iOrders);
        // This goes to stderr so that stdout carries just the result line.
        if (args.Options.Orders.IV.isEmpty())
            std::fputs("Note: no --iv given, so the encrypted sample order was left out.\n", stderr);
        return 0;
    } catch (const Exception &e) {
        // Wrong arguments and a failed write that throws Exception both end here with status 2.
        std::fprintf(stderr, "rmsdemo: %s\n", qPrintable(e.Message()));
        return 2;
    }
}

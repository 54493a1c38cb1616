/*
 * Turns the command line into a TSlipwiseOptions, with the reason in UsageError when it cannot be
 * run. ParseSlipwiseArguments takes each argument as an order or a switch and passes switches to
 * ReadSwitch, which sets the fields and checks single values. Rules that join several switches
 * wait until the whole line has been read, because switches may come in any order. Order numbers
 * are kept as text and not checked here.
 */
#include "picklist/slipwise_options.h"

namespace {

bool LooksLikeSwitch(const QString &sArgument)
{
    // A lone "-" or "/" counts as an order argument, while "-5" is taken as a switch and ends as
    // unknown.
    return sArgument.size() > 1 && (sArgument[0] == u'-' || sArgument[0] == u'/');
}

// The value of "name=value" when sSwitch (without its leading "-" or "/") is that switch.
bool SwitchValue(const QString &sSwitch, QStringView sName, QString &sValue)
{
    // The "=" must follow the name directly: "pdf=a.pdf" matches pdf, but "pdf" and "pdfx=a" do
    // not. The size test comes before the index, which would otherwise run past the end.
    if (!sSwitch.startsWith(sName, Qt::CaseInsensitive) || sSwitch.size() <= sName.size() || sSwitch[sName.size()] != u'=')
        return false;
    sValue = sSwitch.mid(sName.size() + 1);
    return true;
}

// Reads one switch into the options; false when it is no switch of this program.
bool ReadSwitch(const QString &sArgument, TSlipwiseOptions &options, bool &bCopiesGiven)
{
    const QString sSwitch = sArgument.mid(1);
    QString sValue;
    if (sSwitch.compare(u"debug", Qt::CaseInsensitive) == 0)
        options.Debug = true;
    else if (sSwitch.compare(u"configuredb", Qt::CaseInsensitive) == 0)
        options.ConfigureDB = true;
    else if (sSwitch.compare(u"picklist", Qt::CaseInsensitive) == 0)
        options.PickList = true;
    else if (SwitchValue(sSwitch, u"pdf", sValue)) {
        if (sValue.isEmpty())
            options.UsageError = QStringLiteral("the -pdf switch needs a file name (-pdf=FILE)");
        options.PdfFile = sValue;
    } else if (SwitchValue(sSwitch, u"printer", sValue)) {
        // A flag of its own, because "-printer=" with an empty queue is still a request to print.
        options.PrintToQueue = true;
        options.PrinterQueue = sValue;
    } else if (SwitchValue(sSwitch, u"copies", sValue)) {
        bool bOk = false;
        options.Copies = sValue.toInt(&bOk, 10);
        // Copies is 1 by default, so it cannot show whether -copies=1 was given.
        bCopiesGiven = true;
        if (!bOk || options.Copies < 1 || options.Copies > kMaxCopies)
            options.UsageError = QStringLiteral("\"%1\": the number of copies must be a whole number from 1 to %2").arg(sArgument).arg(kMaxCopies);
    } else {
        return false;
    }
    return true;
}

} // namespace

QString SlipwiseUsage()
{
    return QStringLiteral("Slipwise [-pdf=FILE | -printer=QUEUE [-copies=N]] [-picklist] [-debug] [-configuredb] ID...");
}

TSlipwiseOptions ParseSlipwiseArguments(const QStringList &arguments)
{
    TSlipwiseOptions options;
    bool bCopiesGiven = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &sArgument = arguments[i];
        if (!LooksLikeSwitch(sArgument)) {
            options.Orders << sArgument;
            continue;
        }
        // ReadSwitch stands first so that it runs for each switch even after an error; an unknown
        // switch does not replace an error already noted.
        if (!ReadSwitch(sArgument, options, bCopiesGiven) && options.UsageError.isEmpty())
            options.UsageError = QStringLiteral("unknown switch \"%1\"").arg(sArgument);
    }
    if (!options.UsageError.isEmpty())
        return options;
    if (options.Orders.isEmpty() && !options.ConfigureDB)
        options.UsageError = QStringLiteral("name the web orders to print by their Exchange IDs: %1").arg(SlipwiseUsage());
    else if (bCopiesGiven && !options.PrintToQueue)
        options.UsageError = QStringLiteral("-copies= is for printing to a queue: give -printer=QUEUE as well");
    else if (!options.PdfFile.isEmpty() && options.PrintToQueue)
        options.UsageError = QStringLiteral("-pdf= and -printer= cannot be used together");
    return options;
}

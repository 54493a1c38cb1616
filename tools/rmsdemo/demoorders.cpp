/*
 * Supplies the sample items and orders and turns an order into the XML document that a web shop
 * would send. WebOrderDocument writes the options, the customer, the items and the totals, then
 * one CreditCard and one TransactionData element per card. Settlement data is an XML document of
 * its own, carried as text inside TransactionData. For an encrypted order the sensitive parts pass
 * through Protected, which needs the order's reference and the IV from the settings.
 */
#include "tools/rmsdemo/demoorders.h"

#include "tools/rmsdemo/segmentcrypt.h"

#include <QXmlStreamWriter>

namespace {

// Money in the totals and the settlement data has two decimals, so 27.9 becomes 27.90. Rounding
// happens only here, on output, and sums are kept unrounded.
QString Amount(double dValue)
{
    return QString::number(dValue, 'f', 2);
}

// Keeps up to fifteen significant digits without padding, so a quantity of 1.5 stays 1.5 and a
// whole 2 is written as 2.
QString Number(double dValue)
{
    return QString::number(dValue, 'g', 15);
}

// References follow the store's pattern: a 21-character prefix (the AES-192 key source) + "-Order #".
QString Reference(int iOrder)
{
    return QStringLiteral("WEBSTORE20261214%1-Order #%2").arg(iOrder, 5, 10, QLatin1Char('0')).arg(iOrder);
}

// Derives the last four digits from the card number and the authorisation code from the
// transaction ID: TX-1001-00017 gives A00017. The card starts without a filter and not purged;
// callers set those afterwards. An authorised amount of 0 means the order's total, filled in at
// the end of DemoOrders.
TDemoCard Card(int iTender, const QString &sNumber, const QString &sExpiry, const QString &sTransaction, double dAuthorised)
{
    return TDemoCard{iTender, sNumber, sExpiry, sNumber.right(4), QStringLiteral("CVV2=M"), QString(), QString(),
                     sTransaction, QStringLiteral("A%1").arg(sTransaction.right(5)), dAuthorised, false};
}

void WriteOption(QXmlStreamWriter &xml, const QString &sName, const QString &sValue)
{
    xml.writeStartElement(QStringLiteral("Option"));
    xml.writeAttribute(QStringLiteral("name"), sName);
    xml.writeCharacters(sValue);
    xml.writeEndElement();
}

// Writes the Item elements straight under Order, with no element around the list. Codes come from
// DemoItems by ID.
void WriteItems(QXmlStreamWriter &xml, const TDemoOrder &order)
{
    const QList<TDemoItem> items = DemoItems();
    for (const TDemoLine &line : order.Lines) {
        // Stands when no item matches: ID 9999 goes out as WEB-9999.
        QString sCode = QStringLiteral("WEB-%1").arg(line.ItemID);
        for (const TDemoItem &item : items) {
            if (item.ID == line.ItemID)
                sCode = item.ItemLookupCode;
        }
        xml.writeStartElement(QStringLiteral("Item"));
        xml.writeTextElement(QStringLiteral("Id"), QString::number(line.ItemID));
        xml.writeTextElement(QStringLiteral("Code"), sCode);
        xml.writeTextElement(QStringLiteral("Quantity"), Number(line.Quantity));
        xml.writeTextElement(QStringLiteral("Unit-Price"), Number(line.Price));
        xml.writeTextElement(QStringLiteral("Taxable"), line.Taxable ? QStringLiteral("YES") : QStringLiteral("NO"));
        xml.writeTextElement(QStringLiteral("Description"), line.Description);
        xml.writeEndElement();
    }
}

void WriteTotal(QXmlStreamWriter &xml, const TDemoOrder &order)
{
    double dSubtotal = 0;
    for (const TDemoLine &line : order.Lines)
        dSubtotal += line.Quantity * line.Price;
    xml.writeStartElement(QStringLiteral("Total"));
    const auto writeLine = [&xml](const QString &sType, double dValue) {
        xml.writeStartElement(QStringLiteral("Line"));
        xml.writeAttribute(QStringLiteral("type"), sType);
        xml.writeCharacters(Amount(dValue));
        xml.writeEndElement();
    };
    writeLine(QStringLiteral("SUBTOTAL"), dSubtotal);
    writeLine(QStringLiteral("SHIPPING"), order.Shipping);
    writeLine(QStringLiteral("TAX"), 0);
    writeLine(QStringLiteral("TOTAL"), OrderTotal(order));
    xml.writeEndElement();
}

// Each piece of text is encrypted by itself, with the key material taken from the order's
// reference. Plain orders never reach EncryptSegment and so need no IV.
QString Protected(const TDemoOrder &order, const QString &sText, const TWebOrderSettings &settings)
{
    return order.Encrypted ? EncryptSegment(order.Reference, sText, settings.IV) : sText;
}

// Number, expiry and additional data go through Protected; the tender ID and the last four digits
// stay readable even in an encrypted order.
void WriteCard(QXmlStreamWriter &xml, const TDemoOrder &order, const TDemoCard &card, const TWebOrderSettings &settings)
{
    xml.writeStartElement(QStringLiteral("CreditCard"));
    xml.writeAttribute(QStringLiteral("tenderid"), QString::number(card.TenderID));
    xml.writeAttribute(QStringLiteral("expiration"), Protected(order, card.Expiry, settings));
    xml.writeAttribute(QStringLiteral("cclastdigits"), card.LastDigits);
    xml.writeAttribute(QStringLiteral("additional"), Protected(order, card.Additional, settings));
    // Written only when set. The same value on the card's TransactionData is what pairs the two
    // elements. All attributes must precede the text, because writing text closes the start tag.
    if (!card.FilterValue.isEmpty())
        xml.writeAttribute(QStringLiteral("itemfiltervalue"), card.FilterValue);
    xml.writeCharacters(Protected(order, card.CardNumber, settings));
    xml.writeEndElement();
}

void WriteSettlement(QXmlStreamWriter &xml, const TDemoOrder &order, const TDemoCard &card, const TWebOrderSettings &settings)
{
    xml.writeStartElement(QStringLiteral("TransactionData"));
    if (!card.FilterValue.isEmpty())
        xml.writeAttribute(QStringLiteral("itemfiltervalue"), card.FilterValue);
    if (!card.FilterField.isEmpty())
        xml.writeAttribute(QStringLiteral("itemfilterfield"), card.FilterField);
    xml.writeAttribute(QStringLiteral("postprocessing"), QStringLiteral("1"));
    xml.writeAttribute(QStringLiteral("pluginid"), QStringLiteral("3"));
    xml.writeAttribute(QStringLiteral("apiversion"), QStringLiteral("2"));
    // The inner document goes in as character data, so its angle brackets are escaped and a reader
    // has to parse twice. For a purged card the plain word replaces it and nothing is encrypted.
    xml.writeCharacters(card.Purged ? QStringLiteral("purged") : Protected(order, SettlementDocument(order, card, settings), settings));
    xml.writeEndElement();
}

} // namespace

// Starts from the shipping charge and adds quantity times price for each line, with no tax. Order
// 1003 gives 4.95 + 4 x 7.95 = 36.75.
double OrderTotal(const TDemoOrder &order)
{
    double dTotal = order.Shipping;
    for (const TDemoLine &line : order.Lines)
        dTotal += line.Quantity * line.Price;
    return dTotal;
}

// Builds the list anew on each call. IDs become primary keys in the demo database, so they must be
// unique, and order lines refer to items by them. The last value is the consignment flag, set only
// for the teapot; the two-card order depends on it.
QList<TDemoItem> DemoItems()
{
    return {
        {1, QStringLiteral("TEA-EB-250"), QStringLiteral("English Breakfast Tea 250g"), QStringLiteral("A1-03"), 5001, 4.5, true, 0},
        {2, QStringLiteral("MUG-STN-WHT"), QStringLiteral("Stoneware Mug, White"), QStringLiteral("B2-11"), 5002, 7.95, true, 0},
        {3, QStringLiteral("KTL-ELC-17"), QStringLiteral("Electric Kettle 1.7 l"), QStringLiteral("C4-01"), 5003, 29.99, true, 0},
        {4, QStringLiteral("BSC-SHB-300"), QStringLiteral("Shortbread Biscuits 300g"), QStringLiteral("A2-07"), 5004, 3.25, false, 0},
        {5, QStringLiteral("CNS-POT-ART"), QStringLiteral("Artisan Teapot (consignment)"), QStringLiteral("D1-02"), 5005, 45.0, true, 1},
        {6, QStringLiteral("GFT-CRD-25"), QStringLiteral("Gift Card \u00a325"), QString(), 5006, 25.0, false, 0},
    };
}

// Each order shows one case, described in its Shows text. Lines and cards are filled in after
// construction, and the loop at the end completes the card amounts, so a new order must be added
// to the list before that loop.
QList<TDemoOrder> DemoOrders()
{
    QList<TDemoOrder> orders;

    TDemoOrder provider{1001, Reference(1001), QStringLiteral("QELByProvider"), QStringLiteral("RMSSO"), false,
                        QStringLiteral("Alice Example"), QStringLiteral("AMZ-202-5551234-1001"), 4.95, {}, {}, QString()};
    // Item 9999 is not in DemoItems. Its line carries its own description and price, so totals
    // still work, but looking up its code fails.
    provider.Lines = {{1, QStringLiteral("English Breakfast Tea 250g"), 2, 4.5, true},
                      {2, QStringLiteral("Stoneware Mug, White"), 1, 7.95, true},
                      {9999, QStringLiteral("Discontinued Tea Cosy"), 1, 6.0, true}};
    provider.Cards = {Card(3, QStringLiteral("4111111111111111"), QStringLiteral("12/29"), QStringLiteral("TX-1001-00017"), 0)};
    provider.Shows = QStringLiteral("tax by the web store's provider (taxmodule QELByProvider); plain card and settlement data; "
                                    "packing list with an order line whose item is unknown (ItemLookupCode \"?\")");
    orders << provider;

    TDemoOrder plain{1002, Reference(1002), QStringLiteral("QELStandard"), QStringLiteral("RMSSO"), false,
                     QStringLiteral("Bob Sample"), QStringLiteral("AB"), 3.5, {}, {}, QString()};
    plain.Lines = {{3, QStringLiteral("Electric Kettle 1.7 l"), 1, 29.99, true}, {4, QStringLiteral("Shortbread Biscuits 300g"), 1.5, 3.25, false}};
    plain.Cards = {Card(3, QStringLiteral("5555555555554444"), QStringLiteral("03/28"), QStringLiteral("TX-1002-00023"), 0)};
    plain.Shows = QStringLiteral("tax not by the provider (taxmodule QELStandard): a lookup answers -2 without a request; "
                                 "payment capture only; marketplace number \"AB\" prints as N/A");
    orders << plain;

    // The true marks the order as encrypted. SelectedOrders leaves this order out when the
    // settings hold no IV.
    TDemoOrder encrypted{1003, Reference(1003), QStringLiteral("QELByProvider"), QStringLiteral("RMSSO"), true,
                         QStringLiteral("Carol Cipher"), QStringLiteral("EBY-77-1003"), 4.95, {}, {}, QString()};
    encrypted.Lines = {{2, QStringLiteral("Stoneware Mug, White"), 4, 7.95, true}};
    encrypted.Cards = {Card(3, QStringLiteral("4000056655665556"), QStringLiteral("09/30"), QStringLiteral("TX-1003-00031"), 0)};
    encrypted.Shows = QStringLiteral("card number, expiry, additional data and settlement data encrypted "
                                     "(\"ENCRYPTED:\" + AES-192-CBC, key from the 21-character reference prefix, IV = SegmentIV)");
    orders << encrypted;

    TDemoOrder twoCards{1004, Reference(1004), QStringLiteral("QELStandard"), QStringLiteral("RMSSO"), false,
                        QStringLiteral("Dan Dual"), QStringLiteral("WEB-1004"), 0, {}, {}, QString()};
    twoCards.Lines = {{5, QStringLiteral("Artisan Teapot (consignment)"), 1, 45.0, true}, {1, QStringLiteral("English Breakfast Tea 250g"), 1, 4.5, true}};
    // The amounts are given outright because each card pays for part of the order: 45.00 for the
    // consignment teapot and 4.50 for the tea. With no shipping they add up to the order's total
    // of 49.50.
    TDemoCard first = Card(3, QStringLiteral("4111111111111111"), QStringLiteral("11/28"), QStringLiteral("TX-1004-00041"), 45.0);
    // Value 1 matches the teapot's ConsignmentItem flag and value 0 on the second card matches the
    // tea's. The values must differ, or the cards could not be told apart.
    first.FilterValue = QStringLiteral("1");
    first.FilterField = QStringLiteral("ConsignmentItem");
    TDemoCard second = Card(4, QStringLiteral("378282246310005"), QStringLiteral("06/29"), QStringLiteral("TX-1004-00042"), 4.5);
    second.FilterValue = QStringLiteral("0");
    second.FilterField = QStringLiteral("ConsignmentItem");
    twoCards.Cards = {first, second};
    twoCards.Shows = QStringLiteral("two cards, each paired with its own settlement data by itemfiltervalue (1 and 0, split on "
                                    "marlowen_pamtable.ConsignmentItem); payment only (taxmodule QELStandard), because itemfiltervalue "
                                    "on the first card's settlement data switches a tax request into dual-tender mode, which fails");
    orders << twoCards;

    TDemoOrder purged{1005, Reference(1005), QStringLiteral("QELStandard"), QStringLiteral("RMSSO"), false,
                      QStringLiteral("Erin Expired"), QString(), 3.5, {}, {}, QString()};
    purged.Lines = {{4, QStringLiteral("Shortbread Biscuits 300g"), 2, 3.25, false}};
    purged.Cards = {Card(3, QStringLiteral("4111111111111111"), QStringLiteral("01/27"), QStringLiteral("TX-1005-00051"), 0)};
    // Set after the call because Card returns every card as not purged. The card's other data
    // stays in place; only the settlement text changes.
    purged.Cards[0].Purged = true;
    purged.Shows = QStringLiteral("settlement data purged (TransactionData text \"purged\"): capture shows the purge prompt");
    orders << purged;

    TDemoOrder refund{1006, Reference(1006), QStringLiteral("QELByProvider"), QStringLiteral("RMSSO"), false,
                      QStringLiteral("Frank Return"), QStringLiteral("AMZ-202-5559876-1006"), 0, {}, {}, QString()};
    refund.Lines = {{3, QStringLiteral("Electric Kettle 1.7 l"), 1, 29.99, true}};
    refund.Cards = {Card(3, QStringLiteral("5555555555554444"), QStringLiteral("08/29"), QStringLiteral("TX-1006-00061"), 0)};
    refund.Shows = QStringLiteral("a captured order to refund: settle with a negative AmountTendered (refund of payment, then of tax)");
    orders << refund;

    // Runs last because OrderTotal needs the finished lines. The exact test against 0 works since
    // that 0 was passed in as a literal, and the amounts of the two-card order are left alone.
    // Order 1005 gets 2 x 3.25 + 3.50 = 10.00.
    for (TDemoOrder &order : orders) {
        for (TDemoCard &card : order.Cards) {
            if (card.Authorised == 0)
                card.Authorised = OrderTotal(order);
        }
    }
    return orders;
}

// Returns a bare element without an XML declaration or line breaks, since it is embedded as text
// and may be encrypted as one string.
QString SettlementDocument(const TDemoOrder &order, const TDemoCard &card, const TWebOrderSettings &settings)
{
    QString sText;
    QXmlStreamWriter xml(&sText);
    xml.writeStartElement(QStringLiteral("transaction"));
    xml.writeTextElement(QStringLiteral("apiurl"), settings.StoreUrl);
    xml.writeTextElement(QStringLiteral("gateway"), QStringLiteral("demo"));
    xml.writeTextElement(QStringLiteral("merchantid"), QStringLiteral("M-DEMO-01"));
    xml.writeTextElement(QStringLiteral("transactionid"), card.TransactionID);
    xml.writeTextElement(QStringLiteral("authcode"), card.AuthCode);
    xml.writeTextElement(QStringLiteral("weborderid"), QString::number(order.ID));
    xml.writeTextElement(QStringLiteral("currency"), QStringLiteral("GBP"));
    // Despite the element's name this is the card's share, not the order's total: the first card
    // of order 1004 gives 45.00 out of 49.50.
    xml.writeTextElement(QStringLiteral("ordertotal"), Amount(card.Authorised));
    xml.writeEndElement();
    return sText;
}

// Writes the outer document with line breaks and indents. An encrypted order needs an IV in the
// settings; that is not checked here, and WriteDemoDatabase sees to it by taking its orders from
// SelectedOrders.
QString WebOrderDocument(const TDemoOrder &order, const TWebOrderSettings &settings)
{
    QString sText;
    QXmlStreamWriter xml(&sText);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Order"));
    xml.writeAttribute(QStringLiteral("domain"), settings.Domain);
    xml.writeAttribute(QStringLiteral("id"), QString::number(order.ID));
    xml.writeAttribute(QStringLiteral("reference"), order.Reference);

    xml.writeStartElement(QStringLiteral("Options"));
    WriteOption(xml, QStringLiteral("taxmodule"), order.TaxModule);
    WriteOption(xml, QStringLiteral("edition"), order.Edition);
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("Customer"));
    xml.writeTextElement(QStringLiteral("Name"), order.CustomerName);
    xml.writeEndElement();

    WriteItems(xml, order);
    WriteTotal(xml, order);
    // Each card is followed at once by its own settlement data, so the two stay adjacent even when
    // no filter value links them.
    for (const TDemoCard &card : order.Cards) {
        WriteCard(xml, order, card, settings);
        WriteSettlement(xml, order, card, settings);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return sText;
}

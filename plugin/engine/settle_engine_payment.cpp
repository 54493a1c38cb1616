// Payment side of TSettleEngine: capturing or refunding every card tender of the order with the
// settlement data the web store left in it.
#include "settle_engine.h"
#include "settle_engine_internal.h"

#include "common/unit_logmask.h"
#include "unit_settlementjournal.h"

#include "platform/core/errors.h"
#include "common/textutil.h"
#include "platform/core/ansi.h"
#include "plugin/webclient/unit_segmentdecrypt.h"

#include <QUrl>

#include <memory>

namespace {

// Settles the card tenders of an order one after another, as a capture or, for a negative total, a
// refund. For each card SettleCard decrypts and parses the stored settlement data, asks the
// journal whether this payment was already accepted, sends it if not and records it once accepted.
// transactionXML, arrRequestData and fLastRequestAccepted carry results between these steps and
// are reset for each card before they are used again. A journal error is reported but does not end
// the step.
const QString kPurgedMessage = QStringLiteral(
    "ERROR: Unable to capture payment for this transaction because the details have been purged and are no longer "
    "available. If you continue you should verify that funds have been manually captured for this transaction!");

} // namespace

// Gives false when the order cannot be read or holds no card. Both cases also leave a text with
// the last-error hook, if one is set, because no prompt is shown for them here.
bool TSettleEngine::performOfflineSettlement()
{
    Debug(QStringLiteral("performOfflineSettlement(): BEGIN"), 1);
    bool bResult = false;
    const QDomElement Order = ParseWeborder();
    if (Order.isNull()) {
        // Nothing can be settled; the host at least learns why.
        if (SetLastErrorFunc)
            SetLastErrorFunc(ShortString(QStringLiteral(
                "The web order could not be read (its XML is empty, not well-formed or has no \"Order\" element), "
                "so no payment was settled.")));
    } else {
        Debug(QStringLiteral("Running GetCreditCards.."), 1);
        const std::unique_ptr<TTrevaliseCardList> Cards = GetCreditCards(fDebugger, Order, TransactionRecord);
        Debug(QStringLiteral("NOTICE: Dual Tender is NOT active"), 1);
        if (Cards->Count() == 0 && SetLastErrorFunc)
            SetLastErrorFunc(ShortString(QStringLiteral("The web order holds no card tender, so no payment was settled.")));
        // The step succeeds only when every card did (or needed nothing, or the cashier continued
        // after its prompt); a Cancel ends it at once, and later cards are not sent.
        bResult = Cards->Count() > 0;
        double dTransactionTotal = 0;
        double dShipping = 0;
        for (int i = 0; i < Cards->Count(); ++i) {
            bool bStop = false;
            const bool bCard = SettleCard(i, Cards->Count(), Cards->Get(i), dTransactionTotal, dShipping, bStop);
            // bStop means that the card's settlement data was purged and the cashier has already
            // answered the prompt about it. That answer becomes the result of the whole step, and
            // later cards are not tried even when the cashier chose to continue.
            if (bStop) {
                bResult = bCard;
                break;
            }
            if (!bCard) {
                Debug(QStringLiteral("Card #%1 was not settled and the cashier cancelled: no further card is sent").arg(i + 1), 1);
                bResult = false;
                break;
            }
        }
    }
    Debug(QStringLiteral("performOfflineSettlement(): END"), 1);
    return bResult;
}

// Which card a payment prompt is about, for an order paid with several: "card 2 of 2, ending 4444, 26.50".
QString CardPromptLine(int iCard, int iCards, const QString &sLast4, double dAmount)
{
    // iCard counts from 1 here, while the loop over the cards counts from 0; SettleCard adds the
    // one.
    QString sLine = QStringLiteral("card %1 of %2").arg(iCard).arg(iCards);
    if (!sLast4.isEmpty())
        sLine += QStringLiteral(", ending ") + sLast4;
    // QString::number writes a decimal point in every locale, and two decimals are fixed: 26.5
    // reads as "26.50".
    return sLine + QStringLiteral(", ") + QString::number(dAmount, 'f', 2);
}

// True means that the card was settled or needed nothing, or that the cashier continued after a
// prompt. dTransactionTotal and dShipping are filled on the first card and only read on later
// ones, so the caller must start at card 0 and pass the same variables each time.
bool TSettleEngine::SettleCard(int iCard, int iCards, TTrevaliseCreditCard *Card, double &dTransactionTotal,
                               double &dShipping, bool &bStop)
{
    arrRequestData->Clear();
    Debug(QString(59, u'-'), 1);
    Debug(QStringLiteral("Processing CreditCard #%1").arg(iCard + 1), 1);
    iOrderTenderElementIndex = Card->TenderIndex;
    if (iCard == 0) {
        // The total makes a round trip through text: GetOrderDetail writes it with FloatToStr and
        // StrToFloat reads it back. The two must agree on the decimal separator.
        dTransactionTotal = StrToFloat(StringFromAnsi(GetOrderDetail(QByteArrayLiteral("ordertotal"))));
        dShipping = TransactionRecord.ShippingCharge;
    }
    Debug(QStringLiteral("Tender index result is %1").arg(iOrderTenderElementIndex), 1);

    QDomElement Node;
    // With nothing tendered Node stays null. A null element has no "postprocessing" attribute, so
    // the card then counts as done at the check below.
    if (TransactionRecord.AmountTendered != 0) {
        Node = Card->TransactionData;
        Debug(QStringLiteral("GOT TRANSACTION NODE! Using TransactionRecord AmountTendered.."), 1);
    }
    Debug(Node.isNull() ? QStringLiteral("NODE IS NIL!") : QStringLiteral("NODE IS *NOT* NIL!"), 1);
    Debug(QStringLiteral("There ain't NO nation like a DONATION!"), 1);
    if (!getAttributeBool(Node, QStringLiteral("postprocessing"), false))
        return true; // this tender needs nothing from us

    Debug(QStringLiteral("POST Processing is enabled... lets do this!"), 1);
    TSettlementData Data;
    // True does not mean that the data was parsed: it means the data was purged and the prompt has
    // been answered. False covers both a parsed document and a failed one, which transactionXML
    // tells apart further down.
    if (ParseTransactionData(Node, Data)) {
        bStop = true;
        return Data.bPurgeAnswer;
    }
    if (dTransactionTotal == 0) {
        Debug(QStringLiteral("Order Total is zero! Nothing to process! Aborting..."), 1);
        return true;
    }
    // The document is null for one of two reasons. Decrypting or parsing threw, and sFailure holds
    // the exception's text, or the decrypted text was no XML document and sFailure is empty. The
    // prompt names the one that applies.
    if (transactionXML.isNull()) {
        Debug(QStringLiteral("transactionXML is NIL! Nothing to do!"), 1);
        // A card that cannot be read was not captured: the cashier has to hear about it.
        const QString sReason = Data.sFailure.isEmpty()
                                    ? QStringLiteral("the settlement data of card #%1 cannot be read (it is not a "
                                                     "transaction document; check the SegmentIV setting)")
                                          .arg(iCard + 1)
                                    : QStringLiteral("the settlement data of card #%1 cannot be decrypted: %2")
                                          .arg(iCard + 1)
                                          .arg(Data.sFailure);
        return throwErrorPrompt(QStringLiteral("ERROR While Processing Payment: ") + sReason);
    }

    // The key describes this one payment, and the same fields serve the lookup before sending and
    // the entry after it. A total of -26.5 gives the operation "refund" with the amount -26.5.
    // Changing how a field is built means that entries written earlier no longer describe the same
    // payment in the same way.
    TSettlementRecord Key;
    Key.sReferenceNumber = TransactionRecord.ReferenceNumber;
    Key.sOperation = dTransactionTotal < 0 ? QStringLiteral("refund") : QStringLiteral("capture");
    Key.dAmount = dTransactionTotal;
    // The digits stored with the order come first; only without them are they cut from the card
    // number, which newCreditCard has already decrypted. A number shorter than four characters is
    // used whole.
    Key.sLast4 = Card->Card.Last4Digits.isEmpty() ? Card->Card.CardNumber.right(4) : Card->Card.Last4Digits;
    // The settlement text may hold card data, so only its SHA-256 goes into the key.
    Key.sSettlementHash = Sha256Hex(Data.sPlainText);
    Key.sItemsHash = StagedItemsHash();
    if (const std::optional<QDateTime> Accepted = JournalLookup(Key)) {
        Debug(QStringLiteral("Payment for card #%1 was already accepted by the web store on %2; not sent again")
                  .arg(iCard + 1)
                  .arg(JournalTimeText(*Accepted)),
              1);
        return true;
    }
    // bResult cannot tell whether the payment was accepted, since it is also true when the cashier
    // continues after a failure. This flag decides about the journal entry, and the reset keeps an
    // earlier card's acceptance from counting for this one.
    fLastRequestAccepted = false;
    fPromptCardLine = CardPromptLine(iCard + 1, iCards, Key.sLast4, dTransactionTotal);
    const bool bResult = SendPaymentRequest(Node, dTransactionTotal, dShipping);
    // The line belongs to prompts raised while this card is being sent. Left in place, it would
    // still name this card in a prompt about something else.
    fPromptCardLine.clear();
    if (fLastRequestAccepted) {
        Key.sReplyCode = arrResponseData->Values(QStringLiteral("result_code"));
        JournalAppend(Key);
    }
    return bResult;
}

// Returns true only for purged data, with the cashier's answer in bPurgeAnswer. Otherwise
// transactionXML holds the document, or is null when the text could not be decrypted or parsed.
// Exceptions do not leave this method: their text goes to sFailure, and SettleCard prompts with
// it.
bool TSettleEngine::ParseTransactionData(const QDomElement &Node, TSettlementData &Data)
{
    transactionXML = QDomDocument();
    try {
        Debug(QStringLiteral("Checking transaction XML ... "), 1);
        QString sText = getElementText(Node, QString());
        // Settlement data in the clear may hold card data, which never goes to the log.
        DebugDeferred(
            [&sText] {
                const bool bLoggable = sText.startsWith(QLatin1String("ENCRYPTED:"));
                return QStringLiteral("Got it:") + (bLoggable ? sText : MaskSettlementDataForLog(sText));
            },
            1);
        const QString &sReference = TransactionRecord.ReferenceNumber;
        Debug(QStringLiteral("Running doDecryptSegment for '") + sReference + u'\'', 1);
        doDecryptSegment(sReference, sText);
        Debug(QStringLiteral("doDecryptSegment completed for '") + sReference + u'\'', 1);
        Debug(QStringLiteral("Running le parseWideStringXML.."), 1);

        // The comparison with "purged" is exact, so it needs the trimmed text. The same trimmed
        // text is parsed and hashed for the journal key, which keeps characters around the
        // document from changing the key.
        const QString sTrimmed = TrimControl(sText);
        if (sTrimmed == QLatin1String("purged")) {
            Data.bPurgeAnswer = throwErrorPrompt(kPurgedMessage);
            Debug(QStringLiteral("TransactionData has been purged!"), 1);
            return true;
        }
        Data.sPlainText = sTrimmed;
        if (const std::optional<QDomDocument> Document = parseWideStringXML(sTrimmed, QStringLiteral("comment"), WebXML.get())) {
            transactionXML = *Document;
            Debug(QStringLiteral("Normalizing.."), 1);
            transactionXML.normalize();
        } else {
            Debug(QStringLiteral("transactionXML is NIL! WTH! This should NOT be happening man!"), 1);
        }
    } catch (const Exception &e) {
        Debug(QStringLiteral("EXCEPTION WHILE PARSING TRANSACTIONDATA XML! ") + e.Message(), 1);
        Data.sFailure = e.Message();
        // The exception may come after the document was assigned, for example from normalize().
        // SettleCard judges by transactionXML alone, so a half-prepared document must not stay
        // there.
        transactionXML = QDomDocument();
    }
    return false;
}

QString TSettleEngine::StagedItemsHash() const
{
    // Lookup code, quantity and price of every line: a later return of other items of the same
    // order at the same amount is a different request.
    QString sText;
    // The tab between fields and the line break after each item keep neighbouring values apart.
    // Without them quantity 1 at price 12 and quantity 11 at price 2 would both read "112". The
    // sequence of the items counts too: the same items staged in another order give another hash.
    for (int i = 0; i < TransactionItems->Count(); ++i) {
        const TKestoPOSItem *pItem = TransactionItems->Get(i);
        sText += pItem->ItemLookupCodeText() + u'\t' + QString::number(pItem->QuantityPurchased, 'g', 15) + u'\t'
                 + QString::number(pItem->Price, 'g', 15) + u'\n';
    }
    return Sha256Hex(sText);
}

QString TSettleEngine::JournalTimeText(const QDateTime &Time)
{
    return Time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An empty result means either that no accepted entry exists or that the journal could not be
// read. The second case is reported through ReportJournalError, and SettleCard goes on to send the
// payment in both.
std::optional<QDateTime> TSettleEngine::JournalLookup(const TSettlementRecord &Key)
{
    try {
        return TSettlementJournal().FindAccepted(Key);
    } catch (const Exception &e) {
        ReportJournalError(e.Message());
        return std::nullopt;
    }
}

// Runs after the web store has accepted the payment. An exception let through here would turn a
// finished payment into a failed step, so it is only reported.
void TSettleEngine::JournalAppend(const TSettlementRecord &Record)
{
    try {
        TSettlementJournal().Append(Record);
    } catch (const Exception &e) {
        ReportJournalError(e.Message());
    }
}

void TSettleEngine::ReportJournalError(const QString &sMessage)
{
    // Never a reason to stop a settle by itself, but nobody may miss it.
    Debug(QStringLiteral("ERROR: ") + sMessage, 1);
    if (SetLastErrorFunc)
        SetLastErrorFunc(ShortString(sMessage));
}

void TSettleEngine::RequireHttpsPaymentAddress(const QString &sAddress)
{
    // Card data goes only to a verified TLS peer; a plain address would post it in the clear.
    const QUrl Url(sAddress, QUrl::StrictMode);
    // An address without a scheme, with "http" or without a host throws here. SendPaymentRequest
    // turns that into an error prompt before the request is run.
    if (!Url.isValid() || Url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || Url.host().isEmpty())
        throw Exception(QStringLiteral("the payment address must use https: ") + sAddress);
}

// Expects transactionXML to be set and arrRequestData to be empty, as SettleCard leaves them. It
// first copies the fields stored with the order, then adds the total, the reference number and the
// order XML of the current transaction. An exception on the way becomes a prompt, and the
// cashier's answer to it is the result.
bool TSettleEngine::SendPaymentRequest(const QDomElement &Node, double dTransactionTotal, double dShipping)
{
    Debug(QStringLiteral("transaction XML is *NOT* nil... "), 1);
    loadGatewayLogo(int(getAttributeInt(Node, QStringLiteral("pluginid"), 0)));
    nAPIVersion = int(getAttributeInt(Node, QStringLiteral("apiversion"), 1));
    Debug(QStringLiteral("API VERSION IS: %1").arg(nAPIVersion), 1);
    try {
        Debug(QStringLiteral("findingFirstChildElement"), 1);
        const QDomElement Root = transactionXML.documentElement();
        if (!Root.isNull())
            Debug(QStringLiteral("2nd:findingFirstChildElement"), 1);
        Debug(QStringLiteral("Looping.."), 1);
        // Each child element becomes a request field named after its tag, so the stored document
        // decides which fields are sent, the address in "apiurl" among them. Tag names are
        // compared in exact case.
        for (QDomElement Child = Root.firstChildElement(); !Child.isNull(); Child = Child.nextSiblingElement()) {
            const QString sTag = Child.tagName();
            // The amount is the POS transaction's, never the one stored with the order.
            if (sTag != QLatin1String("ordertotal")) {
                Debug(QStringLiteral("Adding ") + sTag + QStringLiteral(" to request..."), 1);
                arrRequestData->AddPair(sTag, getElementText(Child, QString()));
            }
            Debug(QStringLiteral("Got NODE: ") + sTag, 1);
        }
        const QString sXML = buildOrderXML(WebOrderXML.firstChildElement(QStringLiteral("Order")), dShipping);
        const QString sTotal = FloatToStr(dTransactionTotal);
        Debug(QStringLiteral("Adding order total: ") + sTotal, 1);
        arrRequestData->AddPair(QStringLiteral("ordertotal"), sTotal);
        arrRequestData->AddPair(QStringLiteral("referencenumber"),
                                StringFromAnsi(GetOrderDetail(QByteArrayLiteral("referencenumber"))));
        arrRequestData->AddPair(QStringLiteral("orderxml"), OrderXmlToBase64(sXML));
        // The address came in with the fields copied above, so it can only be checked after that
        // loop, and it has to be checked before RunRequest sends the card data.
        RequireHttpsPaymentAddress(arrRequestData->Values(QStringLiteral("apiurl")));
        Debug(QStringLiteral("Setting up request"), 1);
        return RunRequest(true);
    } catch (const Exception &e) {
        return throwErrorPrompt(QStringLiteral("ERROR While Processing Payment: ") + e.Message());
    }
}

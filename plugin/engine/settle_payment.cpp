// Payment part of a settle step: capturing or refunding every card tender of the order with the
// settlement data the web store left in it.
#include "settle_payment.h"
#include "settle_amount.h"

#include "common/textutil.h"
#include "common/unit_logmask.h"
#include "platform/core/ansi.h"
#include "platform/core/errors.h"
#include "plugin/webclient/unit_segmentdecrypt.h"

#include <QUrl>

namespace {

const QString kPurgedMessage = QStringLiteral(
    "ERROR: Unable to capture payment for this transaction because the details have been purged and are no longer "
    "available. If you continue you should verify that funds have been manually captured for this transaction!");

} // namespace

TStepOutcome TPaymentSettler::performOfflineSettlement()
{
    Debug(QStringLiteral("performOfflineSettlement(): BEGIN"), 1);
    fContext.ApplyRequestTimeLimit();
    TStepOutcome Outcome = TStepOutcome::Failed;
    if (!fContext.Order().HasOrder()) {
        // Nothing can be settled; the host at least learns why.
        fContext.ReportError(UnreadableOrderMessage(QStringLiteral("so no payment was settled.")));
    } else {
        Debug(QStringLiteral("Running GetCreditCards.."), 1);
        const TTrevaliseCardList &Cards = fContext.Order().Cards();
        Debug(QStringLiteral("NOTICE: Dual Tender is NOT active"), 1);
        if (Cards.Count() == 0)
            fContext.ReportError(QStringLiteral("The web order holds no card tender, so no payment was settled."));
        // An amount no row could record exactly is settled nowhere: nothing is claimed or sent.
        const bool bAmountOk = Cards.Count() == 0 || fContext.CheckedTenderedCents().has_value();
        // The step succeeds only when every card did (or needed nothing, or the cashier continued
        // after its prompt); a Cancel ends it at once, and later cards are not sent.
        if (Cards.Count() > 0 && bAmountOk)
            Outcome = TStepOutcome::Accepted;
        for (int i = 0; bAmountOk && i < Cards.Count(); ++i) {
            const TCardOutcome Card = SettleCard(i, Cards.Count(), *Cards.Get(i));
            if (Card.bEndsSettlement) {
                Outcome = Card.Outcome;
                break;
            }
            if (!StepSucceeded(Card.Outcome)) {
                Debug(QStringLiteral("Card #%1 was not settled and the cashier cancelled: no further card is sent").arg(i + 1), 1);
                Outcome = Card.Outcome;
                break;
            }
            if (Card.Outcome == TStepOutcome::ContinuedAfterFailure)
                Outcome = Card.Outcome;
        }
    }
    Debug(QStringLiteral("performOfflineSettlement(): END"), 1);
    return Outcome;
}

// Which card a payment prompt is about, for an order paid with several: "card 2 of 2, ending 4444, 26.50".
QString CardPromptLine(int iCard, int iCards, const QString &sLast4, double dAmount)
{
    // Without last digits the middle part is left out: 1, 2, an empty string and -12.5 give "card
    // 1 of 2, -12.50". QString::number writes a point whatever the locale.
    QString sLine = QStringLiteral("card %1 of %2").arg(iCard).arg(iCards);
    if (!sLast4.isEmpty())
        sLine += QStringLiteral(", ending ") + sLast4;
    return sLine + QStringLiteral(", ") + QString::number(dAmount, 'f', 2);
}

// Takes one card from its tender node to an outcome: the node's data is parsed into
// transactionXML, a ledger key is built from the plain text, and SendPaymentRequest claims and
// sends. iCard counts from 0 here; log lines and prompts show iCard + 1.
TPaymentSettler::TCardOutcome TPaymentSettler::SettleCard(int iCard, int iCards, const TTrevaliseCreditCard &Card)
{
    // The request list belongs to the context and is used for one card after another, so the
    // previous card's fields would otherwise go out with this one.
    fContext.RequestData().Clear();
    Debug(QString(59, u'-'), 1);
    Debug(QStringLiteral("Processing CreditCard #%1").arg(iCard + 1), 1);
    iOrderTenderElementIndex = Card.TenderIndex;
    const double dTransactionTotal = fContext.Order().AmountTendered();
    Debug(QStringLiteral("Tender index result is %1").arg(iOrderTenderElementIndex), 1);

    QDomElement Node;
    // With a total of zero Node stays null. A null element has no attributes, so postprocessing
    // takes its default of false below and the card counts as Accepted with nothing sent.
    if (dTransactionTotal != 0) {
        Node = Card.TransactionData;
        Debug(QStringLiteral("GOT TRANSACTION NODE! Using TransactionRecord AmountTendered.."), 1);
    }
    Debug(Node.isNull() ? QStringLiteral("NODE IS NIL!") : QStringLiteral("NODE IS *NOT* NIL!"), 1);
    Debug(QStringLiteral("There ain't NO nation like a DONATION!"), 1);
    if (!getAttributeBool(Node, QStringLiteral("postprocessing"), false))
        return {TStepOutcome::Accepted}; // this tender needs nothing from us

    Debug(QStringLiteral("POST Processing is enabled... lets do this!"), 1);
    TSettlementData Data;
    // Must run before the key is built: it fills Data.sPlainText, which the key hashes, and
    // transactionXML, which SendPaymentRequest reads.
    if (ParseTransactionData(Node, Data))
        return {Data.PurgeAnswer, true};
    if (transactionXML.isNull()) {
        Debug(QStringLiteral("transactionXML is NIL! Nothing to do!"), 1);
        // A card that cannot be read was not captured: the cashier has to hear about it.
        return {fContext.throwErrorPrompt(QStringLiteral("ERROR While Processing Payment: ") + UnreadableCardReason(iCard, Data))};
    }

    const TLedgerKey Key = PaymentLedgerKey(Card, Data);
    // Set only while this card is being sent. SendPaymentRequest turns an Exception from its steps
    // into an outcome, so the reset after it is still reached and the line does not stay on for
    // later prompts.
    fContext.SetPromptCardLine(CardPromptLine(iCard + 1, iCards, Key.sLast4, dTransactionTotal));
    const TStepOutcome Outcome = SendPaymentRequest(iCard, Node, Key);
    fContext.SetPromptCardLine(QString());
    return {Outcome};
}

TSettleContext::TClaimed TPaymentSettler::ClaimPayment(int iCard, const TLedgerKey &Key)
{
    TSettleContext::TClaimTexts Texts;
    Texts.SettledLog = [iCard](const TLedgerRow &Row) {
        return QStringLiteral("Payment for card #%1 was already accepted by the web store on %2; not sent again")
            .arg(iCard + 1)
            .arg(LedgerLocalTimeText(Row.Time));
    };
    Texts.OpenPrompt = [iCard](const TLedgerRow &Row) { return PaymentOpenAttemptPrompt(iCard + 1, Row); };
    Texts.OtherAmountPrompt = [iCard](const TLedgerClaim &Claim) { return PaymentOtherAmountPrompt(iCard + 1, Claim); };
    Texts.RepeatedRefundPrompt = [iCard](const TLedgerClaim &Claim) { return PaymentRepeatedRefundPrompt(iCard + 1, Claim); };
    Texts.UnwritablePrompt = PaymentLedgerUnwritablePrompt;
    Texts.sNothingRecordedLog = QStringLiteral("Card #%1 was not sent and the cashier continued: nothing could be "
                                               "recorded in the settlement ledger")
                                    .arg(iCard + 1);
    return fContext.Claim(Key, Texts);
}

QString TPaymentSettler::UnreadableCardReason(int iCard, const TSettlementData &Data)
{
    // An empty sFailure means that reading raised nothing and the text merely failed to parse, so
    // the message points at the setting instead of quoting an error.
    if (Data.sFailure.isEmpty())
        return QStringLiteral("the settlement data of card #%1 cannot be read (it is not a transaction document; check "
                              "the SegmentIV setting)")
            .arg(iCard + 1);
    return QStringLiteral("the settlement data of card #%1 cannot be decrypted: %2").arg(iCard + 1).arg(Data.sFailure);
}

TLedgerKey TPaymentSettler::PaymentLedgerKey(const TTrevaliseCreditCard &Card, const TSettlementData &Data) const
{
    const double dTransactionTotal = AmountOfCents(fContext.CheckedTenderedCents().value_or(0));
    TLedgerKey Key;
    Key.sReference = fContext.Order().ReferenceNumber();
    Key.sOperation = dTransactionTotal < 0 ? QStringLiteral("refund") : QStringLiteral("capture");
    Key.dAmount = dTransactionTotal;
    Key.sLast4 = (Card.Card.Last4Digits.isEmpty() ? Card.Card.CardNumber : Card.Card.Last4Digits).right(4);
    Key.sSettlementHash = LedgerSha256Hex(Data.sPlainText);
    Key.sItemsHash = fContext.StagedItemsHash();
    return Key;
}

// True only for purged data, with the cashier's answer in Data.PurgeAnswer. False covers both
// success and failure, so the caller has to test transactionXML for null.
bool TPaymentSettler::ParseTransactionData(const QDomElement &Node, TSettlementData &Data)
{
    // Dropped first, so that a card whose data cannot be read does not leave the previous card's
    // document in place to be sent.
    transactionXML = QDomDocument();
    try {
        Debug(QStringLiteral("Checking transaction XML ... "), 1);
        QString sText = getElementText(Node, QString());
        // Settlement data in the clear may hold card data, which never goes to the log.
        fContext.DebugDeferred(
            [&sText] {
                // Text that still has its ENCRYPTED: prefix is logged as it is, anything else is
                // masked. The lambda refers to sText, so it has to run before doDecryptSegment
                // changes that string.
                const bool bLoggable = sText.startsWith(QLatin1String("ENCRYPTED:"));
                return QStringLiteral("Got it:") + (bLoggable ? sText : MaskSettlementDataForLog(sText));
            },
            1);
        const QString &sReference = fContext.Order().ReferenceNumber();
        Debug(QStringLiteral("Running doDecryptSegment for '") + sReference + u'\'', 1);
        doDecryptSegment(sReference, sText);
        Debug(QStringLiteral("doDecryptSegment completed for '") + sReference + u'\'', 1);
        Debug(QStringLiteral("Running le parseWideStringXML.."), 1);

        const QString sTrimmed = TrimControl(sText);
        // Checked ahead of the parser because the bare word is no XML and would be reported as
        // unreadable data. The match is exact and case-sensitive.
        if (sTrimmed == QLatin1String("purged")) {
            Data.PurgeAnswer = fContext.throwErrorPrompt(kPurgedMessage);
            Debug(QStringLiteral("TransactionData has been purged!"), 1);
            return true;
        }
        Data.sPlainText = sTrimmed;
        if (const std::optional<QDomDocument> Document = parseWideStringXML(sTrimmed, QStringLiteral("comment"), &fContext.XmlParser())) {
            transactionXML = *Document;
            Debug(QStringLiteral("Normalizing.."), 1);
            transactionXML.normalize();
        } else {
            Debug(QStringLiteral("transactionXML is NIL! WTH! This should NOT be happening man!"), 1);
        }
    } catch (const Exception &e) {
        Debug(QStringLiteral("EXCEPTION WHILE PARSING TRANSACTIONDATA XML! ") + e.Message(), 1);
        Data.sFailure = e.Message();
        // The Exception may come after the document was assigned, so it is reset here to keep null
        // as the sign of failure.
        transactionXML = QDomDocument();
    }
    return false;
}

void TPaymentSettler::RequireHttpsPaymentAddress(const QString &sAddress)
{
    // Card data goes only to a verified TLS peer; a plain address would post it in the clear.
    const QUrl Url(sAddress, QUrl::StrictMode);
    if (!Url.isValid() || Url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || Url.host().isEmpty())
        throw Exception(QStringLiteral("the payment address must use https: ") + sAddress);
}

TStepOutcome TPaymentSettler::SendPaymentRequest(int iCard, const QDomElement &Node, const TLedgerKey &Key)
{
    THashedStringList &Request = fContext.RequestData();
    Debug(QStringLiteral("transaction XML is *NOT* nil... "), 1);
    fContext.loadGatewayLogo(int(getAttributeInt(Node, QStringLiteral("pluginid"), 0)));
    nAPIVersion = int(getAttributeInt(Node, QStringLiteral("apiversion"), 1));
    Debug(QStringLiteral("API VERSION IS: %1").arg(nAPIVersion), 1);
    try {
        Debug(QStringLiteral("findingFirstChildElement"), 1);
        const QDomElement Root = transactionXML.documentElement();
        if (!Root.isNull())
            Debug(QStringLiteral("2nd:findingFirstChildElement"), 1);
        Debug(QStringLiteral("Looping.."), 1);
        for (QDomElement Child = Root.firstChildElement(); !Child.isNull(); Child = Child.nextSiblingElement()) {
            const QString sTag = Child.tagName();
            // The amount is the POS transaction's, never the one stored with the order.
            if (sTag != QLatin1String("ordertotal")) {
                Debug(QStringLiteral("Adding ") + sTag + QStringLiteral(" to request..."), 1);
                Request.AddPair(sTag, getElementText(Child, QString()));
            }
            Debug(QStringLiteral("Got NODE: ") + sTag, 1);
        }
        const QString sOrderXml = fContext.OrderXmlField(fContext.OrderRequestDocument(fContext.Order().ShippingCharge()));
        // Exactly the cents the ledger's row records.
        const QString sTotal = FloatToStr(AmountOfCents(fContext.CheckedTenderedCents().value_or(0)));
        Debug(QStringLiteral("Adding order total: ") + sTotal, 1);
        Request.AddPair(QStringLiteral("ordertotal"), sTotal);
        Request.AddPair(QStringLiteral("referencenumber"),
                        StringFromAnsi(fContext.GetOrderDetail(QByteArrayLiteral("referencenumber"))));
        Request.AddPair(QStringLiteral("orderxml"), sOrderXml);
        RequireHttpsPaymentAddress(Request.Values(QStringLiteral("apiurl")));
        const TSettleContext::TClaimed Claimed = ClaimPayment(iCard, Key);
        if (!Claimed.Row)
            return Claimed.Outcome;
        Debug(QStringLiteral("Setting up request"), 1);
        return fContext.RunRequest(true, Claimed.Row);
    } catch (const Exception &e) {
        return fContext.throwErrorPrompt(QStringLiteral("ERROR While Processing Payment: ") + e.Message());
    }
}

/*
 * Hides card data in text bound for a log by matching patterns on the raw characters. An order
 * goes through three passes, each working on the output of the one before: the attributes of its
 * CreditCard start tags, the text of those elements, then a recursive search for elements with
 * card-like names. Settlement data on its own takes just the last pass. Card numbers keep their
 * last four digits, while dates and codes are replaced whole.
 */
#include "unit_logmask.h"

#include <QRegularExpression>

namespace {

const QString kEncryptedMarker = QStringLiteral("ENCRYPTED:");
const QString kMask = QStringLiteral("****");

// Trims first, so blanks or line breaks before the marker do not hide it.
bool IsEncryptedText(const QString &sText)
{
    return sText.trimmed().startsWith(kEncryptedMarker);
}

// Expiry dates and security codes are short: even their length says too much.
QString MaskWhole(const QString &sValue)
{
    if (sValue.isEmpty())
        return sValue;
    return IsEncryptedText(sValue) ? kEncryptedMarker + kMask : kMask;
}

// Element names under which payment gateways carry card data.
const QRegularExpression &CardNumberNames()
{
    static const QRegularExpression re(QStringLiteral("^(card_?num(ber)?|cc_?num(ber)?|credit_?card(_?number)?|account_?number|acct|pan)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &SecretCardFieldNames()
{
    static const QRegularExpression re(
        QStringLiteral("^(cvv2?|cvc2?|cv2|cid|csc|security_?code|card_?code|additional|exp|expiry|expiry_?date|expiration|"
                       "expiration_?date|exp_?date|exp_?month|exp_?year|card_?expiry|cc_?exp(iry)?)$"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// An element written plainly (<name>value</name>) or entity-escaped inside another text
// (&lt;name&gt;value&lt;/name&gt;).
const QRegularExpression &AnyElement()
{
    // The lookbehind keeps a self-closing tag from opening an element, and the back reference
    // demands the same name in the closing tag. Groups 1, 4, 6 and 7 hold the brackets as found,
    // plain or escaped, so that the element can be put together again.
    static const QRegularExpression re(
        QStringLiteral("(<|&lt;)([A-Za-z_][\\w.\\-]*)((?:\\s[^<>&]*?)?)(?<!/)(>|&gt;)(.*?)(<|&lt;)/\\2\\s*(>|&gt;)"),
        QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// Masks every card-like element of sText; elements that are not card-like are searched inside.
QString MaskCardElements(const QString &sText, bool *pbChanged)
{
    QString sOut;
    qsizetype iPos = 0;
    QRegularExpressionMatchIterator it = AnyElement().globalMatch(sText);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (m.capturedStart() < iPos)
            continue;
        sOut += sText.mid(iPos, m.capturedStart() - iPos);
        const QString sName = m.captured(2);
        const QString sValue = m.captured(5);
        QString sNewValue;
        // With cvv 123 inside an element pay, the outer name is in neither list, so the nested
        // call gets the inner text and turns 123 into ****.
        if (CardNumberNames().match(sName).hasMatch())
            sNewValue = MaskCardNumber(sValue);
        else if (SecretCardFieldNames().match(sName).hasMatch())
            sNewValue = MaskWhole(sValue);
        else
            sNewValue = MaskCardElements(sValue, pbChanged);
        // A value that is already masked comes out equal and does not count as a change.
        if (sNewValue != sValue && pbChanged)
            *pbChanged = true;
        sOut += m.captured(1) + sName + m.captured(3) + m.captured(4) + sNewValue + m.captured(6) + u'/' + sName
            + m.captured(7);
        iPos = m.capturedEnd();
    }
    sOut += sText.mid(iPos);
    return sOut;
}

QString MaskCardAttributes(const QString &sStartTag)
{
    static const QRegularExpression re(QStringLiteral("(\\s(?:expiration|additional)\\s*=\\s*)(\"[^\"]*\"|'[^']*')"));
    QString sOut;
    qsizetype iPos = 0;
    QRegularExpressionMatchIterator it = re.globalMatch(sStartTag);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString sQuoted = m.captured(2);
        // The pattern captures both quotes, so there is a first character to take, and the same
        // quote goes back around the mask.
        const QChar cQuote = sQuoted.front();
        sOut += sStartTag.mid(iPos, m.capturedStart() - iPos) + m.captured(1) + cQuote
            + MaskWhole(sQuoted.mid(1, sQuoted.size() - 2)) + cQuote;
        iPos = m.capturedEnd();
    }
    return sOut + sStartTag.mid(iPos);
}

} // namespace

QString MaskCardNumber(const QString &sCardNumber)
{
    if (IsEncryptedText(sCardNumber))
        return kEncryptedMarker + kMask;
    qsizetype iDigitsLeft = 0;
    for (const QChar c : sCardNumber)
        if (c.isDigit())
            ++iDigitsLeft;
    QString sOut = sCardNumber;
    for (QChar &c : sOut) {
        if (!c.isDigit())
            continue;
        // The counter includes this digit and those after it: of 16 digits, the counts 16 to 5 are
        // masked and 4 to 1 stay. Spaces and dashes are kept.
        if (iDigitsLeft-- > 4)
            c = u'*';
    }
    return sOut;
}

QString MaskSettlementDataForLog(const QString &sXML)
{
    return MaskCardElements(sXML, nullptr);
}

bool ContainsCardDataForLog(const QString &sXML)
{
    bool bChanged = false;
    MaskCardElements(sXML, &bChanged);
    return bChanged;
}

QString MaskCardDataForLog(const QString &sOrderXML)
{
    // Start tags first (self-closing ones included), then the card texts between the tags.
    static const QRegularExpression reStartTag(QStringLiteral("<CreditCard(\\s[^>]*)?/?>"));
    // A card text runs to its closing tag or, in a document that is cut off, to the end of the
    // text, so an unclosed number is masked too.
    static const QRegularExpression reCardText(QStringLiteral("(<CreditCard(?:\\s[^>]*?)?(?<!/)>)(.*?)(</CreditCard|\\z)"),
                                               QRegularExpression::DotMatchesEverythingOption);
    QString sOut;
    qsizetype iPos = 0;
    QRegularExpressionMatchIterator it = reStartTag.globalMatch(sOrderXML);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        sOut += sOrderXML.mid(iPos, m.capturedStart() - iPos) + MaskCardAttributes(m.captured(0));
        iPos = m.capturedEnd();
    }
    sOut += sOrderXML.mid(iPos);

    QString sMasked;
    // Masking can change lengths (12/27 becomes ****), so this pass starts over with positions in
    // sOut.
    iPos = 0;
    it = reCardText.globalMatch(sOut);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        sMasked += sOut.mid(iPos, m.capturedStart() - iPos) + m.captured(1) + MaskCardNumber(m.captured(2)) + m.captured(3);
        iPos = m.capturedEnd();
    }
    sMasked += sOut.mid(iPos);
    // CreditCard is itself among the card number names, so its text is masked a second time here;
    // the four digits left do not change.
    return MaskSettlementDataForLog(sMasked);
}

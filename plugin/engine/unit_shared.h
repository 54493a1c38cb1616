#pragma once

#include <QDomElement>
#include <QString>

#include <memory>
#include <vector>

// One card as the order carries it. The texts are plain once decryptCreditCard has run.
struct TKestoCreditCard {
    QString CardNumber;
    QString ExpiryDate;
    QString AdditionalSecurityInformation;
    QString Last4Digits;
};

// One card tender of a web order. The elements belong to the order document.
class TTrevaliseCreditCard {
public:
    QDomElement CardElement;
    QDomElement TransactionData; // null when no "TransactionData" element is related to the card
    int TenderID = 0;
    int TenderIndex = -1; // the card is tied to no POS tender
    TKestoCreditCard Card;
};

// The card tenders of an order in document order; owns its cards.
class TTrevaliseCardList {
public:
    void Add(std::unique_ptr<TTrevaliseCreditCard> pCard) { fCards.push_back(std::move(pCard)); }
    TTrevaliseCreditCard *Get(int i) const { return fCards.at(size_t(i)).get(); }
    int Count() const { return int(fCards.size()); }

private:
    std::vector<std::unique_ptr<TTrevaliseCreditCard>> fCards;
};

#pragma once

#include <QDomElement>
#include <QList>
#include <QString>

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
    TTrevaliseCardList() = default;
    ~TTrevaliseCardList();
    TTrevaliseCardList(const TTrevaliseCardList &) = delete;
    TTrevaliseCardList &operator=(const TTrevaliseCardList &) = delete;

    void Add(TTrevaliseCreditCard *pCard) { fCards.append(pCard); }
    TTrevaliseCreditCard *Get(int i) const { return fCards.at(i); }
    int Count() const { return int(fCards.size()); }

private:
    QList<TTrevaliseCreditCard *> fCards;
};

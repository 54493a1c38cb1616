/*
 * Defines the destructor of the card list a web order holds.
 */
#include "unit_shared.h"

TTrevaliseCardList::~TTrevaliseCardList()
{
    qDeleteAll(fCards);
}

/*
 * Refuses a null request list with its own message before BeginRequest can clear the response
 * list, then builds the signed body and posts it.
 */
#include "QelTaxSettlement.h"

#include "platform/core/errors.h"

bool TQelTaxSettlement::SendRequest(const QString &sURL, THashedStringList *arrRequestData, THashedStringList *arrResponseData)
{
    LogApiMessage(QStringLiteral("SendRequest beginning"));
    if (!arrRequestData)
        throw Exception(QStringLiteral("arrRequestData is empty!"));
    BeginRequest(arrRequestData, arrResponseData);
    return PerformRequest(QStringLiteral("Tax Settlement"), sURL, arrResponseData);
}

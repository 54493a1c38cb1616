/*
 * Builds the signed body with BeginRequest, whose exceptions reach the caller, then posts through
 * PerformRequest.
 */
#include "QelOfflineSettlement.h"

bool TQelOfflineSettlement::SendRequest(const QString &sURL, THashedStringList *arrRequestData, THashedStringList *arrResponseData)
{
    BeginRequest(arrRequestData, arrResponseData);
    return PerformRequest(QStringLiteral("Payment Settlement"), sURL, arrResponseData);
}

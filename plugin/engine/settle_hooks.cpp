/*
 * Both methods raise an Exception whose text names what was asked for, so nothing after a call to
 * them runs.
 */
#include "settle_hooks.h"

#include "platform/core/errors.h"

void TPOSObject::OpenRecordset(const QString &sSQL, bool /*bReadOnly*/)
{
    throw Exception(QStringLiteral("The POS automation object is not available: cannot run \"%1\"").arg(sSQL));
}

void TPOSObject::TransactionEntries()
{
    throw Exception(QStringLiteral("The POS automation object is not available: cannot read the transaction entries"));
}

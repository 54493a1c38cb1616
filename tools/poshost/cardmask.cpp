/*
 * Converts between UTF-8 and QString around the shared masker.
 */
#include "cardmask.h"

#include "common/unit_logmask.h"

std::string MaskCardDataForOutput(const std::string &sXml)
{
    return MaskCardDataForLog(QString::fromStdString(sXml)).toStdString();
}

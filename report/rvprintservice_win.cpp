#include "report/rvprintservice.h"

// The Windows spooler answers the start and the end of a document to the print engine itself, which
// Qt turns into the printer's own state: nothing is kept to be asked afterwards.
QString RefusedPrintJob()
{
    return {};
}

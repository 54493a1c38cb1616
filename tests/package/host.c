/* A point-of-sale host in plain C, built against the installed header and pkg-config file: it stages a
 * transaction and reads it back through the library's exports. */
#include <TrevaliseCommerce.h>

#include <stdio.h>
#include <stdlib.h>

int main(void)
{
    ConfigureTransactionExV1(4711, NULL, 2.5, NULL, 3u, -12.75);

    PKestoTransactionRecord record = {0};
    if (GetTransactionRecord(&record) != &record) {
        fprintf(stderr, "GetTransactionRecord did not answer with the caller's record\n");
        return 1;
    }
    if (record.ExchangeID != 4711 || record.ShippingCharge != 2.5 || record.TransactionType != 3u ||
        record.AmountTendered != -12.75) {
        fprintf(stderr, "staged transaction read back wrong: id %d, shipping %g, type %u, tendered %g\n",
                (int)record.ExchangeID, record.ShippingCharge, (unsigned)record.TransactionType,
                record.AmountTendered);
        return 1;
    }

    OleStr message = NULL;
    if (GetLastError(&message) != &message) {
        fprintf(stderr, "GetLastError did not answer with the caller's string\n");
        return 1;
    }
    if (message) /* an OLE string: its 4-byte length sits before the characters */
        free((unsigned char *)message - 4);
    printf("host: transaction %d staged and read back through the installed library\n", (int)record.ExchangeID);
    return 0;
}

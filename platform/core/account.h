#pragma once

// Who and where this process runs: what records of a till's work name.

#include <QString>

// The machine's host name up to its first dot ("till3" of "till3.shop.example").
QString ShortHostName();
// The operating-system account the process runs as (not what its environment claims), or the
// USER/USERNAME variable where the system cannot say; empty when neither can.
QString OperatingSystemAccount();

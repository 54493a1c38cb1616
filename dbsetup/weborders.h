#pragma once

#include <QString>

class TADOConnection;
class TSqlDialect;

// The connections set up here are for printing web orders: a database without them (an RMS
// database of another program, say) is refused when it is chosen, not when the first order fails.
// Empty when the open connection's database holds web orders, else the reason to show.
QString WebOrdersProblem(TADOConnection &connection, const TSqlDialect &dialect);

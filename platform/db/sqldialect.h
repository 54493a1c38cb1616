#pragma once

#include "platform/db/adodb.h"

// The dialect objects TADOConnection hands out; one instance per backend.
const TSqlDialect &SqlServerDialect();
const TSqlDialect &SqliteDialect();

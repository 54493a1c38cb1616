#include "platform/db/sqldialect.h"

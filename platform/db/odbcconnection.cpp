#include "platform/db/odbcconnection.h"

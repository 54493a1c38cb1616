#include "platform/db/connectionstring.h"

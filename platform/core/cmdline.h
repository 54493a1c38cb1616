#pragma once

#include <QStringList>

// The command line of this process as the system started it (program name first). In the library
// that is the host's command line, never a copy the toolkit was given.
QStringList ProcessArguments();

#pragma once
#include "launcher/file_batch.h"

namespace vortaline::launcher {
// The paths named on the process command line (arguments from 1 on), as absolute paths resolved
// against the current folder at this moment.
file_batch collect_files();
}

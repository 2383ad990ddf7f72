// The program's migrations as a file set: "migrations/<file name>".
#pragma once

#include "migrator/file_set.h"

namespace migrations {

const migrator::FileSet& embedded();

}  // namespace migrations

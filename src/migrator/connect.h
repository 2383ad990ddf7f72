// Opens the database and brings its schema up to date.
#pragma once

#include <memory>

#include "base/context.h"
#include "base/error.h"
#include "base/log/default_logger.h"
#include "base/log/logger.h"
#include "library/db/database.h"
#include "migrator/file_set.h"
#include "migrator/migrator.h"

namespace migrator {

// Checks the address, logs "connecting database", creates the handle for
// the driver named by the dialect and, when `migrations` is given, applies
// every pending migration (logging "migrations applied" with "count").
// Without `migrations` nothing touches the file until the first statement.
// Errors: the address's parse error as it is; "migrator failed to connect:
// %w" for an unknown driver; the migration run's error, after which the
// handle is closed.
[[nodiscard]] base::Result<std::shared_ptr<db::Database>> Connect(
    const base::Context& ctx, const ConnectionSettings& settings, const FileSet* migrations,
    const base::log::Logger& logger = base::log::defaultLogger());

}  // namespace migrator

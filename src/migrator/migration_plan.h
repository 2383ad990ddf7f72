// Which migrations to apply, and in what order.
//
// Migrations sort by the number their file names begin with ("0004_a.sql"
// before "0010_b.sql"); a numbered name comes before one without a number,
// and equal numbers (or no numbers) sort by the whole name, so
// "0004_add_app_version.sql" comes before "0004_add_published_at_idx.sql".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "migrator/migration_file.h"

namespace migrator {

struct Migration {
  std::string id;  // the file name, with ".sql"
  ParsedMigration parsed;
};

bool migrationIdLess(std::string_view a, std::string_view b);

// The migrations to apply up, given the carried ones (sorted) and the ids
// recorded as applied: first those missing below the last recorded id (a
// catch-up for a file added below the newest), then every one after the
// last recorded id. A recorded id that is not carried fails the plan.
[[nodiscard]] base::Result<std::vector<const Migration*>> planUp(const std::vector<Migration>& migrations,
                                                                 std::vector<std::string> recorded);

}  // namespace migrator

// The schema-migration runner over one database handle.
//
// Applied migrations are recorded, one row per file name, in the
// bookkeeping table "gorp_migrations" of the same database (prefixed with
// the table prefix and "_" when one is set). Each migration runs in one
// write transaction together with its bookkeeping row, so it is applied
// whole or leaves no trace; migrations committed before a failing one stay.
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "library/db/database.h"
#include "migrator/file_set.h"

namespace migrator {

inline constexpr std::string_view kBookkeepingTable = "gorp_migrations";
inline constexpr std::string_view kMigrationFolder = "migrations";

struct ConnectionSettings {
  // The database address: a file path with "_pragma=" parameters.
  std::string DataSource;
  // Only written to the log.
  std::string DatabaseLabel;
  // The database driver ("sqlite"); also selects the runner's dialect.
  std::string Dialect;
  // Prefix of the bookkeeping table's name; empty for none.
  std::string TablePrefix;
};

struct Migrator {
  std::shared_ptr<db::Database> DB;
  // "sqlite3" for the driver "sqlite", else the driver's name.
  std::string Dialect;
  std::string DatabaseLabel;
  std::string TablePrefix;
  std::string BookkeepingTable;
  // Empty: the table lives in the main database.
  std::string SchemaName;
  // When set, applied migrations that are not carried are ignored.
  bool TolerateForeignIDs = false;
  // When set, the bookkeeping table is not created when missing.
  bool SkipTableCreation = false;
  // The files of the folder "migrations" of this set are the migrations.
  const FileSet* Source = nullptr;

  // Applies every pending migration; the number applied, or "failed to
  // migrate up: " and the cause.
  [[nodiscard]] base::Result<int> MigrateUp(const base::Context& ctx) const;
};

// Fills a Migrator for `database`; does no work.
Migrator NewMigrator(const ConnectionSettings& settings, std::shared_ptr<db::Database> database,
                     const FileSet* migrations);

}  // namespace migrator

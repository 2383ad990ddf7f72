#include "migrator/connect.h"

#include "migrator/data_source_url.h"

namespace migrator {

base::Result<std::shared_ptr<db::Database>> Connect(const base::Context& ctx,
                                                    const ConnectionSettings& settings,
                                                    const FileSet* migrations,
                                                    const base::log::Logger& logger) {
  auto logged = redactedDataSource(settings.DataSource);
  if (!logged) return base::fail(logged.error());
  logger.info("connecting database",
              {{"dialect", settings.Dialect}, {"db", settings.DatabaseLabel}, {"dsn", *logged}});

  auto database = db::Database::open(settings.Dialect, settings.DataSource);
  if (!database) return base::fail(base::wrap(database.error(), "migrator failed to connect"));
  if (!migrations) return database;

  auto applied = NewMigrator(settings, *database, migrations).MigrateUp(ctx);
  if (!applied) {
    (*database)->close();
    return base::fail(applied.error());
  }
  logger.info("migrations applied", {{"count", *applied}});
  return database;
}

}  // namespace migrator

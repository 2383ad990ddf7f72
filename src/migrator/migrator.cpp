/*
 * Brings a database up to date with the carried migrations. MigrateUp builds the quoted table name
 * and hands over to a Runner, which creates the table if wanted, parses the files, reads the
 * recorded ids, lets planUp choose and applies the plan in order. Every file is parsed before the
 * first migration runs, so a malformed one stops the run with none applied.
 */
#include "migrator/migrator.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/strings.h"
#include "migrator/migration_plan.h"

namespace migrator {
namespace {

// An identifier in double quotes, embedded quotes doubled.
std::string quoted(std::string_view name) {
  // For example, a"b becomes "a""b", which SQL reads as one identifier.
  std::string out = "\"";
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

base::Error handling(const base::Error& cause, const Migration& migration) {
  return base::Error(fmt::format("{} handling {}", cause.text(), migration.id), {cause});
}

// Lives only for one MigrateUp call, as it holds references to the migrator and the context. The
// table name is already quoted and goes into the SQL text as it is.
struct Runner {
  const Migrator& m;
  const base::Context& ctx;
  std::string table;

  base::Status createTable() const {
    // Repeated runs leave an existing table alone. The primary key makes a second record of the
    // same file name fail.
    std::string sql = fmt::format(
        "create table if not exists {} (\"id\" varchar(255) not null primary key, "
        "\"applied_at\" datetime);",
        table);
    if (auto done = m.DB->ExecContext(ctx, sql); !done) return base::fail(done.error());
    return base::ok();
  }

  base::Result<std::vector<Migration>> carriedMigrations() const {
    auto names = m.Source->list(kMigrationFolder);
    if (!names) return base::fail(names.error());
    std::vector<Migration> migrations;
    for (const std::string& name : *names) {
      if (!name.ends_with(".sql")) continue;
      auto content = m.Source->read(fmt::format("{}/{}", kMigrationFolder, name));
      if (!content) return base::fail(content.error());
      auto parsed = parseMigration(*content);
      if (!parsed)
        return base::fail(fmt::format("Error parsing migration ({}): {}", name, parsed.error().text()));
      migrations.push_back(Migration{name, std::move(*parsed)});
    }
    // The file set lists names as text, which puts "10_b.sql" before "9_a.sql"; planUp needs them
    // in number order.
    std::sort(migrations.begin(), migrations.end(),
              [](const Migration& a, const Migration& b) { return migrationIdLess(a.id, b.id); });
    return migrations;
  }

  base::Result<std::vector<std::string>> recordedIds() const {
    auto rows = m.DB->QueryContext(ctx, fmt::format("SELECT \"id\" FROM {}", table));
    if (!rows) return base::fail(rows.error());
    std::vector<std::string> ids;
    while (true) {
      // A failed read and the end of the rows are distinct results: an error fails the call, while
      // false means the list is complete.
      auto more = rows->next();
      if (!more) return base::fail(more.error());
      if (!*more) return ids;
      std::string id;
      if (auto read = rows->columns().read(id).status(); !read) return base::fail(read.error());
      ids.push_back(std::move(id));
    }
  }

  base::Status apply(const Migration& migration) const {
    // A table name cannot be a bound parameter, so it is formatted in; the id and the time are
    // bound.
    std::string record = fmt::format("insert into {} (\"id\", \"applied_at\") values (?, ?);", table);
    auto run = [&](db::DBTX& target) -> base::Status {
      for (const std::string& statement : migration.parsed.up.statements) {
        if (auto done = target.ExecContext(ctx, statement); !done) return base::fail(done.error());
      }
      // Recorded last and on the same target as the statements, so a failing statement returns
      // before any row is written, and in a transaction both commit together.
      auto recorded = target.ExecContext(ctx, record, {migration.id, base::realClock().now()});
      if (!recorded) return base::fail(recorded.error());
      return base::ok();
    };
    // With "notransaction" the statements run directly on the database, so those done before a
    // failure can remain although no row is recorded; the next run then starts that migration
    // again from its first statement.
    base::Status done = migration.parsed.up.noTransaction
                            ? run(*m.DB)
                            : db::inTransaction(ctx, *m.DB, db::TxMode::write, run);
    if (!done) return base::fail(handling(done.error(), migration));
    return base::ok();
  }

  base::Result<int> migrateUp() const {
    if (m.Dialect != "sqlite3") return base::fail(fmt::format("unsupported dialect: {}", m.Dialect));
    if (!m.SkipTableCreation) {
      if (auto created = createTable(); !created) return base::fail(created.error());
    }
    auto migrations = carriedMigrations();
    if (!migrations) return base::fail(migrations.error());
    auto recorded = recordedIds();
    if (!recorded) return base::fail(recorded.error());
    // Must happen before planUp, which fails on an id that is not carried. It also makes the last
    // recorded id a carried one.
    if (m.TolerateForeignIDs) {
      std::erase_if(*recorded, [&](const std::string& id) {
        return std::none_of(migrations->begin(), migrations->end(),
                            [&](const Migration& c) { return c.id == id; });
      });
    }
    // The plan points into *migrations, which therefore has to stay unchanged until the loop ends.
    auto plan = planUp(*migrations, std::move(*recorded));
    if (!plan) return base::fail(plan.error());
    int applied = 0;
    for (const Migration* migration : *plan) {
      // The first failure ends the run, because later migrations may build on this one.
      if (auto done = apply(*migration); !done) return base::fail(done.error());
      ++applied;
    }
    return applied;
  }
};

}  // namespace

base::Result<int> Migrator::MigrateUp(const base::Context& ctx) const {
  std::string table = quoted(BookkeepingTable);
  // Each part is quoted on its own; quotes around the whole would make the dot part of one name.
  if (!SchemaName.empty()) table = quoted(SchemaName) + "." + table;
  auto applied = Runner{*this, ctx, std::move(table)}.migrateUp();
  if (!applied) return base::fail(base::wrap(applied.error(), "failed to migrate up"));
  return applied;
}

Migrator NewMigrator(const ConnectionSettings& settings, std::shared_ptr<db::Database> database,
                     const FileSet* migrations) {
  Migrator m;
  m.DB = std::move(database);
  m.Dialect = settings.Dialect == "sqlite" ? "sqlite3" : settings.Dialect;
  m.DatabaseLabel = settings.DatabaseLabel;
  m.TablePrefix = settings.TablePrefix;
  // The prefix "app" gives "app_gorp_migrations".
  m.BookkeepingTable = settings.TablePrefix.empty()
                           ? std::string(kBookkeepingTable)
                           : fmt::format("{}_{}", settings.TablePrefix, kBookkeepingTable);
  // Kept as a plain pointer, so the file set must outlive the migrator's use.
  m.Source = migrations;
  return m;
}

}  // namespace migrator

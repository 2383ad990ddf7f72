// How fast workers claim queued videos: 20,000 picks of
// PickQueuedVideoForMetadata through Queries with 1 and with 32 threads,
// and with 1 thread through the raw SQLite API running the same statement
// text. Each run starts from the same copy of a database of 20,000 queued
// videos with the program's data-source settings, in the temporary folder
// (TMPDIR chooses the disk). The runs take turns for three rounds and each
// figure is its best round, so a busy machine disturbs them less. The last
// line is the 32-thread Queries rate over the raw single-thread rate:
// SQLite lets one writer in at a time, so that ratio shows what contention
// costs on top.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/broken_pipe_signal.h"
#include "base/context.h"
#include "base/log/logger.h"
#include "library/db/queries/pick_sql.h"
#include "library/db/queries/queries.h"
#include "library/db/sqlite_error.h"
#include "migrations/embedded.h"
#include "migrator/connect.h"

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr int kVideos = 20000;
constexpr int kThreads = 32;
constexpr int kRounds = 3;
constexpr std::string_view kPragmas =
    "?_pragma=journal_mode(WAL)&_pragma=busy_timeout(30000)&_pragma=synchronous(NORMAL)&_pragma=temp_store("
    "MEMORY)";

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "pick_throughput: %s\n", what.c_str());
  std::exit(1);
}

fs::path makeTempDir() {
  std::string pattern = (fs::temp_directory_path() / "zs-pick-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) die("cannot create a temporary folder");
  return pattern;
}

// A database of kVideos queued videos in batches of 500, checkpointed into
// its main file so a copy of that file is the whole database.
void createTemplate(const fs::path& file) {
  auto ctx = base::Context::background();
  migrator::ConnectionSettings settings{file.string() + std::string(kPragmas), "", "sqlite", ""};
  auto database = migrator::Connect(ctx, settings, &migrations::embedded(), base::log::Logger());
  if (!database) die(database.error().text());
  auto channel = queries::New(**database).AddChannel(ctx, {"Channel", "UCbench", "", "", "all"});
  if (!channel) die(channel.error().text());
  base::Status filled =
      db::inTransaction(ctx, **database, db::TxMode::write, [&](db::Tx& tx) -> base::Status {
        queries::Queries q = queries::New(tx);
        for (int i = 0; i < kVideos; ++i) {
          auto video =
              q.AddVideoWithBatch(ctx, {channel->ID, "video" + std::to_string(i), "videos", 1 + i / 500});
          if (!video) return base::fail(video.error());
        }
        return base::ok();
      });
  if (!filled) die(filled.error().text());
  if (auto done = (*database)->ExecContext(ctx, "PRAGMA wal_checkpoint(TRUNCATE)"); !done)
    die(done.error().text());
}

fs::path freshCopy(const fs::path& templateFile, const fs::path& dir, const std::string& name) {
  fs::path file = dir / name;
  fs::copy_file(templateFile, file, fs::copy_options::overwrite_existing);
  return file;
}

double perSecond(int picks, SteadyClock::duration took) {
  return picks / std::chrono::duration<double>(took).count();
}

// Picks through one Queries over the handle from `threads` threads until
// none is left. Each thread has a Context of its own, as each worker of the
// engine has.
double queriesRate(const fs::path& file, int threads) {
  auto database = db::Database::open("sqlite", file.string() + std::string(kPragmas));
  if (!database) die(database.error().text());
  queries::Queries q = queries::New(**database);
  std::atomic<int> picked{0};
  std::atomic<bool> failed{false};
  auto start = SteadyClock::now();
  {
    std::vector<std::jthread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        auto [ctx, cancel] = base::withCancel(base::Context::background());
        while (true) {
          auto video = q.PickQueuedVideoForMetadata(ctx);
          if (!video) {
            if (!base::is(video.error(), db::ErrNoRows)) {
              std::fprintf(stderr, "pick failed: %s\n", video.error().text().c_str());
              failed = true;
            }
            return;
          }
          ++picked;
        }
      });
    }
  }
  auto took = SteadyClock::now() - start;
  if (failed || picked != kVideos) die("Queries run did not pick every video once");
  return perSecond(picked, took);
}

void rawExec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) die(message ? message : sql);
}

// The same statement text on one connection with the same pragmas.
double rawRate(const fs::path& file) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    die("cannot open the raw connection");
  }
  for (const char* pragma : {"pragma busy_timeout(30000)", "pragma journal_mode(WAL)",
                             "pragma synchronous(NORMAL)", "pragma temp_store(MEMORY)"}) {
    rawExec(db, pragma);
  }
  const std::string_view sql = queries::pick_sql::kPickQueuedVideoForMetadata;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                         nullptr) != SQLITE_OK) {
    die(sqlite3_errmsg(db));
  }
  int picked = 0;
  auto start = SteadyClock::now();
  while (true) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) die(sqlite3_errmsg(db));
    // Touch every column of the row, as a reader of the record would.
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) (void)sqlite3_column_text(stmt, i);
    if (sqlite3_step(stmt) != SQLITE_DONE) die(sqlite3_errmsg(db));
    sqlite3_reset(stmt);
    ++picked;
  }
  auto took = SteadyClock::now() - start;
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (picked != kVideos) die("raw run did not pick every video");
  return perSecond(picked, took);
}

}  // namespace

int main() {
  base::ignoreBrokenPipeSignal();
  fs::path dir = makeTempDir();
  fs::path templateFile = dir / "template.sqlite";
  createTemplate(templateFile);

  double raw = 0, single = 0, contended = 0;
  for (int round = 0; round < kRounds; ++round) {
    raw = std::max(raw, rawRate(freshCopy(templateFile, dir, "raw.sqlite")));
    single = std::max(single, queriesRate(freshCopy(templateFile, dir, "single.sqlite"), 1));
    contended = std::max(contended, queriesRate(freshCopy(templateFile, dir, "contended.sqlite"), kThreads));
  }

  std::printf("raw sqlite3, 1 thread: %.0f picks/s\n", raw);
  std::printf("Queries, 1 thread: %.0f picks/s\n", single);
  std::printf("Queries, %d threads: %.0f picks/s\n", kThreads, contended);
  std::printf("ratio %.3f\n", contended / raw);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

/*
 * Builds the engine, runs its database calls and shuts it down. New applies the options, refuses
 * an engine that lacks a required service, then starts the worker slots and creates the helpers
 * from the finished settings. Database calls go through withDB or withTx, whose time-limited
 * contexts derive from stop_, so cancelling stop_ reaches them too. Download and upload work hang
 * from stop_ as well, while queueSends_ has a root of its own that Shutdown cancels separately.
 */
#include "library/engine/library.h"

#include <filesystem>

#include "base/log/default_logger.h"
#include "library/db/tx.h"
#include "library/intake/batch_manager.h"
#include "library/intake/channel_repo.h"
#include "library/intake/filter_cache.h"

namespace library {

// Members are initialised in the order the class declares them, not in the order of this list: db_
// must come before queries_, and stop_ before the two work contexts. The slot hooks capture this,
// so the object must stay at one address.
Library::Library(std::string workDir, std::shared_ptr<db::Database> database)
    : WorkDir_(std::move(workDir)),
      log_(base::log::defaultLogger()),
      db_(std::move(database)),
      queries_(db_ ? std::optional<queries::Queries>(queries::New(*db_)) : std::nullopt),
      stop_(base::withCancel(base::Context::background())),
      downloadWork_(base::withCancel(stop_.ctx)),
      uploadWork_(base::withCancel(stop_.ctx)),
      slots_(WorkerSlots::Hooks{
          .countVideos = [this](const std::vector<int64_t>& statuses) -> base::Result<int64_t> {
            // The callback can return only a status, so the number leaves through this captured
            // variable.
            int64_t count = 0;
            auto counted = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
              auto n = q.CountVideosByStatuses(ctx, statuses);
              if (!n) return base::fail(n.error());
              count = *n;
              return base::ok();
            });
            if (!counted) return base::fail(counted.error());
            return count;
          },
          .interruptDownloads = [this] { InterruptDownloads(); },
          .downloadRateLimit = [this] { return GetDownloadRateLimit(); },
      }),
      queueSends_(base::withCancel(base::Context::background())) {}

// Also runs when New refuses an engine, so Shutdown must cope with slots that were never started.
Library::~Library() { Shutdown(); }

base::Result<std::shared_ptr<Library>> New(std::string workDir, std::shared_ptr<db::Database> database,
                                           const std::vector<LibraryOption>& options) {
  std::shared_ptr<Library> lib(new Library(std::move(workDir), std::move(database)));
  for (const LibraryOption& option : options) {
    // The first failing option ends construction, and later ones are not applied.
    if (auto applied = option(*lib); !applied) return base::fail(applied.error());
  }
  // Checked before any thread starts, so that a refused engine leaves none.
  if (!lib->tus_) return base::fail(ErrTusServerRequired);
  if (!lib->iapi_) return base::fail(ErrIAPIServerRequired);
  if (!lib->vessor_) return base::fail(ErrVessorServerRequired);
  if (!lib->downloader_) return base::fail(ErrDownloaderRequired);

  // Created only if no option supplied a client, and after the options so that it gets the final
  // log.
  if (!lib->zentriClient_) lib->zentriClient_ = newZentriClient("", lib->log_);
  if (auto started = lib->slots_.start(*lib->clock_, lib->log_, lib->stop_.ctx); !started) {
    return base::fail(started.error());
  }
  lib->channels_ = std::make_shared<ChannelRepo>(lib->db_, lib->stop_.ctx, lib->timeouts_.DB, lib->log_);
  lib->filterCache_ =
      std::make_shared<FilterCache>(lib->db_, lib->timeouts_.DB, lib->stop_.ctx, *lib->clock_);
  lib->batchManager_ = std::make_shared<BatchManager>(*lib, kDefaultBatchSize);
  lib->metadataRateLimiter_ = std::make_shared<metadataRateLimiter>(*lib->clock_, lib->log_);
  return lib;
}

// Both cancellations precede the joins, because a thread still waiting on one of those contexts
// would keep a join from returning. The destructor calls this again after an explicit shutdown, so
// it must bear repeating.
void Library::Shutdown() {
  StopProcessing();
  queueSends_.cancel();
  slots_.join();
  tasks_.joinAll();
}

std::string Library::WorkDirPath(std::initializer_list<std::string_view> parts) const {
  std::filesystem::path path(WorkDir_);
  // Parts must be relative: with "/data", the parts "a" and "b" give "/data/a/b", but an absolute
  // part replaces everything before it.
  for (std::string_view part : parts) path /= part;
  return path.lexically_normal().string();
}

base::Status Library::withDB(const DBFunc& fn) {
  if (!db_ || !queries_) return base::fail(ErrLibraryDBNotInitialized);
  // One timeout covers everything fn does, and the context is cancelled once fn returns, so fn
  // must not leave work behind that still uses it.
  base::CancelableContext call = base::withTimeout(stop_.ctx, timeouts_.DB);
  base::Status done = fn(call.ctx, *queries_);
  call.cancel();
  return done;
}

base::Status Library::withTx(const DBFunc& fn) {
  if (!db_ || !queries_) return base::fail(ErrLibraryDBNotInitialized);
  base::CancelableContext call = base::withTimeout(stop_.ctx, timeouts_.DB);
  // fn has to use the queries it is handed, since only those are bound to the transaction.
  base::Status done = db::inTransaction(call.ctx, *db_, db::TxMode::write,
                                        [&](db::Tx& tx) { return fn(call.ctx, queries_->WithTx(tx)); });
  call.cancel();
  return done;
}

base::Result<queries::Channel> Library::getChannelByID(int64_t channelID) {
  queries::Channel channel;
  auto found = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto row = q.GetChannelByID(ctx, channelID);
    if (!row) return base::fail(row.error());
    channel = std::move(*row);
    return base::ok();
  });
  if (!found) return base::fail(found.error());
  return channel;
}

std::string Library::getDefaultSyncTabs() const {
  // The lock is held until the returned copy is made.
  std::shared_lock lock(settingsMu_);
  return defaultSyncTabs_;
}

double Library::GetDownloadRateLimit() const {
  std::shared_lock lock(rateLimitConfigMu_);
  return downloadRateLimitTotalMBps_;
}

void Library::emitDownloadProgress(const DownloadProgressEvent& event) const {
  // Without a callback the event is dropped; with one, it runs on the calling thread, which waits
  // for it.
  if (downloadProgressCallback_) downloadProgressCallback_(event);
}

void Library::emitUploadProgress(const UploadProgressEvent& event) const {
  if (uploadProgressCallback_) uploadProgressCallback_(event);
}

}  // namespace library

// The options of New: each sets one setting of the engine under
// construction, in the order given.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "downloader/downloader.h"
#include "library/dedup/zentri_client.h"
#include "library/engine/progress_events.h"
#include "library/slots/concurrency_settings.h"

namespace library {

class Library;

using LibraryOption = std::function<base::Status(Library&)>;

// The program's version: written into every downloaded video's row, the
// upload package's manifest and the upload service's user agent.
LibraryOption WithAppVersion(std::string version);
LibraryOption WithDownloader(std::shared_ptr<downloader::Downloader> downloader);
// Base addresses of the sync API, the resumable-upload endpoint and the
// upload service.
LibraryOption WithIAPIServer(std::string server);
LibraryOption WithTusServer(std::string server);
LibraryOption WithVessorServer(std::string server);
// The time-outs are stored as given.
LibraryOption WithYoutubeAPITimeout(base::Duration timeout);
LibraryOption WithIAPITimeout(base::Duration timeout);
LibraryOption WithUploadTimeout(base::Duration timeout);
LibraryOption WithDBTimeout(base::Duration timeout);
// The sync tabs of channels added without their own; empty means "all",
// anything else is stored as it is.
LibraryOption WithDefaultSyncTabs(std::string syncTabs);
// Fails when the settings are invalid (see validateConcurrencySettings).
LibraryOption WithConcurrency(ConcurrencySettings settings);
LibraryOption WithDownloadProgressCallback(DownloadProgressCallback callback);
LibraryOption WithUploadProgressCallback(UploadProgressCallback callback);

// Where YouTube's web pages are read (scheme and host, no trailing "/");
// YouTube itself otherwise.
LibraryOption WithYoutubeWebHost(std::string webHost);
// The ledger claim client; one for the platform's proxy otherwise.
LibraryOption WithZentriClient(std::shared_ptr<ZentriClient> client);
// The address the user is told to write to when a channel's platform claim
// stays abandoned; kDefaultSupportContact otherwise.
LibraryOption WithSupportContact(std::string address);

// The clock behind the engine's waits and timers; the real one otherwise.
// It must outlive the engine.
LibraryOption WithClock(base::Clock& clock);
// Where the engine's records go; the process's logger otherwise.
LibraryOption WithLogger(base::log::Logger logger);

}  // namespace library

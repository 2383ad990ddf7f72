/*
 * Turns settings into functions that change the engine once they are called. A factory captures
 * its value, and the option it returns hands that value to a static setter in LibraryOptions,
 * which writes the engine's member or builds a service from it. Options act in the order they are
 * applied: a later one of the same kind replaces the earlier value, and the IAPI and Vessor
 * services are built from what the engine holds at that moment. Only the concurrency option passes
 * on a status of its own; the others report success.
 */
#include "library/engine/options.h"

#include "library/engine/library.h"
#include "library/intake/iapi_service.h"
#include "library/intake/tus_service.h"
#include "library/intake/vessor_service.h"

namespace library {

// The options reach the half-built engine through this one friend.
struct LibraryOptions {
  static void setAppVersion(Library& l, std::string version) {
    // Stored before the rebuild below, which reads the version back from the engine.
    l.appVersion_ = std::move(version);
    // An adapter made by an earlier option takes the version too.
    if (l.vessor_) l.vessor_ = std::make_shared<VessorService>(l.vessor_->server(), l.appVersion_, l.log_);
  }
  static void setDownloader(Library& l, std::shared_ptr<downloader::Downloader> d) {
    l.downloader_ = std::move(d);
  }
  static void setIAPIServer(Library& l, std::string server) {
    l.iapi_ = std::make_shared<IAPIService>(std::move(server), l.log_);
  }
  static void setTusServer(Library& l, std::string server) {
    l.tus_ = std::make_shared<TusService>(std::move(server));
  }
  // Takes the version the engine has now. If the version option comes later, setAppVersion builds
  // the adapter again with the same server, so either order works.
  static void setVessorServer(Library& l, std::string server) {
    l.vessor_ = std::make_shared<VessorService>(std::move(server), l.appVersion_, l.log_);
  }
  // Hands out a reference to the engine's own struct, so each timeout option can set one field and
  // leave the rest as they were.
  static TimeoutOptions& timeouts(Library& l) { return l.timeouts_; }
  static void setDefaultSyncTabs(Library& l, std::string syncTabs) {
    // The default tabs are written under the settings lock, held exclusively. An empty text
    // becomes "all", so the stored default is never empty.
    std::unique_lock lock(l.settingsMu_);
    l.defaultSyncTabs_ = syncTabs.empty() ? "all" : std::move(syncTabs);
  }
  // The slots judge the settings, and their status goes back to the caller unchanged.
  static base::Status setConcurrency(Library& l, const ConcurrencySettings& settings) {
    return l.slots_.configure(settings);
  }
  static void setDownloadCallback(Library& l, DownloadProgressCallback cb) {
    l.downloadProgressCallback_ = std::move(cb);
  }
  static void setUploadCallback(Library& l, UploadProgressCallback cb) {
    l.uploadProgressCallback_ = std::move(cb);
  }
  static void setYoutubeWebHost(Library& l, std::string host) { l.youtubeWebHost_ = std::move(host); }
  static void setZentriClient(Library& l, std::shared_ptr<ZentriClient> c) { l.zentriClient_ = std::move(c); }
  static void setSupportContact(Library& l, std::string address) { l.supportContact_ = std::move(address); }
  // Only the address is kept: the clock must outlive the engine's use of it.
  static void setClock(Library& l, base::Clock& clock) { l.clock_ = &clock; }
  static void setLogger(Library& l, base::log::Logger logger) { l.log_ = std::move(logger); }
};

namespace {

// Wraps a setter that cannot fail as an option that reports success. The returned lambda isn't
// mutable, so the setter must be callable as const.
template <typename Set>
LibraryOption option(Set set) {
  return [set = std::move(set)](Library& l) -> base::Status {
    set(l);
    return base::ok();
  };
}

}  // namespace

LibraryOption WithAppVersion(std::string version) {
  // The captured version is const inside the lambda, so the setter receives a copy and the option
  // keeps its own value. The other factories that capture by value work the same way.
  return option([version = std::move(version)](Library& l) { LibraryOptions::setAppVersion(l, version); });
}

LibraryOption WithDownloader(std::shared_ptr<downloader::Downloader> d) {
  // The option holds its own share of the downloader, so the object lives at least as long as the
  // option does.
  return option([d = std::move(d)](Library& l) { LibraryOptions::setDownloader(l, d); });
}

LibraryOption WithIAPIServer(std::string server) {
  return option([server = std::move(server)](Library& l) { LibraryOptions::setIAPIServer(l, server); });
}

LibraryOption WithTusServer(std::string server) {
  return option([server = std::move(server)](Library& l) { LibraryOptions::setTusServer(l, server); });
}

LibraryOption WithVessorServer(std::string server) {
  return option([server = std::move(server)](Library& l) { LibraryOptions::setVessorServer(l, server); });
}

LibraryOption WithYoutubeAPITimeout(base::Duration timeout) {
  // The duration is stored as given, with no range check here; the same goes for the three
  // timeouts below.
  return option([timeout](Library& l) { LibraryOptions::timeouts(l).YoutubeAPI = timeout; });
}

LibraryOption WithIAPITimeout(base::Duration timeout) {
  return option([timeout](Library& l) { LibraryOptions::timeouts(l).IAPI = timeout; });
}

LibraryOption WithUploadTimeout(base::Duration timeout) {
  return option([timeout](Library& l) { LibraryOptions::timeouts(l).Upload = timeout; });
}

LibraryOption WithDBTimeout(base::Duration timeout) {
  return option([timeout](Library& l) { LibraryOptions::timeouts(l).DB = timeout; });
}

LibraryOption WithDefaultSyncTabs(std::string syncTabs) {
  return option(
      [syncTabs = std::move(syncTabs)](Library& l) { LibraryOptions::setDefaultSyncTabs(l, syncTabs); });
}

LibraryOption WithConcurrency(ConcurrencySettings settings) {
  // Doesn't go through option(), which would drop the status and report success even for settings
  // the slots refuse.
  return [settings = std::move(settings)](Library& l) { return LibraryOptions::setConcurrency(l, settings); };
}

LibraryOption WithDownloadProgressCallback(DownloadProgressCallback callback) {
  return option(
      [callback = std::move(callback)](Library& l) { LibraryOptions::setDownloadCallback(l, callback); });
}

LibraryOption WithUploadProgressCallback(UploadProgressCallback callback) {
  return option(
      [callback = std::move(callback)](Library& l) { LibraryOptions::setUploadCallback(l, callback); });
}

LibraryOption WithYoutubeWebHost(std::string webHost) {
  return option(
      [webHost = std::move(webHost)](Library& l) { LibraryOptions::setYoutubeWebHost(l, webHost); });
}

LibraryOption WithZentriClient(std::shared_ptr<ZentriClient> client) {
  return option([client = std::move(client)](Library& l) { LibraryOptions::setZentriClient(l, client); });
}

LibraryOption WithSupportContact(std::string address) {
  return option(
      [address = std::move(address)](Library& l) { LibraryOptions::setSupportContact(l, address); });
}

LibraryOption WithClock(base::Clock& clock) {
  // Captured by reference, so the clock must already exist here and still be alive when the option
  // is applied.
  return option([&clock](Library& l) { LibraryOptions::setClock(l, clock); });
}

// Apply this before the IAPI and Vessor server options if those services are to be built with this
// logger, since their setters pass on the one the engine holds when they run.
LibraryOption WithLogger(base::log::Logger logger) {
  return option([logger = std::move(logger)](Library& l) { LibraryOptions::setLogger(l, logger); });
}

}  // namespace library

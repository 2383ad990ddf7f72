// Every outside peer of one end-to-end run, all on 127.0.0.1 and all owned
// by the test process, so they outlive the engine processes a run kills:
// fakes of the sync API, the upload service's listing, the ledger proxy and
// YouTube's pages, and the real tus server (behind the fault proxy when a
// run injects network faults).
//
// The upload service lists what its tus endpoint received, as the real
// service does: a registry task reads the tus server's store and keeps the
// listing of every upload it holds ("receiving" until the last byte came,
// "received" then) current.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/error.h"
#include "fakes/fault_proxy.h"
#include "fakes/ledger_proxy_fake.h"
#include "fakes/sync_api_fake.h"
#include "fakes/upload_service_fake.h"
#include "fakes/youtube_fake.h"
#include "peers/tus_server_process.h"

namespace e2e {

class PlatformPeers {
 public:
  // Starts the tus server storing under `tusStore` (made when missing),
  // behind a fault proxy when `withFaultProxy`.
  [[nodiscard]] static base::Result<std::unique_ptr<PlatformPeers>> start(std::filesystem::path tusStore,
                                                                          bool withFaultProxy = false);
  ~PlatformPeers();
  PlatformPeers(const PlatformPeers&) = delete;
  PlatformPeers& operator=(const PlatformPeers&) = delete;

  // The resumable-upload endpoint the engine is given.
  std::string tusEndpoint() const;
  const std::filesystem::path& tusStore() const { return tusStore_; }
  fakes::FaultProxy* faultProxy() const { return proxy_.get(); }

  // Brings the upload service's listing up to the tus server's store now.
  void registerUploads();

  fakes::SyncApiFake syncApi;
  fakes::UploadServiceFake uploadService;
  fakes::LedgerProxyFake ledger;
  fakes::YouTubeFake youtube;

 private:
  explicit PlatformPeers(std::filesystem::path tusStore);

  std::filesystem::path tusStore_;
  std::unique_ptr<peers::TusServerProcess> tus_;
  std::unique_ptr<fakes::FaultProxy> proxy_;

  std::mutex registryMu_;
  std::map<std::string, std::pair<int32_t, std::string>> registered_;  // tus id: (listing id, status)
  int32_t nextListingID_ = 1;
  std::atomic<bool> stopping_{false};
  std::thread registry_;  // last: it uses everything above
};

}  // namespace e2e

/*
 * Runs the tus server, optionally behind a fault proxy, and mirrors its store into the upload
 * service's listing. Uploads land on disk, and registerUploads() reads them back from there,
 * called by a background thread with a 20 ms pause between passes and by whoever needs the listing
 * current at once. registryMu_ guards the ids and statuses both callers share.
 */
#include "e2e/platform_peers.h"

#include <chrono>

#include "e2e/scripted_channel.h"
#include "e2e/tus_store.h"

namespace e2e {

PlatformPeers::PlatformPeers(std::filesystem::path tusStore)
    : syncApi(kSyncToken), uploadService(kSyncToken), tusStore_(std::move(tusStore)) {}

base::Result<std::unique_ptr<PlatformPeers>> PlatformPeers::start(std::filesystem::path tusStore,
                                                                  bool withFaultProxy) {
  std::error_code ec;
  std::filesystem::create_directories(tusStore, ec);
  std::unique_ptr<PlatformPeers> peers(new PlatformPeers(tusStore));
  auto tus = peers::TusServerProcess::start(tusStore);
  if (!tus) return base::fail(tus.error());
  peers->tus_ = std::move(*tus);
  if (withFaultProxy) peers->proxy_ = std::make_unique<fakes::FaultProxy>(peers->tus_->port());
  PlatformPeers* self = peers.get();
  // Started last, once tus_ and proxy_ are set. When the server fails to start there is no thread
  // yet, hence the destructor's joinable() test.
  peers->registry_ = std::thread([self] {
    while (!self->stopping_) {
      self->registerUploads();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  return peers;
}

PlatformPeers::~PlatformPeers() {
  stopping_ = true;
  // Joined before the members are destroyed, because the thread still uses them.
  if (registry_.joinable()) registry_.join();
}

std::string PlatformPeers::tusEndpoint() const { return proxy_ ? proxy_->url("/files/") : tus_->endpoint(); }

void PlatformPeers::registerUploads() {
  std::lock_guard lock(registryMu_);
  for (const StoredUpload& stored : readTusStore(tusStore_)) {
    std::string status = stored.complete() ? "received" : "receiving";
    // A new upload takes the next listing id and keeps it: one first seen half sent is put as 1
    // "receiving" and later as 1 "received". An unchanged status is not put again.
    auto [entry, added] = registered_.try_emplace(stored.id, nextListingID_, status);
    if (added) {
      ++nextListingID_;
    } else if (entry->second.second == status) {
      continue;
    }
    entry->second.second = status;
    apitypes::Upload upload;
    upload.ID = entry->second.first;
    upload.Status = apitypes::UploadStatus(status);
    upload.ChannelID = stored.metadata.count("channel_id") ? stored.metadata.at("channel_id") : "";
    upload.VideoID = stored.videoID();
    upload.StorageKey = stored.id;
    upload.Size = stored.length;
    upload.ChecksumSHA256 =
        stored.metadata.count("checksum_sha256") ? stored.metadata.at("checksum_sha256") : "";
    uploadService.putUpload(std::move(upload));
  }
}

}  // namespace e2e

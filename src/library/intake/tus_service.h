// The resumable-upload endpoint, and an uploader bound to one channel and
// its account token.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/reader.h"
#include "storage/tus_storage.h"

namespace library {

class TusUploader;

class TusService {
 public:
  explicit TusService(std::string server) : server_(std::move(server)) {}

  TusUploader NewUploader(std::string channelID, std::string channelToken) const;
  const std::string& server() const { return server_; }

 private:
  std::string server_;
};

class TusUploader {
 public:
  TusUploader(TusService service, std::string channelID, std::string channelToken)
      : service_(std::move(service)),
        channelID_(std::move(channelID)),
        channelToken_(std::move(channelToken)) {}

  // Uploads the package `input` (which must stay valid until the stream
  // ends) as `artifactID`, resuming the upload at `knownLocation` when one
  // is given. `knownChecksum` is the package's size and SHA-256 when the
  // caller has them (see TusStorage::Upload). The credential is the Base64
  // of "<token>:<channel id>"; an unusable server address fails here with
  // no stream.
  [[nodiscard]] base::Result<storage::TusUploadStarted> Upload(
      const base::Context& ctx, base::SeekableReader& input, std::string appVersion, std::string_view videoID,
      std::string_view artifactID, std::string_view knownLocation,
      const std::optional<packer::Checksum>& knownChecksum = std::nullopt,
      std::initializer_list<storage::TusStorageOption> options = {}) const;

 private:
  TusService service_;
  std::string channelID_;
  std::string channelToken_;
};

}  // namespace library

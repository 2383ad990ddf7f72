/*
 * Turns a server address and a channel's token into resumable uploads: the service hands out
 * uploaders that carry their own copy of it, and each Upload builds a new storage client to start
 * its stream.
 */
#include "library/intake/tus_service.h"

#include "vessor/auth/token.h"

namespace library {

TusUploader TusService::NewUploader(std::string channelID, std::string channelToken) const {
  return TusUploader(*this, std::move(channelID), std::move(channelToken));
}

base::Result<storage::TusUploadStarted> TusUploader::Upload(
    const base::Context& ctx, base::SeekableReader& input, std::string appVersion, std::string_view videoID,
    std::string_view artifactID, std::string_view knownLocation,
    const std::optional<packer::Checksum>& knownChecksum,
    std::initializer_list<storage::TusStorageOption> options) const {
  // Built per call because version and options arrive with the call; a failure returns before
  // `input` is touched.
  auto tus = storage::NewTusStorage(service_.server(), auth::GenerateToken(channelToken_, channelID_),
                                    std::move(appVersion), options);
  if (!tus) return base::fail(tus.error());
  return tus->Upload(ctx, input, channelID_, videoID, artifactID, knownLocation, knownChecksum);
}

}  // namespace library

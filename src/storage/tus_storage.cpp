/*
 * Prepares an upload up to the point where its bytes can move. NewTusStorage folds the options
 * into a config and builds the core that the storage and its running uploads share. Upload then
 * works in a fixed order: measure the input, take up the known upload or create one, confirm by
 * HEAD that the service shows it, and hand it to startUploadRun. Until that last step the caller
 * waits and failures come back as the return value; afterwards they arrive on the stream.
 */
#include "storage/tus_storage.h"

#include <chrono>

#include "base/hash.h"
#include "base/log/default_logger.h"
#include "base/platform_string.h"
#include "packer/checksum.h"
#include "storage/throttled_read_seeker.h"
#include "storage/transient_retry.h"
#include "storage/tus_core.h"
#include "storage/tus_errors.h"
#include "storage/tus_http_client.h"
#include "storage/upload_location.h"
#include "storage/upload_run.h"
#include "vessor/auth/token.h"

namespace storage {
namespace {

using namespace std::chrono_literals;

// Five look-ups have four waits between them: 200, 400, 800 and 1600 ms, 3 s in all. The 2 s cap
// would first shorten a fifth wait, so it matters once kLookUps is raised.
constexpr int kLookUps = 5;
constexpr base::Duration kFirstLookUpWait = 200ms;
constexpr base::Duration kMaxLookUpWait = 2s;

// The checksum reads a local file: a bandwidth limit meant for the network
// must not slow it down (at a low limit it would eat hours of the upload's
// time-out before a byte is sent).
base::SeekableReader& checksumSource(base::SeekableReader& input) {
  if (auto* throttled = dynamic_cast<ThrottledReadSeeker*>(&input)) return throttled->unthrottled();
  return input;
}

// The package's size from the input itself, leaving it at offset 0.
base::Result<int64_t> packageSize(base::SeekableReader& input) {
  auto end = input.seek(0, base::Whence::kEnd);
  if (!end) return base::fail(base::wrap(end.error(), "failed to read the package size"));
  if (auto rewound = input.seek(0, base::Whence::kStart); !rewound) {
    return base::fail(base::wrap(rewound.error(), "failed to read the package size"));
  }
  return *end;
}

// The digest for a new upload's metadata: the caller's when it describes a
// package of this size, otherwise a pass over the whole input.
base::Result<std::string> packageDigest(base::SeekableReader& input, int64_t size,
                                        const std::optional<packer::Checksum>& known) {
  // Only the size is compared, so the caller answers for the digest belonging to this very input.
  if (known && known->bytes == size && !known->hex.empty()) return known->hex;
  if (auto rewound = input.seek(0, base::Whence::kStart); !rewound) {
    return base::fail(base::wrap(rewound.error(), "failed to calculate checksum"));
  }
  base::Hasher hash(base::HashAlgorithm::kSha256);
  auto sum = packer::CalculateChecksum(hash, input);
  if (!sum) return base::fail(sum.error());
  // A package still growing, say measured at 1000 bytes and read as 1200, would otherwise be
  // created with a length and a digest that describe different contents.
  if (sum->bytes != size) {
    return base::fail("failed to calculate checksum: the package changed size while it was read");
  }
  return sum->hex;
}

}  // namespace

namespace detail {

// Two kinds of retry are nested here: retryTransientStatus deals with replies that mean "not now",
// and this loop repeats only when the upload is missing. upload.RemoteSize must be set beforehand,
// as the offset is checked against it; on failure upload is left as it was.
base::Status lookUpWithRetry(TusCore& core, const base::Context& ctx, TusUpload& upload,
                             std::string_view retryMessage, std::string_view artifactID) {
  base::Duration backoff = kFirstLookUpWait;
  for (int attempt = 1;; ++attempt) {
    auto found =
        retryTransientStatus(core, ctx, "HEAD", [&] { return core.client.GetUpload(ctx, upload.Location); });
    if (found && found->RemoteOffset > upload.RemoteSize) {
      return base::fail(offsetPastTheEnd(200, found->RemoteOffset, upload.RemoteSize));
    }
    if (found) {
      upload.RemoteOffset = found->RemoteOffset;
      // A length of 0 or less counts as not reported and keeps the known one; metadata already
      // held likewise wins over the reply's.
      if (found->RemoteSize > 0) upload.RemoteSize = found->RemoteSize;
      if (upload.Metadata.empty()) upload.Metadata = found->Metadata;
      return base::ok();
    }
    // Asked before the error is judged, so a call cut off by its context reads as that and not as
    // a failed look-up.
    if (auto err = ctx.err()) return base::fail(*err);
    const base::Error& failed = found.error();
    if (!isUploadMissingError(failed) || attempt == kLookUps) return base::fail(failed);
    core.logger.info(retryMessage, {{"attempt", attempt}, {"backoff", backoff}, {"artifact_id", artifactID}});
    if (auto slept = core.clock.sleep(ctx, backoff); !slept) return slept;
    backoff = std::min(backoff * 2, kMaxLookUpWait);
  }
}

}  // namespace detail

// Nothing here copies the client: the option holds a reference and the config a pointer, so the
// caller keeps it alive for the storage and its uploads. The same goes for WithClock.
TusStorageOption WithHTTPClient(http::Doer& http) {
  return [&http](TusStorageConfig& c) {
    c.http = &http;
    return base::ok();
  };
}

TusStorageOption WithClock(base::Clock& clock) {
  return [&clock](TusStorageConfig& c) {
    c.clock = &clock;
    return base::ok();
  };
}

TusStorageOption WithLogger(base::log::Logger logger) {
  return [logger](TusStorageConfig& c) {
    c.logger = logger;
    c.loggerSet = true;
    return base::ok();
  };
}

TusStorageOption WithChunkSize(int64_t bytes) {
  return [bytes](TusStorageConfig& c) {
    if (bytes <= 0) return base::Status(base::fail("chunk size must be positive"));
    c.chunkSize = bytes;
    return base::ok();
  };
}

base::Result<TusStorage> NewTusStorage(std::string_view endpoint, std::string credential, std::string version,
                                       std::initializer_list<TusStorageOption> options) {
  auto parsed = parseEndpoint(endpoint);
  if (!parsed) return base::fail(parsed.error());
  TusStorageConfig config;
  for (const auto& option : options) {
    if (auto applied = option(config); !applied) return base::fail(applied.error());
  }
  http::Doer& http = config.http ? *config.http : tusHTTPClient();
  auto hook = [credential = std::move(credential)](http::Request& request) {
    auth::SetToken(request, credential);
  };
  auto core = std::make_shared<detail::TusCore>(
      *parsed, http, std::move(hook), std::move(version), std::string(base::kPlatformString),
      config.chunkSize, config.clock ? *config.clock : base::realClock(),
      config.loggerSet ? config.logger : base::log::defaultLogger());
  return TusStorage(std::move(core));
}

const std::string& TusStorage::appVersion() const { return core_->appVersion; }
const std::string& TusStorage::appPlatform() const { return core_->appPlatform; }

base::Result<TusUploadStarted> TusStorage::Upload(const base::Context& ctx, base::SeekableReader& input,
                                                  std::string_view channelID, std::string_view videoID,
                                                  std::string_view artifactID, std::string_view knownLocation,
                                                  const std::optional<packer::Checksum>& knownChecksum) {
  detail::TusCore& core = *core_;
  auto sized = packageSize(checksumSource(input));
  if (!sized) return base::fail(sized.error());
  const int64_t size = *sized;

  std::optional<TusUpload> upload;
  if (!knownLocation.empty()) {
    // Failures inside this lambda do not fail the upload: a bad address, a missing upload or a
    // wrong length is logged below and leads to a new upload.
    auto found = [&]() -> base::Result<TusUpload> {
      auto address = knownUploadAddress(core.client.endpoint(), knownLocation);
      if (!address) return base::fail(address.error());
      // A transient answer says nothing about whether the upload is there:
      // taking it for "gone" would start a second upload of the package.
      auto got = detail::retryTransientStatus(core, ctx, "HEAD",
                                              [&] { return core.client.GetUpload(ctx, *address); });
      if (got && got->RemoteSize > 0 && got->RemoteSize != size) {
        // Bytes of another package must never be completed with this one.
        return base::fail("upload length " + std::to_string(got->RemoteSize) +
                          " differs from the package size " + std::to_string(size));
      }
      return got;
    }();
    // Must come before found is looked at: a HEAD stopped by cancellation would otherwise pass for
    // a missing upload and set off a digest pass and a creation.
    if (auto ended = ctx.err()) return base::fail(*ended);
    if (!found) {
      core.logger.warn("failed to get tus upload", {{"err", found.error()}});
    } else {
      core.logger.debug("retrieved tus upload", {{"location", found->Location}});
      upload = std::move(*found);
      // The length check lets a reply without a length through, so the measured size is put in for
      // the offset check of lookUpWithRetry.
      upload->RemoteSize = size;
    }
  }
  if (!upload) {
    // Only a new upload carries the digest, so only a new upload reads the
    // whole package for it.
    auto digest = packageDigest(checksumSource(input), size, knownChecksum);
    if (!digest) return base::fail(digest.error());
    TusMetadata metadata{
        {"channel_id", std::string(channelID)},   {"video_id", std::string(videoID)},
        {"artifact_id", std::string(artifactID)}, {"checksum_sha256", std::move(*digest)},
        {"app_version", core.appVersion},         {"app_platform", core.appPlatform},
    };
    auto created = detail::retryTransientStatus(
        core, ctx, "POST", [&] { return core.client.CreateUpload(ctx, size, metadata); });
    if (!created) {
      base::Error err = extractUnexpectedTusError(created.error());
      core.logger.warn("failed to create tus upload", {{"err", err}});
      return base::fail(err);
    }
    core.logger.debug("created tus upload", {{"location", created->Location}});
    upload = std::move(*created);
  }
  if (auto visible = detail::lookUpWithRetry(core, ctx, *upload,
                                             "tus upload not visible yet after create; retrying", artifactID);
      !visible) {
    core.logger.warn("failed to verify tus upload visibility",
                     {{"location", upload->Location}, {"err", visible.error()}});
    return base::fail(visible.error());
  }
  // Read before the upload is moved away and before the transfer task exists, so a location that
  // yields no id fails with nothing to stop.
  auto id = uploadIDFromLocation(upload->Location);
  if (!id) return base::fail(id.error());
  // The transfer gets the input itself and not checksumSource, so a bandwidth limit applies to the
  // bytes sent.
  auto stream = startUploadRun(ctx, core_, input, std::move(*upload), size);
  return TusUploadStarted{std::move(*id), std::move(stream)};
}

}  // namespace storage

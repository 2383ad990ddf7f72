// An update asset of the desktop program, from the release feed to the one
// executable that replaces the running program. Shared by both programs:
// the desktop program downloads, verifies and unpacks (Download, Extract);
// the update installer replaces (Replace), trusting what the desktop
// program verified.
//
// Download is defined in the library "zentriupdate_download", which the
// installer does not link: it never downloads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/http/doer.h"
#include "base/log/default_logger.h"
#include "base/log/logger.h"
#include "updater/checksum_source.h"
#include "updater/release.h"
#include "zentriupdate/asset_kind.h"
#include "zentriupdate/replace.h"

namespace zentriupdate {

// Bytes received so far and bytes announced, -1 when the server announced
// no length.
using ProgressCallback = std::function<void(int64_t received, int64_t total)>;

// What the asset download needs of the release feed.
using UpdaterInterface = updater::ChecksumSource;

// "updates" in the application folder, made private (0700) when missing.
[[nodiscard]] base::Result<std::filesystem::path> defaultUpdateFolder();

struct AssetHandlerOptions {
  // The folder that downloads, extraction folders and bare executables go
  // to (defaultUpdateFolder() when empty), made private (0700) before use;
  // the caller owns what is left there.
  std::filesystem::path folder{};
  // The transport of Download; updater::updateHttpClient() when absent.
  std::shared_ptr<http::Doer> client{};
  // Lets the asset come over plain http from loopback hosts, where tests
  // serve their fakes; never set in the program.
  bool allowLoopbackHttp = false;
  base::log::Logger logger = base::log::defaultLogger();
  ReplaceOptions replace{};
};

class AssetHandler {
 public:
  // `checksums` (not owned, may be null) and `progress` (may be empty) are
  // used by Download only.
  AssetHandler(UpdaterInterface* checksums, ProgressCallback progress, AssetHandlerOptions options = {});

  // Fetches the release's checksums first (no checksum, no download), then
  // the asset into a new file "zentriupdate-download-*" of the folder, and
  // returns its path once its SHA-256 matched. Nothing is left behind on
  // failure. The callback runs on the calling thread, once per received
  // piece; it must be cheap.
  [[nodiscard]] base::Result<std::filesystem::path> Download(const base::Context& ctx,
                                                             const updater::Release& release);

  // The executable to install from a verified download: an archive
  // (".zip", ".tar.gz", ".tgz") is unpacked into a new folder
  // "zentriupdate-extract-*" and its program chosen (see findExecutable);
  // anything else is the executable itself, moved to
  // "zentriupdate-asset-<base name>". Either way the result is a regular
  // file with mode 0755. A failed extraction leaves no folder behind.
  [[nodiscard]] base::Result<std::filesystem::path> Extract(const std::filesystem::path& download,
                                                            std::string_view assetName);

  // Puts the asset's executable (taken from the archive when it is one) at
  // `target`, keeping the old program as "<target>.backup" (see
  // replaceExecutable). An archive is unpacked into a private folder of the
  // system's temporary folder, removed again however this ends.
  [[nodiscard]] base::Result<Replacement> Replace(const std::filesystem::path& asset,
                                                  const std::filesystem::path& target);

 private:
  [[nodiscard]] base::Result<std::filesystem::path> folder() const;
  [[nodiscard]] base::Result<std::filesystem::path> extractArchive(const std::filesystem::path& download,
                                                                   AssetKind kind);
  [[nodiscard]] base::Result<std::filesystem::path> placeBareExecutable(const std::filesystem::path& download,
                                                                        std::string_view assetName);

  UpdaterInterface* checksums_;
  ProgressCallback progress_;
  AssetHandlerOptions options_;
};

}  // namespace zentriupdate

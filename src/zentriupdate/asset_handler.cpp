// Extraction and replacement: what both programs do with an asset.
#include "zentriupdate/asset_handler.h"

#include <errno.h>
#include <fmt/format.h>
#include <stdio.h>
#include <sys/stat.h>

#include "base/system_error.h"
#include "platform/app_folder.h"
#include "platform/durable_file.h"
#include "platform/file_name.h"
#include "platform/private_folder.h"
#include "platform/private_temp_dir.h"
#include "platform/verified_write.h"
#include "zentriupdate/archive_unpack.h"
#include "zentriupdate/executable_search.h"

namespace zentriupdate {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kExtractPrefix = "zentriupdate-extract-";
constexpr std::string_view kBareAssetPrefix = "zentriupdate-asset-";

// Unpacks into `folder` and finds the program there.
base::Result<fs::path> unpackAndFind(const fs::path& archive, AssetKind kind, const fs::path& folder) {
  // A failure can leave part of the archive in `folder`; both callers hold it in a PrivateTempDir,
  // which cleans up.
  if (auto unpacked = unpackArchive(archive, kind, folder); !unpacked) {
    return base::fail(base::wrap(unpacked.error(), "failed to extract archive"));
  }
  base::Result<fs::path> executable = findExecutable(folder);
  if (!executable) return base::fail(base::wrap(executable.error(), "failed to find executable in archive"));
  return executable;
}

// Cuts at the last separator of either style: "dist/app" and "dist\app" both give "app", and a
// name without one is returned whole.
std::string_view baseNameOf(std::string_view name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

// Makes sure of the application folder but only names "updates" inside it; AssetHandler::folder()
// creates that one.
base::Result<fs::path> defaultUpdateFolder() {
  base::Result<fs::path> app = platform::ensureAppFolder();
  if (!app) return app;
  return *app / "updates";
}

// Each step that needs the folder calls this anew, so a folder removed between Download and
// Extract is made again.
base::Result<fs::path> AssetHandler::folder() const {
  base::Result<fs::path> folder = options_.folder.empty() ? defaultUpdateFolder() : options_.folder;
  if (!folder) return folder;
  if (auto made = platform::ensurePrivateFolder(*folder); !made) return base::fail(made.error());
  return folder;
}

AssetHandler::AssetHandler(UpdaterInterface* checksums, ProgressCallback progress,
                           AssetHandlerOptions options)
    : checksums_(checksums), progress_(std::move(progress)), options_(std::move(options)) {}

// The kind comes from the asset's name, not from the download's path: Download gives its file a
// generated name without an ending, which would always look bare.
base::Result<fs::path> AssetHandler::Extract(const fs::path& download, std::string_view assetName) {
  AssetKind kind = assetKindOf(assetName);
  if (kind == AssetKind::bare) return placeBareExecutable(download, assetName);
  return extractArchive(download, kind);
}

// The temporary folder removes itself on every early return; only release(), after the chmod
// succeeded, lets it outlive this call. The downloaded archive is left in place.
base::Result<fs::path> AssetHandler::extractArchive(const fs::path& download, AssetKind kind) {
  options_.logger.info("extracting archive to temp");
  base::Result<fs::path> parent = folder();
  if (!parent) return base::fail(base::wrap(parent.error(), "failed to create temp directory"));
  // From here on `folder` means this local and hides the method, so the parent had to be fetched
  // before.
  auto folder = platform::PrivateTempDir::create(kExtractPrefix, *parent);
  if (!folder) return base::fail(base::wrap(folder.error(), "failed to create temp directory"));
  base::Result<fs::path> executable = unpackAndFind(download, kind, folder->path());
  if (!executable) return executable;
  // The archive may record the program without execute permission, and unpacking adds only read
  // and write for the owner.
  if (::chmod(executable->c_str(), 0755) != 0) {
    return base::fail(base::systemError("chmod " + executable->string(), errno));
  }
  // The rest of the archive stays beside the program, the caller's to remove.
  (void)folder->release();
  return executable;
}

// Tries a rename first and falls back to a verified copy. After a rename the download no longer
// exists under its old path; after a copy both files do.
base::Result<fs::path> AssetHandler::placeBareExecutable(const fs::path& download,
                                                         std::string_view assetName) {
  // Only the last part of the name is used, so the destination lies directly in the update folder.
  std::string_view name = baseNameOf(assetName);
  if (!platform::isPlainFileName(name)) return base::fail(fmt::format("invalid asset name {:?}", assetName));
  base::Result<fs::path> parent = folder();
  if (!parent) return base::fail(base::wrap(parent.error(), "failed to move temp file"));
  fs::path destination = *parent / (std::string(kBareAssetPrefix) + std::string(name));
  // Replaces a file of the same name left by an earlier run, without copying any data.
  if (::rename(download.c_str(), destination.c_str()) == 0) {
    if (::chmod(destination.c_str(), 0755) != 0) {
      return base::fail(base::systemError("chmod " + destination.string(), errno));
    }
    return destination;
  }
  // Built before anything else is tried, since later calls may change errno. Any failed rename
  // leads to the copy, not just one across file systems.
  base::Error moveError =
      base::systemError("rename " + download.string() + " " + destination.string(), errno);
  // Another file system: the download stays where it is, for the caller.
  auto bytes = platform::readWholeFile(download);
  // Reports why the rename failed; the read was only the fallback.
  if (!bytes) return base::fail(base::wrap(moveError, "failed to move temp file"));
  std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
  // Placement::Replace matches the rename, which also takes the place of an existing file. `view`
  // points into `bytes`, which must live until this call returns.
  if (auto copied = platform::writeExecutableVerified(destination, view, 0755, platform::Placement::Replace);
      !copied) {
    return base::fail(base::wrap(copied.error(), "failed to copy temp file"));
  }
  return destination;
}

// Here the kind comes from the file's own name, so an archive must still carry its ending. What
// Extract made of a bare asset keeps that asset's name at its end and is therefore recognized as
// bare again.
base::Result<Replacement> AssetHandler::Replace(const fs::path& asset, const fs::path& target) {
  AssetKind kind = assetKindOf(asset.filename().string());
  if (kind == AssetKind::bare) return replaceExecutable(asset, target, options_.replace, options_.logger);

  options_.logger.info("extracting archive");
  // Removed with whatever is left in it on every way out.
  auto folder = platform::PrivateTempDir::create(kExtractPrefix);
  if (!folder) return base::fail(base::wrap(folder.error(), "failed to create temp directory"));
  base::Result<fs::path> executable = unpackAndFind(asset, kind, folder->path());
  // unpackAndFind has already said which step failed, so nothing is added.
  if (!executable) return base::fail(executable.error());
  options_.logger.info("found executable in archive", {{"path", *executable}});
  // `folder` is destroyed only after this call returns, so the unpacked program is there for as
  // long as the replacement needs it.
  return replaceExecutable(*executable, target, options_.replace, options_.logger);
}

}  // namespace zentriupdate

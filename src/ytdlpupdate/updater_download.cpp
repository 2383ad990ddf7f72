// Downloading, verifying and staging a release's executable.
#include <fmt/format.h>

#include <charconv>

#include "base/platform_string.h"
#include "base/releasefeed/download_address.h"
#include "base/strings.h"
#include "ytdlpupdate/checksums.h"
#include "ytdlpupdate/platform_asset.h"
#include "ytdlpupdate/staging.h"
#include "ytdlpupdate/updater.h"

namespace ytdlpupdate {

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// Limits only the transfer of the executable; the check and the checksum list are fetched before
// this time starts.
constexpr base::Duration kDownloadTimeout = 10min;

// Accepts a plain decimal number that fills the whole field: "1024" gives 1024, while "1024x",
// "-1" and a number too large for int64_t give no length.
std::optional<int64_t> declaredLength(const http::Headers& headers) {
  std::optional<std::string_view> field = headers.get("Content-Length");
  if (!field) return std::nullopt;
  int64_t length = 0;
  auto [end, ec] = std::from_chars(field->data(), field->data() + field->size(), length);
  if (ec != std::errc() || end != field->data() + field->size() || length < 0) return std::nullopt;
  return length;
}

// Writes the body of a 200 answer to the temporary file, counting the bytes.
class DownloadSink final : public http::BodySink {
 public:
  using Progress = std::function<void(int64_t done, int64_t total)>;

  DownloadSink(TempFile& file, int64_t assetSize, Progress progress)
      : file_(file), total_(assetSize), progress_(std::move(progress)) {}

  // Only a 200 answer is kept, so the text of an error page never reaches the file. A missing or
  // zero length leaves the size from the release's asset as the total. The total serves the
  // progress display; the checksum decides whether the file is complete.
  base::Status begin(int status, const http::Headers& headers) override {
    keeping_ = status == 200;
    if (std::optional<int64_t> length = declaredLength(headers); length && *length > 0) total_ = *length;
    return base::ok();
  }

  base::Status write(std::string_view chunk) override {
    if (!keeping_) return base::ok();
    // Counted after the write succeeds, so progress never runs ahead of the bytes handed to the
    // file. A write error is returned to the client as the sink's result.
    if (auto written = file_.write(chunk); !written) return written;
    done_ += static_cast<int64_t>(chunk.size());
    progress_(done_, total_);
    return base::ok();
  }

 private:
  TempFile& file_;
  int64_t total_;
  Progress progress_;
  bool keeping_ = false;
  int64_t done_ = 0;
};

// Verifies the finished download, records the digest it matched and moves
// it to the staged name; the record goes first, so a staged file never
// lacks one.
base::Status stage(TempFile& file, std::string_view expectedHex, const fs::path& staged) {
  // Finishing first puts the bytes on disk and closes the file, so the hash below is taken by path
  // from the same file that is then renamed. The mode 0755 set here stays with it through the
  // renames to the staged and the installed name.
  if (auto finished = file.finish(0755); !finished) return finished;
  if (auto verified = verifySha256(file.path(), expectedHex); !verified) return verified;
  std::string digest = base::toLowerAscii(base::trimSpace(expectedHex));
  if (auto recorded = writeDigestRecord(staged, digest); !recorded) return recorded;
  return file.moveTo(staged);
}

}  // namespace

// A release without a checksum list ends in an error here, which makes downloadAndStage refuse the
// update.
base::Result<Checksums> Updater::fetchReleaseChecksums(const base::Context& ctx, const Release& release) {
  base::Result<Asset> list = findChecksumAsset(release);
  if (!list) return std::unexpected(list.error());
  return fetchChecksums(client_, ctx, list->BrowserDownloadURL, options_.allowLoopbackHttp);
}

void Updater::reportProgress(int64_t done, int64_t total, const ProgressCallback& callback) {
  {
    std::unique_lock lock(mu_);
    downloadedBytes_ = done;
    downloadTotal_ = total;
    // Whole percent, rounded down: 5,000,000 of 30,000,000 bytes gives 16. With an unknown total
    // the percentage keeps its last value and the division by zero is avoided.
    if (total > 0) downloadProgress_ = static_cast<int>(done * 100 / total);
  }
  // Called without the lock, so the callback may itself call GetStatus.
  if (callback) callback(done, total);
}

base::Status Updater::DownloadUpdate(const base::Context& ctx, ProgressCallback progress) {
  {
    std::unique_lock lock(mu_);
    // A second caller gets ok at once and does not wait, so ok does not mean that a file is
    // staged. The flag is needed beside the state: the checksum list is fetched before the state
    // becomes "downloading", and a check running meanwhile changes the state.
    if (state_ == State::downloading || downloadUnderWay_) return base::ok();
    // An update already staged is not fetched again. After a failed install that kept the file,
    // this also turns the state from "error" back to "ready".
    if (!stagedPath_.empty()) {
      state_ = State::ready;
      stateError_.clear();
      return base::ok();
    }
    downloadUnderWay_ = true;
  }
  // Clears the flag on every way out below, including the error returns; a flag left set would
  // make later downloads return without doing anything.
  struct EndOfDownload {
    Updater& updater;
    ~EndOfDownload() {
      std::unique_lock lock(updater.mu_);
      updater.downloadUnderWay_ = false;
    }
  } endOfDownload{*this};

  std::optional<Release> release;
  {
    std::shared_lock lock(mu_);
    // A copy, so that a later check or ClearCache cannot change the release while it is being
    // downloaded.
    release = latestRelease_;
  }
  if (!release) {
    base::Result<Release> checked = CheckForUpdate(ctx);
    if (!checked) return std::unexpected(checked.error());
    release = std::move(*checked);
  }
  return downloadAndStage(ctx, *release, progress);
}

// Everything that can rule the download out comes first: the asset for this platform, its checksum
// and its address. Only then does the state change to "downloading" and a file get made. Each
// failure is recorded as the state "error", and the TempFile deletes itself on return.
base::Status Updater::downloadAndStage(const base::Context& ctx, const Release& release,
                                       const ProgressCallback& progress) {
  std::optional<Asset> asset = findAsset(release);
  if (!asset) {
    return base::fail(failWith(base::Error(
        fmt::format("no suitable asset found for {}/{}", base::kPlatformOs, base::kPlatformArch))));
  }
  base::Result<Checksums> checksums = fetchReleaseChecksums(ctx, release);
  if (!checksums) {
    return base::fail(failWith(base::Error("couldn't verify download security: " + checksums.error().text() +
                                               ". Please check your internet connection",
                                           {checksums.error()})));
  }
  auto expected = checksums->find(asset->Name);
  // An asset that is not in the list, or has an empty digest there, is refused, as nothing could
  // be compared with it.
  if (expected == checksums->end() || expected->second.empty()) {
    return base::fail(failWith(base::Error(fmt::format(
        "security verification unavailable for {}. The release may be incomplete - please try again later",
        asset->Name))));
  }
  if (auto accepted =
          releasefeed::checkDownloadAddress(asset->BrowserDownloadURL, options_.allowLoopbackHttp);
      !accepted) {
    return base::fail(failWith(accepted.error()));
  }

  {
    std::unique_lock lock(mu_);
    state_ = State::downloading;
    stateError_.clear();
    downloadProgress_ = 0;
    downloadedBytes_ = 0;
    // The size from the release stands in until the server declares a length.
    downloadTotal_ = asset->Size;
  }
  log_.info("downloading yt-dlp update", {{"version", release.TagName}, {"url", asset->BrowserDownloadURL}});

  // The folder must exist before a temporary file can be created in it.
  if (auto created = createFolder(dataDir_); !created) return base::fail(failWith(created.error()));
  base::Result<TempFile> file = TempFile::create(dataDir_);
  if (!file) return base::fail(failWith(file.error()));

  DownloadSink sink(*file, asset->Size,
                    [&](int64_t done, int64_t total) { reportProgress(done, total, progress); });
  http::Request request{.url = asset->BrowserDownloadURL};
  // The request holds a plain pointer, so the sink and the file it writes to must live until the
  // send returns.
  request.sink = &sink;
  auto [downloadCtx, cancel] = base::withTimeout(ctx, kDownloadTimeout, *options_.clock);
  base::Result<http::Response> response =
      releasefeed::sendToAcceptedAddress(client_, downloadCtx, request, options_.allowLoopbackHttp);
  cancel();
  if (!response) return base::fail(failWith(response.error()));
  if (response->status != 200) {
    return base::fail(failWith(base::Error(fmt::format("download failed with status {}", response->status))));
  }

  // Until it is verified the file keeps its temporary name, which nothing runs
  // and which the next start removes if we die first.
  fs::path staged = stagedBinaryPath();
  if (base::Status done = stage(*file, expected->second, staged); !done) {
    // stage may fail after the record was written or even after the rename, so both names are
    // cleared.
    removeStaged(staged);
    return base::fail(failWith(done.error()));
  }

  {
    // The path is published only now, so InstallUpdate cannot pick up a file that is still being
    // verified.
    std::unique_lock lock(mu_);
    stagedPath_ = staged;
    downloadProgress_ = 100;
    state_ = State::ready;
    stateError_.clear();
  }
  log_.info("yt-dlp update downloaded", {{"version", release.TagName}, {"path", staged}});
  return base::ok();
}

}  // namespace ytdlpupdate

// Downloading an update asset: checksums first, then the bytes, streamed to
// disk and hashed on the way, kept only when the digest matched.
#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <optional>

#include "base/file.h"
#include "base/hash.h"
#include "base/http/body_sink.h"
#include "base/releasefeed/download_address.h"
#include "base/system_error.h"
#include "updater/updater.h"
#include "zentriupdate/asset_handler.h"

namespace zentriupdate {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDownloadPrefix = "zentriupdate-download-";

// The whole field must be one non-negative number that fits: "1024" gives 1024, while "1024,
// 1024", "12kB", "-5" and an overflowing value all give -1, the same as no header.
int64_t announcedLength(const http::Headers& headers) {
  std::optional<std::string_view> field = headers.get("Content-Length");
  if (!field) return -1;
  int64_t length = 0;
  auto [end, ec] = std::from_chars(field->data(), field->data() + field->size(), length);
  if (ec != std::errc() || end != field->data() + field->size() || length < 0) return -1;
  return length;
}

// The download file: removed again unless kept.
class DownloadFile {
 public:
  // mkostemp creates a new file and overwrites the X's in `pattern` with the name it chose, so
  // `pattern` is the real path by the time File receives it.
  static base::Result<DownloadFile> create(const fs::path& folder) {
    std::string pattern = (folder / (std::string(kDownloadPrefix) + "XXXXXX")).string();
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return base::fail(base::systemError("create a file in " + folder.string(), errno));
    return DownloadFile(base::File(fd, pattern));
  }

  DownloadFile(DownloadFile&&) = default;
  ~DownloadFile() {
    // An empty path marks an object whose path was moved into another one, which then has the duty
    // to remove the file.
    if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
  }

  base::File& file() { return file_; }
  const fs::path& path() const { return path_; }
  // Disarms the destructor. Call it only once the contents are verified, since the file outlives
  // this object from then on.
  fs::path keep() {
    kept_ = true;
    return path_;
  }

 private:
  // path_ is read from file_, because the parameter has been moved from by then; file_ must
  // therefore stay declared before path_.
  explicit DownloadFile(base::File file) : file_(std::move(file)), path_(file_.path()) {}

  base::File file_;
  fs::path path_;
  bool kept_ = false;
};

// Takes the body of a 200 answer into the file, hashing and counting it,
// and reports the progress of every piece.
class DownloadSink final : public http::BodySink {
 public:
  // Keeps references only, so the file, the callback and the logger must all outlive the sink.
  DownloadSink(base::File& file, const ProgressCallback& progress, const base::log::Logger& log)
      : file_(file), progress_(progress), log_(log) {}

  // Any status but 200 is accepted without error and its body dropped, so that an error page never
  // reaches the file or the hash and Download can still report the status. For a 200 the progress
  // starts with a call for 0 bytes.
  base::Status begin(int status, const http::Headers& headers) override {
    keeping_ = status == 200;
    if (!keeping_) return base::ok();
    total_ = announcedLength(headers);
    log_.info("download size", {{"bytes", total_}});
    if (progress_) progress_(0, total_);
    return base::ok();
  }

  // The file comes first, then the hash and the count, so a piece that failed to be written is
  // neither hashed nor reported. Pieces of 4096 and 1000 bytes report 4096, then 5096.
  base::Status write(std::string_view chunk) override {
    if (!keeping_) return base::ok();
    if (auto written = file_.writeAll(std::as_bytes(std::span(chunk.data(), chunk.size()))); !written) {
      // Remembered as well as returned, so that Download can tell a disk failure from a network
      // one.
      writeError_ = written.error();
      return written;
    }
    hasher_.update(chunk);
    received_ += static_cast<int64_t>(chunk.size());
    if (progress_) progress_(received_, total_);
    return base::ok();
  }

  const std::optional<base::Error>& writeError() const { return writeError_; }
  // Finishes the running hash, so call it after the last write.
  [[nodiscard]] base::Result<base::Digest> digest() { return hasher_.finish(); }

 private:
  base::File& file_;
  const ProgressCallback& progress_;
  const base::log::Logger& log_;
  bool keeping_ = false;
  int64_t total_ = -1;
  int64_t received_ = 0;
  base::Hasher hasher_{base::HashAlgorithm::kSha256};
  std::optional<base::Error> writeError_;
};

base::Error securityCheckFailed(const base::Error& cause) {
  return base::Error(
      "security check failed - the downloaded file doesn't match the expected checksum. This could indicate "
      "a "
      "corrupted download or a security issue. Please try again: " +
          cause.text(),
      {cause});
}

}  // namespace

// The path is handed out only at the very end. Until then `file` owns the download, and each early
// return after its creation removes it. The digest comes from the bytes as they streamed through
// the sink, so the file isn't read again.
base::Result<fs::path> AssetHandler::Download(const base::Context& ctx, const updater::Release& release) {
  if (release.AssetURL.empty()) return base::fail("no asset URL found for this platform");

  // A null checksums_ becomes an error here, which is why ValidateDigest below can use the pointer
  // without another test.
  base::Result<updater::ChecksumMap> checksums =
      checksums_ ? checksums_->FetchChecksums(ctx, release) : base::fail("no checksum source");
  if (!checksums) {
    return base::fail(
        base::Error("failed to fetch checksums for security verification: " + checksums.error().text() +
                        ". Please check your internet connection and try again",
                    {checksums.error()}));
  }

  const base::log::Logger& log = options_.logger;
  log.info("downloading release asset", {{"url", release.AssetURL}, {"name", release.AssetName}});
  base::Result<fs::path> parent = folder();
  if (!parent) return base::fail(base::wrap(parent.error(), "failed to create temp file"));
  base::Result<DownloadFile> file = DownloadFile::create(*parent);
  if (!file) return base::fail(base::wrap(file.error(), "failed to create temp file"));

  std::shared_ptr<http::Doer> client = options_.client;
  if (!client) client = std::make_shared<http::Client>(updater::updateHttpClient());
  // Declared after `file`, so it is destroyed first and its reference to the open file stays
  // valid.
  DownloadSink sink(file->file(), progress_, log);
  http::Request request{.url = release.AssetURL};
  request.sink = &sink;
  base::Result<http::Response> response =
      releasefeed::sendToAcceptedAddress(*client, ctx, request, options_.allowLoopbackHttp);
  // Asked before the response's own error: a failed disk write also makes the request fail, and
  // would otherwise be reported as a download problem.
  if (!response && sink.writeError()) {
    return base::fail(base::wrap(*sink.writeError(), "failed to write downloaded file"));
  }
  if (!response) return base::fail(base::wrap(response.error(), "failed to download asset"));
  if (response->status != 200)
    return base::fail(fmt::format("download failed with status: {}", response->status));
  // Closed before the checksum is judged, because the digest covers the bytes handed to the file
  // and says nothing of an error that shows up only on closing.
  if (auto closed = file->file().close(); !closed) {
    return base::fail(base::wrap(closed.error(), "failed to close temp file"));
  }

  log.info("validating checksum");
  base::Result<base::Digest> digest = sink.digest();
  if (!digest) return base::fail(base::wrap(digest.error(), "failed to read downloaded file for validation"));
  // The received length isn't compared with the announced one; a body that was cut short shows up
  // here as a different digest.
  if (auto valid = checksums_->ValidateDigest(digest->hex(), release.AssetName, *checksums); !valid) {
    return base::fail(securityCheckFailed(valid.error()));
  }
  return file->keep();
}

}  // namespace zentriupdate

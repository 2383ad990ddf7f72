/*
 * Speaks the tus protocol through one path: send() prepares each request and turns a 412 into a
 * protocol error, and the calling method maps the other statuses to error kinds. CreateUpload and
 * GetUpload produce the TusUpload that Transfer then advances, one patch() at a time, by the
 * offsets the service reports. The input must already stand at RemoteOffset when Transfer starts.
 * The list of extensions is the only member that changes after construction, and mu_ guards it.
 */
#include "storage/tus_client.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/strings.h"
#include "storage/tus_errors.h"
#include "storage/upload_location.h"

namespace storage {
namespace {

// The whole trimmed value must be a non-negative number that fits: "12" gives 12, while "12a",
// "-1" or an overflowing value gives nothing, just as an absent header does.
std::optional<int64_t> integerHeader(const http::Response& r, std::string_view name) {
  auto v = r.headers.get(name);
  if (!v) return std::nullopt;
  std::string_view text = base::trimSpace(*v);
  int64_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size() || out < 0) return std::nullopt;
  return out;
}

// A chunk of the input as a request body, ending after `length` bytes.
class ChunkBody final : public http::BodySource {
 public:
  ChunkBody(base::SeekableReader& input, uint64_t length) : input_(input), length_(length), left_(length) {}

  base::Result<size_t> read(const base::Context&, std::span<char> buffer) override {
    if (left_ == 0) return size_t{0};
    // Never asks for more than the chunk has left, so the input ends up exactly at the start of
    // the next chunk.
    size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), left_));
    auto n = input_.read(std::as_writable_bytes(buffer.first(want)));
    if (!n) return base::fail(n.error());
    // The full length was announced through size(), so an input that runs dry early is a failure
    // and not a shorter chunk.
    if (*n == 0) return base::fail(ErrInputEnded);
    left_ -= *n;
    return *n;
  }
  std::optional<uint64_t> size() const override { return length_; }

 private:
  base::SeekableReader& input_;
  const uint64_t length_;
  uint64_t left_;
};

}  // namespace

TusClient::TusClient(std::string endpoint, http::Doer& http, RequestHook hook)
    : endpoint_(std::move(endpoint)), http_(http), hook_(std::move(hook)) {}

base::Result<http::Response> TusClient::send(const base::Context& ctx, http::Request request,
                                             bool resumable) {
  if (resumable) request.headers.set("Tus-Resumable", std::string(kTusVersion));
  // Runs after the version header is set, so the hook sees the request as it will be sent and has
  // the last word on its headers.
  if (hook_) hook_(request);
  auto response = http_.send(ctx, request);
  if (!response) return response;
  if (response->status == 412) {
    std::string offered(response->headers.get("Tus-Version").value_or(""));
    return base::fail(base::Error::withIdentity(
        fmt::format("{}: request protocol version {:?}, server supported versions are {:?}",
                    ErrProtocol.text(), kTusVersion, offered),
        ErrProtocol));
  }
  return response;
}

base::Result<TusUpload> TusClient::GetUpload(const base::Context& ctx, const std::string& address) {
  auto r = send(ctx, http::Request{.method = "HEAD", .url = address});
  if (!r) return base::fail(r.error());
  // A 403 counts as not found here, whereas patch() reports it as forbidden.
  if (r->status == 403 || r->status == 404 || r->status == 410) {
    return base::fail(tusStatusError(ErrUploadNotFound, r->status, r->body));
  }
  if (r->status != 200) return base::fail(tusStatusError(ErrUnexpectedResponse, r->status, r->body));
  auto offset = integerHeader(*r, "Upload-Offset");
  if (!offset) return base::fail(tusStatusError(ErrUnexpectedResponse, r->status, "missing Upload-Offset"));
  TusUpload upload;
  upload.Location = address;
  upload.RemoteOffset = *offset;
  // A missing or unreadable length becomes 0, which stands for unknown. The check below then has
  // nothing to compare with, and Transfer would send nothing for such an upload until its size is
  // filled in.
  upload.RemoteSize = integerHeader(*r, "Upload-Length").value_or(0);
  if (upload.RemoteSize > 0 && upload.RemoteOffset > upload.RemoteSize) {
    return base::fail(offsetPastTheEnd(r->status, upload.RemoteOffset, upload.RemoteSize));
  }
  if (auto m = r->headers.get("Upload-Metadata")) upload.Metadata = decodeTusMetadata(*m);
  return upload;
}

// The lock is held only to copy or store the list, never during the request. Callers that arrive
// together before the list is known may therefore each ask, and the last answer is kept. A failed
// request stores nothing, so the next call asks again.
base::Status TusClient::ensureCreation(const base::Context& ctx) {
  std::vector<std::string> extensions;
  {
    std::lock_guard lock(mu_);
    if (extensions_) extensions = *extensions_;
  }
  if (extensions.empty()) {
    // Capabilities are asked without the Tus-Resumable header, as the
    // protocol has it.
    auto r = send(ctx, http::Request{.method = "OPTIONS", .url = endpoint_}, false);
    if (r && r->status != 200 && r->status != 204) {
      // Turning an unwanted status into an error here gives it the same wrapping below as a
      // request that failed outright.
      r = base::fail(tusStatusError(ErrUnexpectedResponse, r->status, r->body));
    }
    if (!r) return base::fail(base::wrap(r.error(), "cannot obtain server capabilities"));
    for (const std::string& e : base::split(r->headers.get("Tus-Extension").value_or(""), ",")) {
      extensions.emplace_back(base::trimSpace(e));
    }
    std::lock_guard lock(mu_);
    extensions_ = extensions;
  }
  if (std::find(extensions.begin(), extensions.end(), "creation") == extensions.end()) {
    return base::fail(
        base::Error::withIdentity(ErrUnsupportedFeature.text() + ": creation", ErrUnsupportedFeature));
  }
  return base::ok();
}

base::Result<TusUpload> TusClient::CreateUpload(const base::Context& ctx, int64_t length,
                                                const TusMetadata& metadata) {
  if (auto supported = ensureCreation(ctx); !supported) return base::fail(supported.error());
  http::Request request{.method = "POST", .url = endpoint_};
  // Creation only announces the length; the bytes follow in Transfer, which is why the returned
  // upload starts at offset 0.
  request.headers.set("Content-Length", "0");
  request.headers.set("Upload-Length", std::to_string(length));
  if (!metadata.empty()) request.headers.set("Upload-Metadata", encodeTusMetadata(metadata));
  auto r = send(ctx, std::move(request));
  if (!r) return base::fail(r.error());
  if (r->status == 413) return base::fail(tusStatusError(ErrLargeUpload, r->status, r->body));
  if (r->status != 201) return base::fail(tusStatusError(ErrUnexpectedResponse, r->status, r->body));
  auto location = r->headers.get("Location");
  if (!location || location->empty()) {
    return base::fail(tusStatusError(ErrUnexpectedResponse, r->status, "missing Location"));
  }
  // The Location header may be relative, and later requests use the stored address as it is, so it
  // is resolved against the endpoint first.
  auto address = resolveLocation(endpoint_, *location);
  if (!address) return base::fail(address.error());
  return TusUpload{*address, 0, length, metadata};
}

// Streams from wherever the input stands and does not seek, so that position has to match the
// Upload-Offset header. The upload itself is left unchanged; the caller decides what to do with
// the returned offset.
base::Result<int64_t> TusClient::patch(const base::Context& ctx, const TusUpload& upload,
                                       base::SeekableReader& input, int64_t length) {
  http::Request request{.method = "PATCH", .url = upload.Location};
  request.headers.set("Upload-Offset", std::to_string(upload.RemoteOffset));
  request.body = http::Body::stream(std::make_shared<ChunkBody>(input, static_cast<uint64_t>(length)),
                                    "application/offset+octet-stream");
  auto r = send(ctx, std::move(request));
  if (!r) return base::fail(r.error());
  switch (r->status) {
    case 204:
      break;
    case 404:
    case 410:
      return base::fail(tusStatusError(ErrUploadNotFound, r->status, r->body));
    case 409:
      return base::fail(tusStatusError(ErrOffsetMismatch, r->status, r->body));
    case 413:
      return base::fail(tusStatusError(ErrLargeUpload, r->status, r->body));
    case 403:
      return base::fail(tusStatusError(ErrUploadForbidden, r->status, r->body));
    default:
      return base::fail(tusStatusError(ErrUnexpectedResponse, r->status, r->body));
  }
  auto offset = integerHeader(*r, "Upload-Offset");
  if (!offset) return base::fail(tusStatusError(ErrUnexpectedResponse, r->status, "missing Upload-Offset"));
  return *offset;
}

// With 10 bytes to send and a chunk size of 4, the requests carry 4, 4 and 2 bytes. chunkSize must
// be positive. After a failure the input may have been read part of the way into a chunk while
// RemoteOffset still marks its start, so it must be repositioned before another attempt.
base::Status TusClient::Transfer(const base::Context& ctx, TusUpload& upload, base::SeekableReader& input,
                                 int64_t chunkSize) {
  while (upload.RemoteOffset < upload.RemoteSize) {
    int64_t length = std::min(chunkSize, upload.RemoteSize - upload.RemoteOffset);
    auto offset = patch(ctx, upload, input, length);
    if (!offset) return base::fail(offset.error());
    // Without this check an offset beyond the end would finish the loop and pass for success. The
    // status is given as 204 because patch() returns an offset for no other.
    if (*offset > upload.RemoteSize) return base::fail(offsetPastTheEnd(204, *offset, upload.RemoteSize));
    if (*offset <= upload.RemoteOffset) {
      // No progress would send the same bytes for ever.
      return base::fail(tusStatusError(ErrUnexpectedResponse, 204,
                                       "Upload-Offset " + std::to_string(*offset) +
                                           " after a chunk sent at " + std::to_string(upload.RemoteOffset)));
    }
    // For example, if 4 bytes were sent from offset 0 and the service reports 3, the input stands
    // at 4 and goes back to 3, where the next chunk starts.
    if (*offset != upload.RemoteOffset + length) {
      // The service kept a different amount than was sent: continue from
      // what it has, so nothing is skipped or sent twice.
      if (auto moved = input.seek(*offset, base::Whence::kStart); !moved) return base::fail(moved.error());
    }
    // Moves only once the input is in place, so a failed seek leaves the last offset at which both
    // agreed.
    upload.RemoteOffset = *offset;
  }
  return base::ok();
}

}  // namespace storage

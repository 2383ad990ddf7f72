// Our tus 1.0.0 client (core protocol and the creation extension) over the
// program's HTTP client: look an upload up, create one, and send its bytes
// in PATCH chunks from the service's offset.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/http/doer.h"
#include "base/reader.h"
#include "storage/tus_metadata.h"

namespace storage {

inline constexpr std::string_view kTusVersion = "1.0.0";

struct TusUpload {
  std::string Location;  // absolute address of the upload
  int64_t RemoteOffset = 0;
  int64_t RemoteSize = 0;
  TusMetadata Metadata;
};

class TusClient {
 public:
  // Called on every request before it is sent (the credential goes on here).
  using RequestHook = std::function<void(http::Request&)>;

  // `endpoint` must be an absolute address (see parseEndpoint).
  TusClient(std::string endpoint, http::Doer& http, RequestHook hook);

  const std::string& endpoint() const { return endpoint_; }

  // HEAD at `address`: offset, length (0 when not given) and metadata.
  [[nodiscard]] base::Result<TusUpload> GetUpload(const base::Context& ctx, const std::string& address);
  // POST to the endpoint; learns the service's extensions first, once.
  [[nodiscard]] base::Result<TusUpload> CreateUpload(const base::Context& ctx, int64_t length,
                                                     const TusMetadata& metadata);
  // Sends the input from its current position, which must be the upload's
  // offset, in PATCH requests of at most `chunkSize` bytes, never past the
  // upload's length; the offset follows every accepted chunk.
  [[nodiscard]] base::Status Transfer(const base::Context& ctx, TusUpload& upload,
                                      base::SeekableReader& input, int64_t chunkSize);

 private:
  [[nodiscard]] base::Result<http::Response> send(const base::Context& ctx, http::Request request,
                                                  bool resumable = true);
  [[nodiscard]] base::Status ensureCreation(const base::Context& ctx);
  [[nodiscard]] base::Result<int64_t> patch(const base::Context& ctx, const TusUpload& upload,
                                            base::SeekableReader& input, int64_t length);

  const std::string endpoint_;
  http::Doer& http_;
  const RequestHook hook_;

  std::mutex mu_;
  std::optional<std::vector<std::string>> extensions_;  // learned once
};

}  // namespace storage

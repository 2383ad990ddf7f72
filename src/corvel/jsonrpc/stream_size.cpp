// The size of a stream without fetching it whole: every content blob but
// the last is full, so the descriptor and the last content blob suffice.
#include <exception>

#include "base/hex.h"
#include "corvel/errors/errors.h"
#include "corvel/jsonrpc/claim.h"
#include "corvel/stream/blob.h"
#include "corvel/stream/sd_blob.h"

namespace corvel::jsonrpc {

namespace {

base::Result<std::string> fetchBlob(const base::Context& ctx, http::Client client,
                                    const BlobStoreSettings& store, std::string_view hash) {
  auto bounded = base::withTimeout(ctx, store.timeout);
  http::Request request;
  request.url = store.baseAddress + base::encodeHex(hash);
  auto response = client.send(bounded.ctx, request);
  bounded.cancel();
  if (!response) return base::fail(errors::Err(response.error()));
  return std::move(response->body);
}

}  // namespace

base::Result<std::uint64_t> Claim::GetStreamSizeByMagic(const base::Context& ctx, http::Client client,
                                                        const BlobStoreSettings& store) const {
  if (!Value.has_stream()) return base::fail(errors::Err("this claim is not a stream"));

  auto descriptorBody = fetchBlob(ctx, client, store, Value.stream().source().sd_hash());
  if (!descriptorBody) return base::fail(descriptorBody.error());
  stream::SDBlob descriptor;
  if (auto read = descriptor.UnmarshalJSON(*descriptorBody); !read) return base::fail(read.error());

  // The last entry is the terminator, so the last content blob is the one before it.
  const size_t entries = descriptor.BlobInfos.size();
  if (entries < 2) return base::fail(errors::Err("stream descriptor lists no content blob"));
  const stream::BlobInfo& last = descriptor.BlobInfos[entries - 2];
  std::uint64_t size = static_cast<std::uint64_t>(entries - 2) * stream::kMaxBlobPlaintextSize;

  auto lastBody = fetchBlob(ctx, client, store, last.BlobHash);
  if (!lastBody) return base::fail(lastBody.error());
  try {
    auto plaintext = stream::Blob(std::move(*lastBody)).Plaintext(descriptor.Key, last.IV);
    if (!plaintext) return base::fail(errors::Err(plaintext.error()));
    return size + plaintext->size();
  } catch (const std::exception&) {
    return base::fail(errors::Err("recovered from DecryptBlob panic for blob {}", last.BlobHash));
  }
}

}  // namespace corvel::jsonrpc

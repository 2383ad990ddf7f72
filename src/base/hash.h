// SHA-256 and MD5 digests over OpenSSL's EVP interface, one-shot or fed
// piece by piece, and of whole files read in large chunks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

struct evp_md_ctx_st;

namespace base {

enum class HashAlgorithm { kSha256, kMd5 };

struct Digest {
  std::vector<std::uint8_t> bytes;
  // Two lower-case hex digits per byte.
  std::string hex() const;
};

// A digest fed incrementally, for inputs of any size.
class Hasher {
 public:
  explicit Hasher(HashAlgorithm algorithm);
  ~Hasher();
  Hasher(Hasher&& other) noexcept;
  Hasher& operator=(Hasher&& other) noexcept;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  void update(std::span<const std::uint8_t> bytes);
  void update(std::string_view bytes);

  // The digest of everything fed since construction or the last finish;
  // the hasher then starts over. A failure of the library shows here.
  [[nodiscard]] Result<Digest> finish();

 private:
  void start();
  void failWith(std::string_view step);

  HashAlgorithm algorithm_;
  evp_md_ctx_st* ctx_ = nullptr;
  std::optional<Error> error_;
};

[[nodiscard]] Result<Digest> hashBytes(HashAlgorithm algorithm, std::string_view bytes);

struct FileDigest {
  Digest digest;
  std::uint64_t size = 0;  // bytes read
};

// Reads the file from start to end in chunks of 1 MiB; stops with the
// context's error when it ends first.
[[nodiscard]] Result<FileDigest> hashFile(HashAlgorithm algorithm, const std::filesystem::path& path,
                                          const Context& ctx = Context::background());

}  // namespace base

/*
 * Computes digests through an OpenSSL context that a Hasher owns and reuses. update feeds the
 * context; finish reads the result out and starts it again for the next input. A library failure
 * is stored in error_, later updates are skipped, and finish returns it, so callers check in one
 * place. hashBytes and hashFile each run one Hasher from start to finish.
 */
#include "base/hash.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "base/hex.h"

namespace base {

namespace {

constexpr size_t kFileChunk = 1 << 20;

std::string_view nameOf(HashAlgorithm algorithm) {
  return algorithm == HashAlgorithm::kSha256 ? "sha-256" : "md5";
}

const EVP_MD* mdOf(HashAlgorithm algorithm) {
  return algorithm == HashAlgorithm::kSha256 ? EVP_sha256() : EVP_md5();
}

// The library's reason for the last failure on this thread.
std::string opensslReason() {
  // Takes the earliest entry of this thread's error queue and empties the rest, so a later failure
  // cannot report leftovers of this one.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

std::string errnoText(int err) { return std::error_code(err, std::generic_category()).message(); }

// Closes the file on every way out of hashFile, including the early returns.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string Digest::hex() const { return encodeHex(bytes); }

Hasher::Hasher(HashAlgorithm algorithm) : algorithm_(algorithm) { start(); }

// A moved-from hasher has a null ctx_, which EVP_MD_CTX_free accepts.
Hasher::~Hasher() { EVP_MD_CTX_free(ctx_); }

Hasher::Hasher(Hasher&& other) noexcept
    : algorithm_(other.algorithm_),
      ctx_(std::exchange(other.ctx_, nullptr)),
      error_(std::move(other.error_)) {}

Hasher& Hasher::operator=(Hasher&& other) noexcept {
  if (this != &other) {
    EVP_MD_CTX_free(ctx_);
    algorithm_ = other.algorithm_;
    ctx_ = std::exchange(other.ctx_, nullptr);
    error_ = std::move(other.error_);
  }
  return *this;
}

void Hasher::start() {
  error_.reset();
  // Allocated once and then kept; EVP_DigestInit_ex resets an existing context for a new digest.
  if (ctx_ == nullptr) ctx_ = EVP_MD_CTX_new();
  if (ctx_ == nullptr) return failWith("allocate");
  if (EVP_DigestInit_ex(ctx_, mdOf(algorithm_), nullptr) != 1) failWith("start");
}

void Hasher::failWith(std::string_view step) {
  // Keeps the first failure, so a later step cannot cover up the cause.
  if (!error_)
    error_ = Error(fmt::format("failed to {} {} digest: {}", step, nameOf(algorithm_), opensslReason()));
}

void Hasher::update(std::span<const std::uint8_t> bytes) {
  // The error check also guards ctx_, which is null when its allocation failed.
  if (error_ || bytes.empty()) return;
  if (EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) failWith("update");
}

void Hasher::update(std::string_view bytes) {
  update(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

Result<Digest> Hasher::finish() {
  Digest digest;
  if (!error_) {
    // Sized for the largest digest, then cut to the length OpenSSL reports: 32 bytes for SHA-256,
    // 16 for MD5.
    digest.bytes.resize(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx_, digest.bytes.data(), &length) == 1) {
      digest.bytes.resize(length);
    } else {
      failWith("finish");
    }
  }
  // Taken out before start(), which clears error_ and may store a new one; that new error would
  // belong to the next digest.
  std::optional<Error> failure = std::move(error_);
  start();
  if (failure) return fail(*failure);
  return digest;
}

Result<Digest> hashBytes(HashAlgorithm algorithm, std::string_view bytes) {
  Hasher hasher(algorithm);
  hasher.update(bytes);
  return hasher.finish();
}

Result<FileDigest> hashFile(HashAlgorithm algorithm, const std::filesystem::path& path, const Context& ctx) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(fmt::format("failed to open {}: {}", path.string(), errnoText(errno)));
  Hasher hasher(algorithm);
  std::vector<std::uint8_t> buffer(kFileChunk);
  FileDigest result;
  for (;;) {
    // Checked before each read, also after an interrupted one; a read already under way is not
    // broken off.
    if (auto err = ctx.err()) return fail(*err);
    ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(fmt::format("failed to read {}: {}", path.string(), errnoText(errno)));
    if (n == 0) break;
    hasher.update(std::span(buffer.data(), static_cast<size_t>(n)));
    // Counts the bytes that were hashed instead of asking the file system, so size and digest
    // agree even if the file changes meanwhile.
    result.size += static_cast<std::uint64_t>(n);
  }
  Result<Digest> digest = hasher.finish();
  if (!digest) return fail(digest.error());
  result.digest = std::move(*digest);
  return result;
}

}  // namespace base

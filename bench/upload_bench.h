// What the package and upload benchmarks share: random input files, timing,
// a clean store between runs, and the outside programs they are measured
// against (curl, openssl, zip, tus-js-client), each run as a child with its
// own wall time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

[[noreturn]] void die(const std::string& what);

// `size` bytes of a fixed pseudo-random stream, so that nothing compresses.
void writeRandomFile(const fs::path& path, int64_t size, uint32_t seed);

// A downloaded video's files as its file rows know them.
struct StreamFile {
  fs::path path;
  int64_t size = 0;
  std::string checksum;  // "sha256:<hex>"
};
// The 2 GiB of one video in `folder` (a video and an audio stream, a second
// audio stream and the metadata file), written when missing, with their
// checksums.
std::vector<StreamFile> streamFiles(const fs::path& folder);
// A folder of its own under /tmp unless the first argument names one.
fs::path workFolder(int argc, char** argv, const char* pattern);

double median(std::vector<double> values);

template <typename F>
double timed(F&& f);

// Empties `folder` (making it when missing) and flushes the disk, so no run
// pays for the write-back of another.
void settle(const fs::path& folder);

// Runs a program without a shell; dies with its standard error on failure.
// Answers its standard output.
std::string run(const std::vector<std::string>& argv);

// A new upload of `size` bytes at the tus endpoint, by our client; its
// address.
std::string createUpload(const std::string& endpoint, int64_t size);
// Seconds of one streaming `curl -X PATCH` of the whole file to a new
// upload (the creation is not timed).
double curlPatch(const std::string& endpoint, const fs::path& file);
// Seconds tus-js-client reports for uploading the file, Node's start left
// out.
double tusJsUpload(const std::string& endpoint, const fs::path& file, int64_t chunkSize);
// Seconds of `openssl dgst -sha256` over the file.
double opensslDigest(const fs::path& file);

}  // namespace bench

#include <chrono>

template <typename F>
double bench::timed(F&& f) {
  auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

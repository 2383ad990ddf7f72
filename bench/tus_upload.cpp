// Uploads the same 1 GiB file to the same real tus server (@tus/server with
// @tus/file-store on 127.0.0.1) with our client and with tus-js-client, at
// the same chunk size, alternating, three times each. Ours includes the
// SHA-256 pass over the file that every upload makes; tus-js-client's own
// timing leaves out Node's start.
//
// Usage: tus_upload [folder for the file and the store, default: under /tmp]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/broken_pipe_signal.h"
#include "base/file.h"
#include "base/proc/command.h"
#include "peers/tus_server_process.h"
#include "storage/tus_storage.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kSize = int64_t{1} << 30;

void writeFile(const fs::path& path) {
  std::vector<uint64_t> block((8 << 20) / sizeof(uint64_t));
  std::mt19937_64 random(7);
  std::ofstream out(path, std::ios::binary);
  for (int64_t left = kSize; left > 0; left -= static_cast<int64_t>(block.size() * 8)) {
    for (auto& w : block) w = random();
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
  }
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void clearStore(const fs::path& store) {
  for (const auto& e : fs::directory_iterator(store)) fs::remove_all(e.path());
  ::sync();
}

double ours(const std::string& endpoint, const fs::path& file) {
  auto start = std::chrono::steady_clock::now();
  auto storage = storage::NewTusStorage(endpoint, "bench", "bench");
  auto input = base::File::open(file);
  if (!storage || !input) std::exit(1);
  auto started = storage->Upload(base::Context::background(), *input, "UCbench", "bench", "bench.zip", "");
  if (!started) {
    std::fprintf(stderr, "upload failed: %s\n", started.error().text().c_str());
    std::exit(1);
  }
  double prepared = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("  ours: checksum and creation %.3f s\n", prepared);
  if (auto done = started->stream->Wait(); !done) {
    std::fprintf(stderr, "upload failed: %s\n", done.error().text().c_str());
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double theirs(const fs::path& node, const std::string& endpoint, const fs::path& file) {
  proc::Command cmd(proc::Options{
      .program = node,
      .args = {(peers::peersDir() / "tus_js_upload.mjs").string(), endpoint, file.string(),
               std::to_string(storage::kTusChunkSize)},
      .workingDir = peers::peersDir(),
      .standardOutput = proc::Stream::Capture,
      .standardError = proc::Stream::Capture,
  });
  if (!cmd.start() || !cmd.wait()) {
    std::fprintf(stderr, "tus-js-client failed: %s\n", cmd.capturedStderr().c_str());
    std::exit(1);
  }
  return std::stod(cmd.capturedStdout());
}

}  // namespace

int main(int argc, char** argv) {
  base::ignoreBrokenPipeSignal();
  fs::path root;
  if (argc > 1) {
    root = argv[1];
    fs::create_directories(root);
  } else {
    std::string pattern = "/tmp/tus-upload-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    root = pattern;
  }
  fs::path file = root / "package.zip";
  fs::path store = root / "store";
  fs::create_directories(store);
  if (!fs::exists(file) || static_cast<int64_t>(fs::file_size(file)) != kSize) writeFile(file);
  auto node = peers::findNode();
  if (!node) {
    std::fprintf(stderr, "%s\n", node.error().text().c_str());
    return 1;
  }
  auto server = peers::TusServerProcess::start(store);
  if (!server) {
    std::fprintf(stderr, "%s\n", server.error().text().c_str());
    return 1;
  }
  std::vector<double> a, b;
  for (int round = 0; round < 3; ++round) {
    clearStore(store);
    a.push_back(ours((*server)->endpoint(), file));
    clearStore(store);
    b.push_back(theirs(*node, (*server)->endpoint(), file));
    std::printf("round %d: ours %.3f s, tus-js-client %.3f s\n", round + 1, a.back(), b.back());
  }
  clearStore(store);
  server->reset();
  if (argc <= 1) fs::remove_all(root);
  double o = median(a), t = median(b);
  std::printf("ours %.3f s\ntus-js-client %.3f s\nratio %.3f\n", o, t, o / t);
  return 0;
}

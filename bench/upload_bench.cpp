/*
 * Timings come from child processes started through run(), which captures both output streams and
 * ends the benchmark when a start or wait fails. curlPatch() first makes an upload with our own
 * client and then times the child alone, tusJsUpload() takes the figure its script prints, and
 * opensslDigest() times the whole child, process start included. Input files are generated once,
 * kept in the folder and reused by later calls that find them at the right size.
 */
#include "upload_bench.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "base/context.h"
#include "base/hash.h"
#include "base/http/shared_client.h"
#include "base/proc/command.h"
#include "peers/tus_server_process.h"
#include "storage/tus_client.h"

namespace bench {

void die(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  // exit() does not unwind the stack, so destructors of the callers' local objects do not run.
  std::exit(1);
}

void writeRandomFile(const fs::path& path, int64_t size, uint32_t seed) {
  std::vector<uint64_t> block((8 << 20) / sizeof(uint64_t));
  std::mt19937_64 random(seed);
  std::ofstream out(path, std::ios::binary);
  for (int64_t left = size; left > 0;) {
    for (auto& w : block) w = random();
    // The block is refilled whole, but the last write is cut to what is left: 64 MiB less 4096
    // bytes takes seven full 8 MiB writes and one of 8 MiB less 4096.
    auto n = std::min<int64_t>(left, static_cast<int64_t>(block.size() * sizeof(uint64_t)));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
  if (!out) die("cannot write " + path.string());
}

std::vector<StreamFile> streamFiles(const fs::path& folder) {
  // The 4096 bytes missing from the m4a are those of the JSON file, so the four sizes add up to
  // exactly 2048 MiB.
  const std::vector<std::pair<std::string, int64_t>> layout = {
      {"abc123.f137.mp4", int64_t{1536} << 20},
      {"abc123.f251.webm", int64_t{448} << 20},
      {"abc123.f140.m4a", (int64_t{64} << 20) - 4096},
      {"abc123.info.json", 4096},
  };
  fs::create_directories(folder);
  std::vector<StreamFile> files;
  for (size_t i = 0; i < layout.size(); ++i) {
    fs::path p = folder / layout[i].first;
    // Only the size decides reuse; the checksum below is read from disk, so it fits whatever
    // content is there. Seeds 1 to 4 keep the files different.
    if (!fs::exists(p) || static_cast<int64_t>(fs::file_size(p)) != layout[i].second) {
      writeRandomFile(p, layout[i].second, static_cast<uint32_t>(i + 1));
    }
    auto hashed = base::hashFile(base::HashAlgorithm::kSha256, p);
    if (!hashed) die(hashed.error().text());
    files.push_back({p, layout[i].second, "sha256:" + hashed->digest.hex()});
  }
  return files;
}

fs::path workFolder(int argc, char** argv, const char* pattern) {
  if (argc > 1) {
    fs::create_directories(argv[1]);
    return argv[1];
  }
  std::string name = std::string("/tmp/") + pattern + "-XXXXXX";
  // mkdtemp() overwrites the X's in place, so name holds the real path afterwards.
  if (!mkdtemp(name.data())) die("cannot make a folder under /tmp");
  return name;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Needs at least one value. Five values give the third smallest; an even count gives the upper
  // of the middle two.
  return values[values.size() / 2];
}

void settle(const fs::path& folder) {
  // The folder itself stays: a server may hold it open.
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(folder)) fs::remove_all(entry.path());
  ::sync();
}

std::string run(const std::vector<std::string>& argv) {
  proc::Options options;
  options.program = argv.at(0);
  options.args.assign(argv.begin() + 1, argv.end());
  // A relative path among the arguments is looked up from this folder, not the caller's.
  options.workingDir = peers::peersDir();
  options.standardOutput = proc::Stream::Capture;
  options.standardError = proc::Stream::Capture;
  proc::Command cmd(std::move(options));
  if (auto started = cmd.start(); !started) die(argv[0] + ": " + started.error().text());
  if (auto waited = cmd.wait(); !waited)
    die(argv[0] + ": " + waited.error().text() + "\n" + cmd.capturedStderr());
  return cmd.capturedStdout();
}

std::string createUpload(const std::string& endpoint, int64_t size) {
  storage::TusClient client(endpoint, http::sharedClient(), {});
  auto created = client.CreateUpload(base::Context::background(), size, {{"artifact_id", "bench.zip"}});
  if (!created) die("creating an upload: " + created.error().text());
  return created->Location;
}

double curlPatch(const std::string& endpoint, const fs::path& file) {
  std::string location = createUpload(endpoint, static_cast<int64_t>(fs::file_size(file)));
  std::string status;
  double seconds = timed([&] {
    // -T streams the file; "Expect:" keeps curl from waiting for a
    // "100 Continue" first, as our client does.
    status = run({"/usr/bin/curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", "-X", "PATCH", "-T",
                  file.string(), "-H", "Tus-Resumable: 1.0.0", "-H", "Upload-Offset: 0", "-H",
                  "Content-Type: application/offset+octet-stream", "-H", "Expect:", location});
  });
  // Without --fail, curl exits with zero even on an HTTP error, so the status it prints is what
  // proves the upload was accepted.
  if (status != "204") die("curl PATCH answered " + status);
  return seconds;
}

double tusJsUpload(const std::string& endpoint, const fs::path& file, int64_t chunkSize) {
  auto node = peers::findNode();
  if (!node) die(node.error().text());
  std::string out = run({node->string(), (peers::peersDir() / "tus_js_upload.mjs").string(), endpoint,
                         file.string(), std::to_string(chunkSize)});
  return std::stod(out);
}

double opensslDigest(const fs::path& file) {
  return timed([&] { run({"/usr/bin/openssl", "dgst", "-sha256", file.string()}); });
}

}  // namespace bench

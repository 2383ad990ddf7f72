// The transfer alone: the same 1 GiB file sent to the same real tus server
// (@tus/server with @tus/file-store on 127.0.0.1) by our client, by
// tus-js-client at the same chunk size, and by one streaming `curl -X
// PATCH` to an upload created beforehand. Ours is given the package's
// digest, as the upload stage gives the one computed while the package was
// written, so no checksum pass is timed (bench/handoff measures the whole
// hand-off). Five rounds, the order turning each round; medians.
//
// Usage: tus_upload [folder for the file and the store, default: under /tmp]
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/broken_pipe_signal.h"
#include "base/file.h"
#include "base/hash.h"
#include "peers/tus_server_process.h"
#include "storage/tus_storage.h"
#include "upload_bench.h"

namespace {

using bench::fs::path;

constexpr int64_t kSize = int64_t{1} << 30;
constexpr int kRounds = 5;

double ours(const std::string& endpoint, const path& file, const packer::Checksum& digest) {
  auto storage = storage::NewTusStorage(endpoint, "bench", "bench");
  auto input = base::File::open(file);
  if (!storage || !input) bench::die("cannot start our upload");
  return bench::timed([&] {
    auto started =
        storage->Upload(base::Context::background(), *input, "UCbench", "bench", "bench.zip", "", digest);
    if (!started) bench::die("upload failed: " + started.error().text());
    if (auto done = started->stream->Wait(); !done) bench::die("upload failed: " + done.error().text());
  });
}

}  // namespace

int main(int argc, char** argv) {
  base::ignoreBrokenPipeSignal();
  path root = bench::workFolder(argc, argv, "tus-upload");
  path file = root / "package.zip";
  path store = root / "store";
  std::filesystem::create_directories(store);
  if (!std::filesystem::exists(file) || static_cast<int64_t>(std::filesystem::file_size(file)) != kSize) {
    bench::writeRandomFile(file, kSize, 7);
  }
  auto hashed = base::hashFile(base::HashAlgorithm::kSha256, file);
  if (!hashed) bench::die(hashed.error().text());
  packer::Checksum digest{kSize, hashed->digest.hex()};
  auto server = peers::TusServerProcess::start(store);
  if (!server) bench::die(server.error().text());
  const std::string endpoint = (*server)->endpoint();

  struct Contender {
    const char* name;
    std::function<double()> once;
    std::vector<double> seconds;
  };
  std::vector<Contender> contenders = {
      {"ours", [&] { return ours(endpoint, file, digest); }, {}},
      {"tus-js-client", [&] { return bench::tusJsUpload(endpoint, file, storage::kTusChunkSize); }, {}},
      {"curl PATCH", [&] { return bench::curlPatch(endpoint, file); }, {}},
  };
  for (int round = 0; round < kRounds; ++round) {
    std::printf("round %d:", round + 1);
    for (size_t i = 0; i < contenders.size(); ++i) {
      Contender& c = contenders[(i + round) % contenders.size()];
      bench::settle(store);
      c.seconds.push_back(c.once());
      std::printf(" %s %.3f s;", c.name, c.seconds.back());
    }
    std::printf("\n");
  }
  bench::settle(store);
  server->reset();
  if (argc <= 1) std::filesystem::remove_all(root);
  double o = bench::median(contenders[0].seconds);
  double t = bench::median(contenders[1].seconds);
  double c = bench::median(contenders[2].seconds);
  std::printf("ours %.3f s\ntus-js-client %.3f s\ncurl PATCH %.3f s\nratio_curl %.3f\nratio %.3f\n", o, t, c,
              o / c, o / t);
  return 0;
}

// The hand-off from stream files to a finished upload, as the upload stage
// makes it: 2 GiB of stream files, known by their file rows (path, size,
// checksum), packed into the package with its SHA-256 computed while it is
// written, and uploaded to the real tus server (@tus/server with
// @tus/file-store on 127.0.0.1).
//
// The floor, measured in the same run: `openssl dgst -sha256` of a package
// of the same files plus one streaming `curl -X PATCH` of it to an upload
// created beforehand (the least any hand-off must do: read the package for
// its digest and send it). Also printed: `zip -0` + `openssl dgst -sha256`
// + tus-js-client. Five rounds, the order turning each round; medians.
//
// Usage: handoff [folder for the files, default: a new one under /tmp]
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/broken_pipe_signal.h"
#include "base/file.h"
#include "packer/package.h"
#include "peers/tus_server_process.h"
#include "storage/tus_storage.h"
#include "upload_bench.h"

namespace {

using bench::fs::path;

constexpr int kRounds = 5;

struct Split {
  double package = 0;
  double upload = 0;
};

Split ours(const std::string& endpoint, const path& uploads, const std::vector<bench::StreamFile>& rows) {
  Split split;
  packer::Checksum digest;
  path package;
  split.package = bench::timed([&] {
    auto pkg = packer::NewPackage(uploads, "abc123.zip", base::realClock(), {.checksum = true});
    if (!pkg) bench::die(pkg.error().text());
    pkg->SetAppVersion("bench");
    for (const bench::StreamFile& row : rows) {
      if (auto packed = pkg->PackFile(row.path, row.size, row.checksum); !packed) {
        bench::die(packed.error().text());
      }
    }
    auto sum = pkg->CloseWithChecksum();
    if (!sum) bench::die(sum.error().text());
    digest = *sum;
    package = pkg->Path();
  });
  split.upload = bench::timed([&] {
    auto storage = storage::NewTusStorage(endpoint, "bench", "bench");
    auto input = base::File::open(package);
    if (!storage || !input) bench::die("cannot start our upload");
    auto started =
        storage->Upload(base::Context::background(), *input, "UCbench", "abc123", "abc123.zip", "", digest);
    if (!started) bench::die("upload failed: " + started.error().text());
    if (auto done = started->stream->Wait(); !done) bench::die("upload failed: " + done.error().text());
  });
  return split;
}

}  // namespace

int main(int argc, char** argv) {
  base::ignoreBrokenPipeSignal();
  path root = bench::workFolder(argc, argv, "handoff");
  path media = root / "media", uploads = root / "uploads", store = root / "store", floorDir = root / "floor";
  for (const path& p : {media, uploads, store, floorDir}) std::filesystem::create_directories(p);
  const std::vector<bench::StreamFile> rows = bench::streamFiles(media);
  std::vector<std::string> zipCommand = {"/usr/bin/zip", "-0", "-q", "-j", (floorDir / "zip.zip").string()};
  for (const auto& row : rows) zipCommand.push_back(row.path.string());
  // The floor's package: the same files, written once before the rounds.
  path floorPackage = floorDir / "abc123.zip";
  {
    auto pkg = packer::NewPackage(floorDir, "abc123.zip");
    if (!pkg) bench::die(pkg.error().text());
    for (const bench::StreamFile& row : rows) {
      if (!pkg->PackFile(row.path, row.size, row.checksum)) bench::die("packing the floor's package failed");
    }
    if (!pkg->Close()) bench::die("packing the floor's package failed");
  }
  auto server = peers::TusServerProcess::start(store);
  if (!server) bench::die(server.error().text());
  const std::string endpoint = (*server)->endpoint();

  std::vector<double> oursTotal, oursPackage, oursUpload, floorTotal, digestPart, patchPart, others;
  std::vector<std::function<void()>> contenders = {
      [&] {
        bench::settle(uploads);
        Split s = ours(endpoint, uploads, rows);
        oursPackage.push_back(s.package);
        oursUpload.push_back(s.upload);
        oursTotal.push_back(s.package + s.upload);
        std::printf(" ours %.3f s (package %.3f, upload %.3f);", oursTotal.back(), s.package, s.upload);
        bench::settle(uploads);
      },
      [&] {
        double d = bench::opensslDigest(floorPackage);
        double p = bench::curlPatch(endpoint, floorPackage);
        digestPart.push_back(d);
        patchPart.push_back(p);
        floorTotal.push_back(d + p);
        std::printf(" floor %.3f s (openssl %.3f, curl %.3f);", d + p, d, p);
      },
      [&] {
        path zipped = floorDir / "zip.zip";
        std::filesystem::remove(zipped);
        double t = bench::timed([&] { bench::run(zipCommand); });
        t += bench::opensslDigest(zipped);
        t += bench::tusJsUpload(endpoint, zipped, storage::kTusChunkSize);
        others.push_back(t);
        std::printf(" zip+openssl+tus-js-client %.3f s;", t);
        std::filesystem::remove(zipped);
      },
  };
  for (int round = 0; round < kRounds; ++round) {
    std::printf("round %d:", round + 1);
    for (size_t i = 0; i < contenders.size(); ++i) {
      bench::settle(store);
      contenders[(i + round) % contenders.size()]();
    }
    std::printf("\n");
  }
  bench::settle(store);
  server->reset();
  std::filesystem::remove_all(uploads);
  std::filesystem::remove_all(floorDir);
  std::filesystem::remove_all(store);
  if (argc <= 1) std::filesystem::remove_all(root);
  double o = bench::median(oursTotal), f = bench::median(floorTotal), z = bench::median(others);
  std::printf("ours %.3f s (package with its digest %.3f s, upload %.3f s)\n", o, bench::median(oursPackage),
              bench::median(oursUpload));
  std::printf("floor %.3f s (openssl dgst %.3f s, curl PATCH %.3f s)\n", f, bench::median(digestPart),
              bench::median(patchPart));
  std::printf("zip -0 + openssl dgst + tus-js-client %.3f s\nratio_zip_tusjs %.3f\nratio %.3f\n", z, o / z,
              o / f);
  return 0;
}

// Builds an upload package from 2 GiB of media files, without its digest
// (bench/handoff times the package with it), and times it against `zip -0`
// and `cp` of the same files in the same run. The copy is the physical
// limit; CRC-32 is the only other work.
//
// Usage: package_build [folder for the files, default: a new one under /tmp]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/broken_pipe_signal.h"
#include "packer/package.h"
#include "upload_bench.h"

namespace {

namespace fs = std::filesystem;

int run(const std::string& command) {
  int rc = std::system(command.c_str());
  if (rc != 0) std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  base::ignoreBrokenPipeSignal();
  fs::path root = bench::workFolder(argc, argv, "package-build");
  fs::path media = root / "media";
  fs::path out = root / "out";
  const std::vector<bench::StreamFile> files = bench::streamFiles(media);
  std::string names;
  for (const auto& f : files) names += " " + f.path.string();

  std::vector<double> ours, zip, cp;
  for (int round = 0; round < 5; ++round) {
    bench::settle(out);
    ours.push_back(bench::timed([&] {
      auto pkg = packer::NewPackage(out, "abc123.zip");
      if (!pkg) std::abort();
      pkg->SetAppVersion("bench");
      for (const auto& f : files) {
        if (!pkg->PackFile(f.path, f.size, f.checksum)) std::abort();
      }
      if (!pkg->Close()) std::abort();
    }));
    bench::settle(out);
    zip.push_back(bench::timed([&] { run("zip -0 -q -j " + (out / "abc123.zip").string() + names); }));
    bench::settle(out);
    cp.push_back(bench::timed([&] { run("cp" + names + " " + out.string()); }));
  }
  fs::remove_all(out);
  if (argc <= 1) fs::remove_all(root);

  double o = bench::median(ours), z = bench::median(zip), c = bench::median(cp);
  std::printf("ours %.3f s\nzip -0 %.3f s\ncp %.3f s\nratio_cp %.3f\nratio %.3f\n", o, z, c, o / c, o / z);
  return 0;
}

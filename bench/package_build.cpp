// Builds an upload package from 2 GiB of media files, as the upload stage
// does, and times it against `zip -0` and `cp` of the same files in the same
// run. The copy is the physical limit; CRC-32 is the only other work.
//
// Usage: package_build [folder for the files, default: a new one under /tmp]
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
#include "base/hash.h"
#include "packer/checksum.h"
#include "packer/package.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct MediaFile {
  fs::path path;
  int64_t size;
  std::string checksum;
};

void writeFile(const fs::path& path, int64_t size, uint32_t seed) {
  std::vector<uint64_t> block((8 << 20) / sizeof(uint64_t));
  std::mt19937_64 random(seed);
  std::ofstream out(path, std::ios::binary);
  for (int64_t left = size; left > 0;) {
    for (auto& w : block) w = random();
    auto n = std::min<int64_t>(left, static_cast<int64_t>(block.size() * sizeof(uint64_t)));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
}

int run(const std::string& command) {
  int rc = std::system(command.c_str());
  if (rc != 0) std::fprintf(stderr, "command failed (%d): %s\n", rc, command.c_str());
  return rc;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double timed(F&& f) {
  auto start = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Outputs of one run are removed and flushed before the next, so no run
// pays for the write-back of another.
void settle(const fs::path& out) {
  fs::remove_all(out);
  fs::create_directories(out);
  ::sync();
}

}  // namespace

int main(int argc, char** argv) {
  base::ignoreBrokenPipeSignal();
  fs::path root;
  if (argc > 1) {
    root = argv[1];
    fs::create_directories(root);
  } else {
    std::string pattern = "/tmp/package-build-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    root = pattern;
  }
  fs::path media = root / "media";
  fs::path out = root / "out";
  fs::create_directories(media);
  const std::vector<std::pair<std::string, int64_t>> layout = {
      {"abc123.f137.mp4", int64_t{1536} << 20},
      {"abc123.f251.webm", int64_t{448} << 20},
      {"abc123.f140.m4a", (int64_t{64} << 20) - 4096},
      {"abc123.info.json", 4096},
  };
  std::vector<MediaFile> files;
  std::string names;
  for (size_t i = 0; i < layout.size(); ++i) {
    fs::path p = media / layout[i].first;
    if (!fs::exists(p) || static_cast<int64_t>(fs::file_size(p)) != layout[i].second) {
      writeFile(p, layout[i].second, static_cast<uint32_t>(i + 1));
    }
    auto f = base::File::open(p);
    base::Hasher hash(base::HashAlgorithm::kSha256);
    auto sum = packer::CalculateChecksum(hash, *f);
    if (!sum) return 1;
    files.push_back({p, layout[i].second, "sha256:" + sum->hex});
    names += " " + p.string();
  }

  std::vector<double> ours, zip, cp;
  for (int round = 0; round < 5; ++round) {
    settle(out);
    ours.push_back(timed([&] {
      auto pkg = packer::NewPackage(out, "abc123.zip");
      if (!pkg) std::abort();
      pkg->SetAppVersion("bench");
      for (const auto& f : files) {
        if (!pkg->PackFile(f.path, f.size, f.checksum)) std::abort();
      }
      if (!pkg->Close()) std::abort();
    }));
    settle(out);
    zip.push_back(timed([&] { run("zip -0 -q -j " + (out / "abc123.zip").string() + names); }));
    settle(out);
    cp.push_back(timed([&] { run("cp" + names + " " + out.string()); }));
  }
  fs::remove_all(out);
  if (argc <= 1) fs::remove_all(root);

  double o = median(ours), z = median(zip), c = median(cp);
  std::printf("ours %.3f s\nzip -0 %.3f s\ncp %.3f s\nratio_cp %.3f\nratio %.3f\n", o, z, c, o / c, o / z);
  return 0;
}

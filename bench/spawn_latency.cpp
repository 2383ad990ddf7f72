// What a child start costs as our memory grows: the median time to start
// /bin/true through proc::Command and reap it, with 16 MiB resident and
// with 1 GiB resident, 300 starts each in one run. The last line is the 1 GiB median
// over the 16 MiB one: a start that copied our page tables would grow with
// the memory, one that shares it until exec stays flat.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/broken_pipe_signal.h"
#include "base/proc/command.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr size_t kMiB = size_t{1} << 20;
constexpr int kRounds = 6;
constexpr int kStartsPerRound = 50;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "spawn_latency: %s\n", what.c_str());
  std::exit(1);
}

size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

struct Block {
  void* start = nullptr;
  size_t bytes = 0;
};

// Anonymous memory written through until the process has `total` bytes
// resident.
Block growResidentTo(size_t total) {
  size_t now = residentBytes();
  if (now >= total) return {};
  size_t bytes = total - now;
  void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) die("cannot map " + std::to_string(bytes / kMiB) + " MiB");
  std::memset(block, 0x5a, bytes);
  return {block, bytes};
}

void addStartMicros(std::vector<double>& micros, int starts) {
  for (int i = 0; i < starts; ++i) {
    proc::Options options;
    options.program = "/bin/true";
    proc::Command cmd(std::move(options));
    auto begin = SteadyClock::now();
    if (auto started = cmd.start(); !started) die(started.error().text());
    if (auto waited = cmd.wait(); !waited) die(waited.error().text());
    micros.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - begin).count());
  }
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  base::ignoreBrokenPipeSignal();
  Block small = growResidentTo(16 * kMiB);
  size_t smallResident = residentBytes() / kMiB;
  Block large = growResidentTo(1024 * kMiB);
  size_t largeResident = residentBytes() / kMiB;

  // The two sizes take turns, so a machine that gets busier during the run
  // weighs on both alike: the large block is dropped and written again
  // between the rounds.
  std::vector<double> smallMicros, largeMicros;
  for (int round = 0; round < kRounds; ++round) {
    if (::madvise(large.start, large.bytes, MADV_DONTNEED) != 0) die("cannot drop the large block");
    addStartMicros(smallMicros, kStartsPerRound);
    std::memset(large.start, 0x5a, large.bytes);
    addStartMicros(largeMicros, kStartsPerRound);
  }
  double smallMedian = median(smallMicros);
  double largeMedian = median(largeMicros);

  std::printf("%zu MiB resident: median start and reap %.1f us over %zu starts\n", smallResident, smallMedian,
              smallMicros.size());
  std::printf("%zu MiB resident: median start and reap %.1f us over %zu starts\n", largeResident, largeMedian,
              largeMicros.size());
  std::printf("ratio %.3f\n", largeMedian / smallMedian);
  for (Block block : {large, small}) {
    if (block.start) ::munmap(block.start, block.bytes);
  }
  return 0;
}

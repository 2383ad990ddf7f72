// A second instance in miniature, for the hand-off file tests: appends
// "zentri://token/<prefix>-<n>" for n from 0 to count - 1. Exits 1 on the
// first failure.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/broken_pipe_signal.h"
#include "desktopapp/deep_link_events.h"

int main(int argc, char** argv) {
  base::ignoreBrokenPipeSignal();
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <prefix> <count>\n", argv[0]);
    return 2;
  }
  std::string prefix = argv[1];
  int count = std::atoi(argv[2]);
  for (int n = 0; n < count; ++n) {
    auto queued = desktopapp::EnqueueDeepLinkEvent("zentri://token/" + prefix + "-" + std::to_string(n));
    if (!queued) {
      std::fprintf(stderr, "%s\n", queued.error().text().c_str());
      return 1;
    }
  }
  return 0;
}

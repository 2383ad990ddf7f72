// The main of every test program: as in every program of ours, a write to
// a pipe whose reader is gone fails instead of killing the process.
#include <gtest/gtest.h>

#include "base/broken_pipe_signal.h"

int main(int argc, char** argv) {
  base::ignoreBrokenPipeSignal();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

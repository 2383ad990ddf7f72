// A stand-in for the desktop program in the installer's tests. Started
// plainly, it appends "<variant> <working folder> <argument count>" to the
// file named by ZS_TEST_MARKER and exits; started as "sleep <ms>", it
// sleeps that long and exits, a process for the installer to wait for.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "sleep") == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
    return 0;
  }
  const char* marker = std::getenv("ZS_TEST_MARKER");
  if (marker == nullptr) return 2;
  char cwd[4096] = {};
  if (::getcwd(cwd, sizeof cwd) == nullptr) return 3;
  std::ofstream(marker, std::ios::app) << ZS_VARIANT << " " << cwd << " " << argc - 1 << "\n";
  return 0;
}

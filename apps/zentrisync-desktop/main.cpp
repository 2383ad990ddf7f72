#include <cstdio>

int main() {
  std::printf("zentrisync-desktop %s\n", ZS_VERSION);
  return 0;
}

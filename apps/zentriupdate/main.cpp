// The update installer: started by the desktop program, hidden, to replace
// its executable with a downloaded release and start it again.
#include <span>

#include "base/broken_pipe_signal.h"
#include "zentriupdate/installer.h"

int main(int argc, char** argv) {
  base::ignoreBrokenPipeSignal();
  return zentriupdate::runInstaller(std::span<const char* const>(argv, static_cast<size_t>(argc)));
}

// The real tus server (tests/peers/tus_server.mjs under Node) as a child
// process on 127.0.0.1, storing uploads in a folder of its own. Starting
// fails loudly when Node or the installed packages are missing: run
// scripts/test-peers.sh (the Makefile's test targets do).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/proc/command.h"

namespace peers {

// Where the peers' packages live (tests/peers).
std::filesystem::path peersDir();
// The node executable found along PATH.
[[nodiscard]] base::Result<std::filesystem::path> findNode();

class TusServerProcess {
 public:
  // Stores uploads under `storeDir`, which must exist.
  [[nodiscard]] static base::Result<std::unique_ptr<TusServerProcess>> start(std::filesystem::path storeDir,
                                                                             int port = 0);
  ~TusServerProcess();

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/files/".
  std::string endpoint() const;
  const std::filesystem::path& storeDir() const { return storeDir_; }
  // The stored bytes of an upload.
  std::filesystem::path storedFile(const std::string& id) const { return storeDir_ / id; }

 private:
  TusServerProcess(std::filesystem::path storeDir, proc::Command command, proc::LineReader out, int port);

  std::filesystem::path storeDir_;
  proc::Command command_;
  // Kept open so the server never writes into a closed pipe.
  proc::LineReader out_;
  int port_;
};

}  // namespace peers

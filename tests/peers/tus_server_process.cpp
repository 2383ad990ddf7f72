/*
 * Starts a Node.js tus server as a child process for tests and gives out its URL. The start goes
 * through fixed steps: find node along PATH, check that the npm packages are installed, launch the
 * script with its output piped, and wait for its "listening" line before returning the object.
 */
#include "peers/tus_server_process.h"

#include <cstdlib>

#include "base/strings.h"

namespace peers {

std::filesystem::path peersDir() { return ZS_PEERS_DIR; }

base::Result<std::filesystem::path> findNode() {
  const char* path = std::getenv("PATH");
  for (const std::string& dir : base::split(path ? path : "", ":")) {
    // An empty PATH element traditionally means the current folder; it is skipped here.
    if (dir.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / "node";
    // With an error code, an unreadable folder counts as no match and the search goes on instead
    // of throwing.
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return base::fail("node not found along PATH: the real tus server needs Node.js (scripts/install-deps.sh)");
}

TusServerProcess::TusServerProcess(std::filesystem::path storeDir, proc::Command command,
                                   proc::LineReader out, int port)
    : storeDir_(std::move(storeDir)), command_(std::move(command)), out_(std::move(out)), port_(port) {}

TusServerProcess::~TusServerProcess() = default;

std::string TusServerProcess::endpoint() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/files/";
}

base::Result<std::unique_ptr<TusServerProcess>> TusServerProcess::start(std::filesystem::path storeDir,
                                                                        int port) {
  auto node = findNode();
  if (!node) return base::fail(node.error());
  if (!std::filesystem::exists(peersDir() / "node_modules" / "@tus" / "server")) {
    return base::fail("the npm packages of " + peersDir().string() +
                      " are not installed: run scripts/test-peers.sh");
  }
  proc::Command command(proc::Options{
      .program = *node,
      .args = {(peersDir() / "tus_server.mjs").string(), storeDir.string(), std::to_string(port)},
      .workingDir = peersDir(),
      .standardOutput = proc::Stream::Pipe,
      .standardError = proc::Stream::Null,
  });
  if (auto started = command.start(); !started) return base::fail(started.error());
  auto out = command.takeStdout();
  // Waits for the first line, so a caller never gets an object before the server has reported its
  // port.
  auto line = out.readLine();
  if (!line) return base::fail(line.error());
  // A failed read was handled above; an empty value here means the output ended without a line.
  if (!*line || !(*line)->starts_with("listening ")) {
    return base::fail("the tus server did not start: " + (*line ? **line : std::string("no output")));
  }
  // "listening " has 10 characters, so "listening 4567" gives 4567. The endpoint uses this
  // reported port, not the requested one.
  int listening = std::stoi((*line)->substr(10));
  return std::unique_ptr<TusServerProcess>(
      new TusServerProcess(std::move(storeDir), std::move(command), std::move(out), listening));
}

}  // namespace peers

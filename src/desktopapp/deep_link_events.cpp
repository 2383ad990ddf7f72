/*
 * Passes links between callers through a file of JSON lines. A writer normalizes its link and
 * appends one line; the drain renames the file to a name of its own, reads it and deletes it. Both
 * hold the same lock file while they touch the shared name, so the drain can read the renamed file
 * after releasing the lock. Each line is checked again on reading, and an invalid one costs only
 * itself, with a warning in the log.
 */
#include "desktopapp/deep_link_events.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/file.h"
#include "base/log/default_logger.h"
#include "base/strings.h"
#include "base/system_error.h"
#include "desktopapp/app_paths.h"
#include "desktopapp/deep_link.h"
#include "platform/private_file.h"

namespace desktopapp {
namespace {

namespace fs = std::filesystem;

[[nodiscard]] base::Status lockExclusive(int fd, const fs::path& path) {
  // flock waits until the lock is free; a signal can interrupt that wait, which is no failure, so
  // it is tried again.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return base::fail(base::systemError("lock " + path.native(), errno));
  }
  return base::ok();
}

// Writers and the drain take turns on a lock file beside the events file,
// so a drain never renames the file between a writer's open and its write:
// locking the events file itself would leave that gap open, and a writer
// could keep losing it to a busy drain.
[[nodiscard]] base::Result<base::UniqueFd> lockHandOff(const fs::path& eventsPath) {
  fs::path lockPath = eventsPath;
  lockPath += ".lock";
  auto fd = platform::openPrivateFile(lockPath, O_RDWR);
  if (!fd) return base::fail(fd.error());
  if (auto locked = lockExclusive(fd->get(), lockPath); !locked) return base::fail(locked.error());
  // The lock lasts as long as this descriptor, so the caller must keep it until its work on the
  // events file is done.
  return fd;
}

int64_t unixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t unixNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void dropLine(std::string_view line, std::string_view url, const base::Error& why) {
  // The log gets the line's length and a masked link, not the line, which may hold a token.
  base::log::warn("dropping invalid deep-link event",
                  {{"url", sanitizeDeepLinkForLog(url)}, {"bytes", line.size()}, {"err", why}});
}

// The canonical link of one line, or nothing for a line to skip.
std::optional<std::string> linkOfLine(std::string_view line) {
  line = base::trimSpace(line);
  if (line.empty()) return std::nullopt;
  // Without exceptions, broken JSON yields a discarded value, which is not an object and so is
  // dropped below.
  nlohmann::json event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!event.is_object()) {
    dropLine(line, "", base::Error("not a deep-link event"));
    return std::nullopt;
  }
  auto url = event.find("url");
  if (url != event.end() && !url->is_string() && !url->is_null()) {
    dropLine(line, "", base::Error("url is not a text"));
    return std::nullopt;
  }
  // A missing or null url becomes an empty link, which the normalizer refuses, so it is dropped
  // with a warning like any bad link.
  std::string link = url != event.end() && url->is_string() ? url->get<std::string>() : std::string();
  auto normalized = normalizeSupportedDeepLink(link);
  if (!normalized) {
    dropLine(line, link, normalized.error());
    return std::nullopt;
  }
  return std::move(normalized->first);
}

// Every line of the open file in order; a line past the limit is skipped
// whole, the rest still count.
[[nodiscard]] base::Result<std::vector<std::string>> readLinks(base::File& file) {
  std::vector<std::string> links;
  // Kept across reads, since a line may begin in one buffer and end in a later one.
  std::string line;
  bool overlong = false;
  std::array<std::byte, 64 * 1024> buffer{};
  auto finishLine = [&] {
    if (overlong) {
      base::log::warn("dropping invalid deep-link event",
                      {{"bytes", line.size()}, {"err", base::Error("line too long")}});
    } else if (auto link = linkOfLine(line)) {
      links.push_back(std::move(*link));
    }
    line.clear();
    overlong = false;
  };
  for (;;) {
    auto n = file.read(buffer);
    if (!n) return base::fail(n.error());
    if (*n == 0) break;
    std::string_view chunk(reinterpret_cast<const char*>(buffer.data()), *n);
    while (!chunk.empty()) {
      size_t newline = chunk.find('\n');
      std::string_view piece = chunk.substr(0, newline);
      if (!overlong) line.append(piece);
      // Cutting to one byte past the limit bounds the memory a line can hold. Later pieces are
      // then ignored until its newline, where finishLine resets the flag; the length it logs is
      // therefore the limit plus one, not the full length.
      if (line.size() > kMaxDeepLinkEventLine) {
        overlong = true;
        line.resize(kMaxDeepLinkEventLine + 1);
      }
      if (newline == std::string_view::npos) break;
      finishLine();
      chunk.remove_prefix(newline + 1);
    }
  }
  // The last line counts even without a newline at its end.
  if (!line.empty() || overlong) finishLine();
  return links;
}

}  // namespace

base::Result<fs::path> deepLinkEventsPath() {
  auto dir = AppDir();
  if (!dir) return dir;
  return *dir / kDeepLinkEventsFileName;
}

base::Status EnqueueDeepLinkEvent(std::string_view rawLink) {
  auto normalized = normalizeSupportedDeepLink(rawLink);
  if (!normalized) return base::fail(normalized.error());
  auto path = deepLinkEventsPath();
  if (!path) return base::fail(path.error());
  nlohmann::ordered_json event{{"url", normalized->first}, {"createdAt", unixSeconds()}};
  // dump escapes line breaks inside strings, so the event stays on one line.
  std::string line = event.dump() + "\n";

  auto handOff = lockHandOff(*path);
  if (!handOff) return base::fail(handOff.error());
  auto fd = platform::openPrivateFile(*path, O_WRONLY | O_APPEND);
  if (!fd) return base::fail(fd.error());
  // release hands the descriptor to the File, so that it has one owner and is closed once.
  base::File file(fd->release(), *path);
  if (auto written = file.writeAll(std::as_bytes(std::span(line.data(), line.size()))); !written) {
    return written;
  }
  return file.close();
}

base::Result<std::vector<std::string>> drainDeepLinkEvents() {
  auto path = deepLinkEventsPath();
  if (!path) return base::fail(path.error());
  struct stat info {};
  // With no events file the drain ends here, without waiting for the lock.
  if (::stat(path->c_str(), &info) != 0) {
    if (errno == ENOENT) return std::vector<std::string>{};
    return base::fail(base::systemError("stat " + path->native(), errno));
  }
  fs::path draining = *path;
  // In the same directory, so that the rename stays within one file system; the time keeps the
  // names of successive drains apart.
  draining += "." + std::to_string(unixNanoseconds());
  {
    // The lock covers only the rename. Any writer that held it before has finished, and later ones
    // open the original name afresh, so nobody appends to the renamed file.
    auto handOff = lockHandOff(*path);
    if (!handOff) return base::fail(handOff.error());
    if (::rename(path->c_str(), draining.c_str()) != 0) {
      // Another drain took the file after the stat above, so there is nothing left to read.
      if (errno == ENOENT) return std::vector<std::string>{};
      return base::fail(base::systemError("rename " + path->native(), errno));
    }
  }
  auto file = base::File::open(draining, O_RDONLY);
  if (!file) {
    ::unlink(draining.c_str());
    return base::fail(file.error());
  }
  auto links = readLinks(*file);
  (void)file->close();
  ::unlink(draining.c_str());
  return links;
}

}  // namespace desktopapp

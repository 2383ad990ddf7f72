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

// A writer that loses the race against this many drains in a row gives up.
constexpr int kMaxAppendAttempts = 16;

[[nodiscard]] base::Status lockExclusive(int fd, const fs::path& path) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return base::fail(base::systemError("lock " + path.native(), errno));
  }
  return base::ok();
}

// True when `path` still names the open file `fd`.
bool stillNamed(int fd, const fs::path& path) {
  struct stat held {};
  struct stat named {};
  if (::fstat(fd, &held) != 0 || ::stat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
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
  base::log::warn("dropping invalid deep-link event",
                  {{"url", sanitizeDeepLinkForLog(url)}, {"bytes", line.size()}, {"err", why}});
}

// The canonical link of one line, or nothing for a line to skip.
std::optional<std::string> linkOfLine(std::string_view line) {
  line = base::trimSpace(line);
  if (line.empty()) return std::nullopt;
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
      if (line.size() > kMaxDeepLinkEventLine) {
        overlong = true;
        line.resize(kMaxDeepLinkEventLine + 1);
      }
      if (newline == std::string_view::npos) break;
      finishLine();
      chunk.remove_prefix(newline + 1);
    }
  }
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
  std::string line = event.dump() + "\n";

  for (int attempt = 0; attempt < kMaxAppendAttempts; ++attempt) {
    auto fd = platform::openPrivateFile(*path, O_WRONLY | O_APPEND);
    if (!fd) return base::fail(fd.error());
    if (auto locked = lockExclusive(fd->get(), *path); !locked) return locked;
    // A drain may have taken the file over between the open and the lock:
    // then this line belongs in the new file.
    if (!stillNamed(fd->get(), *path)) continue;
    base::File file(fd->release(), *path);
    if (auto written = file.writeAll(std::as_bytes(std::span(line.data(), line.size()))); !written) {
      return written;
    }
    return file.close();
  }
  return base::fail("append to " + path->native() + ": the file kept being taken over");
}

base::Result<std::vector<std::string>> drainDeepLinkEvents() {
  auto path = deepLinkEventsPath();
  if (!path) return base::fail(path.error());
  struct stat info {};
  if (::stat(path->c_str(), &info) != 0) {
    if (errno == ENOENT) return std::vector<std::string>{};
    return base::fail(base::systemError("stat " + path->native(), errno));
  }
  fs::path draining = *path;
  draining += "." + std::to_string(unixNanoseconds());
  if (::rename(path->c_str(), draining.c_str()) != 0) {
    if (errno == ENOENT) return std::vector<std::string>{};
    return base::fail(base::systemError("rename " + path->native(), errno));
  }
  auto file = base::File::open(draining, O_RDONLY);
  if (!file) {
    ::unlink(draining.c_str());
    return base::fail(file.error());
  }
  // Writers that opened the file before the rename finish their line first.
  auto locked = lockExclusive(file->fd(), draining);
  auto links = locked ? readLinks(*file) : base::Result<std::vector<std::string>>(base::fail(locked.error()));
  (void)file->close();
  ::unlink(draining.c_str());
  return links;
}

}  // namespace desktopapp

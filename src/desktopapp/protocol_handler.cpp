/*
 * Writes a desktop entry for this program and makes it the default for the scheme's MIME type.
 * ensureDeepLinkProtocolHandler works out the executable and the two file paths, compares what is
 * on disk with what it wants, and returns early when both agree. Otherwise it brings the entry up
 * to date first and then calls setDefaultHandler, which tries xdg-mime and afterwards checks the
 * user's list itself. Errors end the run with a warning and are not returned to the caller.
 */
#include "desktopapp/protocol_handler.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>

#include "base/context.h"
#include "base/log/default_logger.h"
#include "base/proc/run.h"
#include "base/strings.h"
#include "base/system_error.h"
#include "desktopapp/app_identity.h"
#include "desktopapp/desktop_entry.h"
#include "desktopapp/mimeapps_list.h"
#include "platform/app_folder.h"
#include "platform/durable_file.h"

namespace desktopapp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSchemeMimeType = "x-scheme-handler/zentri";
constexpr base::Duration kXdgMimeTimeout = std::chrono::seconds(10);

[[nodiscard]] base::Result<fs::path> executablePath(const ProtocolHandlerOptions& options) {
  if (!options.executable.empty()) return options.executable;
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return base::fail("read /proc/self/exe: " + ec.message());
  return self;
}

std::optional<fs::path> findOnPath(std::string_view program) {
  const char* path = ::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  for (const std::string& folder : base::split(path, ":")) {
    // An empty PATH element means the current folder by convention; skipping it keeps a program
    // there from being picked up.
    if (folder.empty()) continue;
    fs::path candidate = fs::path(folder) / program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// The Exec value of an entry's text, or empty.
std::string execLine(std::string_view entry) {
  for (const std::string& line : base::split(entry, "\n")) {
    if (line.starts_with("Exec=")) return line.substr(5);
  }
  return {};
}

// Writes the file under a temporary name first, so a reader never sees half.
[[nodiscard]] base::Status replaceFile(const fs::path& path, std::string_view text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return base::fail("create " + path.parent_path().native() + ": " + ec.message());
  // The temporary file sits beside the target, so the rename stays within one file system and
  // replaces the old file in one step.
  fs::path temporary = path;
  temporary += ".tmp";
  if (auto written = platform::writeFileDurably(temporary, text); !written) return written;
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // unlink may change errno, so the rename's error is kept first.
    int err = errno;
    ::unlink(temporary.c_str());
    return base::fail(base::systemError("rename " + temporary.native(), err));
  }
  return base::ok();
}

[[nodiscard]] base::Status setDefaultHandler(const ProtocolHandlerOptions& options,
                                             const fs::path& mimeapps) {
  // An option that is set but empty skips the PATH search and, by the next test, xdg-mime as well.
  std::optional<fs::path> xdgMime = options.xdgMime ? *options.xdgMime : findOnPath("xdg-mime");
  if (xdgMime && !xdgMime->empty()) {
    auto [ctx, cancel] = base::withTimeout(base::Context::background(), kXdgMimeTimeout);
    proc::Options run;
    run.program = *xdgMime;
    run.args = {"default", std::string(kDesktopEntryId), std::string(kSchemeMimeType)};
    proc::RunOutput out = proc::run(ctx, std::move(run));
    cancel();
    // A failure here is not passed on, as the list is checked and if need be edited below.
    if (!out.status) {
      base::log::debug("xdg-mime could not set the default handler",
                       {{"err", out.status.error()}, {"stderr", out.standardError}});
    }
  }
  // Whatever xdg-mime did, the user's own list names us afterwards, which
  // is what the next start checks.
  auto current = platform::readWholeFile(mimeapps);
  // A missing list counts as empty. Another read error must stop here, since a rewrite from empty
  // text would wipe the user's other defaults.
  if (!current && !platform::isNotFound(current.error())) return base::fail(current.error());
  std::string text = current ? *current : std::string();
  if (defaultApplicationFor(text, kSchemeMimeType) == kDesktopEntryId) return base::ok();
  return replaceFile(mimeapps, withDefaultApplication(text, kSchemeMimeType, kDesktopEntryId));
}

}  // namespace

base::Result<std::string> protocolHandlerDesktopEntry(const fs::path& executable) {
  auto quoted = quoteDesktopEntryArgument(executable.native());
  if (!quoted) return base::fail(quoted.error());
  // The %u stands outside the quoted argument and is not doubled, so the launcher puts the link
  // there: /opt/z/app gives Exec="/opt/z/app" %u.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Zentri Sync\n"
         "Comment=URL:Zentri Protocol\n"
         "Exec=" +
         *quoted +
         " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=" +
         std::string(kSchemeMimeType) + ";\n";
}

void ensureDeepLinkProtocolHandler(const ProtocolHandlerOptions& options) {
  auto log = base::log::defaultLogger();
  auto exe = executablePath(options);
  if (!exe) {
    log.warn("failed to resolve executable path for deep-link handler", {{"err", exe.error()}});
    return;
  }
  std::error_code ec;
  // The entry is read by other processes with their own working folders, so Exec needs an absolute
  // path.
  fs::path absolute = fs::absolute(*exe, ec);
  if (ec) {
    log.warn("failed to resolve absolute executable path for deep-link handler",
             {{"err", base::Error(ec.message())}});
    return;
  }
  auto dataFolder = platform::userDataFolder();
  auto configFolder = platform::userConfigFolder();
  if (!dataFolder || !configFolder) {
    log.warn("failed to register zentri protocol description",
             {{"err", dataFolder ? configFolder.error() : dataFolder.error()}});
    return;
  }
  fs::path entryPath = *dataFolder / "applications" / kDesktopEntryId;
  fs::path mimeapps = *configFolder / "mimeapps.list";

  auto wanted = protocolHandlerDesktopEntry(absolute);
  if (!wanted) {
    log.warn("failed to register zentri protocol command", {{"err", wanted.error()}, {"exe", absolute}});
    return;
  }
  auto existing = platform::readWholeFile(entryPath);
  auto defaults = platform::readWholeFile(mimeapps);
  // A file that is missing or unreadable counts as not current, which leads to a rewrite. The
  // entry is compared whole, so a difference in another line than Exec renews it too.
  bool entryCurrent = existing && *existing == *wanted;
  bool isDefault = defaults && defaultApplicationFor(*defaults, kSchemeMimeType) == kDesktopEntryId;
  if (entryCurrent && isDefault) return;
  if (existing && !entryCurrent && !execLine(*existing).empty()) {
    log.info("updating zentri protocol handler to current executable",
             {{"existing_command", execLine(*existing)}, {"exe", absolute}});
  }

  // The entry is written before it becomes the default, so the list is not made to name an entry
  // that is not there yet. When just the default was lost, the entry stays untouched.
  if (!entryCurrent) {
    if (auto written = replaceFile(entryPath, *wanted); !written) {
      log.warn("failed to register zentri protocol command", {{"err", written.error()}});
      return;
    }
  }
  if (auto set = setDefaultHandler(options, mimeapps); !set) {
    log.warn("failed to register zentri protocol marker", {{"err", set.error()}});
    return;
  }
  log.info("registered zentri:// protocol handler for current user", {{"exe", absolute}});
}

}  // namespace desktopapp

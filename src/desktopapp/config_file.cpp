/*
 * Loads and saves the settings record so that an interrupted or failed write leaves something to
 * recover from. Both public loaders run through load(), which decodes the live file over the
 * defaults, falls back to the backup and then the temporary copy, and ends in a first-run set-up
 * or plain defaults when nothing parses. The mode decides whether any of this may touch the disk.
 * Save() writes the temporary file, copies the live file to the backup and then renames the
 * temporary one into place, and that order is what the recovery in load() relies on.
 */
#include "desktopapp/config_file.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <string>

#include "base/log/default_logger.h"
#include "base/system_error.h"
#include "base/uuid.h"
#include "desktopapp/app_paths.h"
#include "desktopapp/config_json.h"
#include "desktopapp/config_normalize.h"
#include "desktopapp/legacy_preferences.h"
#include "platform/durable_file.h"

namespace desktopapp {
namespace {

namespace fs = std::filesystem;

// Threaded through load() and startOverDamaged(): each disk write there is behind a check for
// writable.
enum class Mode { writable, readOnly };

// The copies share the live file's folder, so a rename between them stays on one file system and
// needs no copying of data.
struct ConfigFiles {
  fs::path live;
  fs::path backup;
  fs::path temporary;
  fs::path corrupt;

  // The order is the order of preference in firstUsableCopy(): the temporary file counts only when
  // the backup cannot be used.
  std::array<fs::path, 2> copies() const { return {backup, temporary}; }
};

[[nodiscard]] base::Result<ConfigFiles> configFiles() {
  auto live = configFilePath();
  if (!live) return base::fail(live.error());
  return ConfigFiles{
      .live = *live,
      .backup = withSuffix(*live, ".bak"),
      .temporary = withSuffix(*live, ".tmp"),
      .corrupt = withSuffix(*live, ".corrupt"),
  };
}

struct Copy {
  fs::path path;
  std::string bytes;
};

// The first copy that reads and parses over `defaults`, with the record it
// gives in `parsed`.
std::optional<Copy> firstUsableCopy(const ConfigFiles& files, const Config& defaults, Config& parsed) {
  // A copy that is absent, unreadable or damaged is passed over silently, and `parsed` is assigned
  // only on success, so the caller's record is intact when nothing is found.
  for (const fs::path& path : files.copies()) {
    auto bytes = platform::readWholeFile(path);
    if (!bytes) continue;
    Config candidate = defaults;
    if (!decodeConfigOver(*bytes, candidate)) continue;
    parsed = std::move(candidate);
    return Copy{.path = path, .bytes = std::move(*bytes)};
  }
  return std::nullopt;
}

// An id that is already stored is never replaced. A new one is made only when the field is empty.
[[nodiscard]] base::Status ensureHostId(Config& config) {
  if (!config.HostID.empty()) return base::ok();
  auto id = base::newUuidV4();
  if (!id) return base::fail(id.error());
  config.HostID = std::move(*id);
  return base::ok();
}

// Failure to turn it on is only logged, so it cannot stop the first start.
void enableAutostartOnFreshInstall(Autostart& autostart, const base::log::Logger& log) {
  if (autostart.IsAutostartEnabled()) return;
  if (auto enabled = autostart.EnableAutostart(); !enabled) {
    log.warn("failed to enable default autostart on fresh install", {{"err", enabled.error()}});
    return;
  }
  log.info("autostart enabled by default for fresh install");
}

[[nodiscard]] base::Result<Config> setUpFreshInstall(Config config, Autostart& autostart,
                                                     const base::log::Logger& log) {
  std::optional<fs::path> legacy = legacyPreferencesPath();
  // True only when a legacy path exists and the migration reports success. That result keeps the
  // autostart setting untouched for a user who comes from the earlier edition.
  bool hadEarlierEdition = legacy && migrateLegacyPreferences(*legacy, config, log);
  if (auto id = ensureHostId(config); !id) return base::fail(id.error());
  if (!hadEarlierEdition) enableAutostartOnFreshInstall(autostart, log);
  // Save() normalises this same object first, so the record returned below is the normalised one.
  if (auto saved = config.Save(); !saved) return base::fail(saved.error());
  return config;
}

// A damaged file with no usable copy: the program runs on defaults, and the
// user's file is kept aside before a save can push it out of the backup.
[[nodiscard]] base::Result<Config> startOverDamaged(const ConfigFiles& files, const std::string& bytes,
                                                    const base::Error& parseError, Mode mode,
                                                    const base::log::Logger& log) {
  auto defaults = NewDefaultConfig();
  if (!defaults) return defaults;
  std::vector<base::log::Attr> attrs{{"path", files.live}, {"size", bytes.size()}, {"err", parseError}};
  // A read-only load skips both the new host id and the kept file, and only logs.
  if (mode == Mode::writable) {
    if (auto id = ensureHostId(*defaults); !id) return base::fail(id.error());
    // Without this the file would be lost after two saves: the first copies the damaged live file
    // to the backup, the second overwrites that backup. A failed write is logged and the start
    // goes on.
    if (auto kept = platform::writeFileDurably(files.corrupt, bytes); kept) {
      attrs.push_back({"kept", files.corrupt});
    } else {
      attrs.push_back({"keep_err", kept.error()});
    }
  }
  log.log(base::log::Level::warn, "config file corrupted, using in-memory defaults", attrs);
  return defaults;
}

// `autostart` may be null only in read-only mode.
[[nodiscard]] base::Result<Config> load(Mode mode, Autostart* autostart) {
  base::log::Logger log = base::log::defaultLogger();
  auto defaults = NewDefaultConfig();
  if (!defaults) return defaults;
  auto files = configFiles();
  if (!files) return base::fail(files.error());

  auto bytes = platform::readWholeFile(files->live);
  // Only "not found" means missing. Treating another failure, such as denied access, as missing
  // would lead to a first-run set-up that overwrites existing settings.
  if (!bytes && !platform::isNotFound(bytes.error())) return base::fail(bytes.error());
  if (!bytes) {
    // Only the copy's bytes matter here. They are decoded again below, so a recovered file goes
    // through the same normalisation as an intact one.
    Config throwaway;
    std::optional<Copy> copy = firstUsableCopy(*files, *defaults, throwaway);
    if (!copy) {
      if (mode == Mode::readOnly) return defaults;
      // The read-only case has returned by now, so `autostart` is not null.
      return setUpFreshInstall(std::move(*defaults), *autostart, log);
    }
    log.warn("config file missing, recovered from backup", {{"backup", copy->path}});
    if (mode == Mode::writable) {
      // A failed restore is only logged, because the load continues from the bytes in memory.
      if (auto restored = platform::writeFileDurably(files->live, copy->bytes); !restored) {
        log.warn("failed to restore recovered config file", {{"err", restored.error()}});
      }
    }
    bytes = std::move(copy->bytes);
  }

  Config config = *defaults;
  if (auto parsed = decodeConfigOver(*bytes, config); !parsed) {
    // The failed decode left `config` equal to the defaults, and a usable copy now replaces it
    // whole.
    std::optional<Copy> copy = firstUsableCopy(*files, *defaults, config);
    if (!copy) return startOverDamaged(*files, *bytes, parsed.error(), mode, log);
    log.warn("recovered config from backup", {{"backup", copy->path}});
    // The rename moves the copy over the damaged file, so the copy's own name is gone afterwards.
    // The result is ignored because the record is already in memory.
    if (mode == Mode::writable) (void)::rename(copy->path.c_str(), files->live.c_str());
    return config;
  }

  bool changed = normalizeLoadedConfig(config);
  if (mode == Mode::readOnly) return config;
  if (config.HostID.empty()) {
    if (auto id = ensureHostId(config); !id) return base::fail(id.error());
    changed = true;
  }
  if (changed) {
    // The record is usable in memory either way, so a failed save does not fail the load.
    if (auto saved = config.Save(); !saved) {
      log.warn("failed to persist config normalization on load", {{"err", saved.error()}});
    }
  }
  return config;
}

// Puts the backup's bytes back after "config.json" was removed and the new
// file could not take its place.
void restoreFromBackup(const ConfigFiles& files) {
  auto backup = platform::readWholeFile(files.backup);
  // Failures are ignored: Save() is already about to return the rename error that led here.
  if (backup) (void)platform::writeFileDurably(files.live, *backup);
}

}  // namespace

base::Result<Config> LoadConfig(Autostart& autostart) { return load(Mode::writable, &autostart); }

base::Result<Config> LoadConfigReadOnly() { return load(Mode::readOnly, nullptr); }

// Normalises the caller's own object, so its fields may change even when the write then fails.
base::Status Config::Save() {
  normalizeConfigForSave(*this);
  std::string bytes = encodeConfigFile(*this);
  auto files = configFiles();
  if (!files) return base::fail(files.error());

  // The live file is untouched until the new text is complete in the temporary file.
  if (auto written = platform::writeFileDurably(files->temporary, bytes); !written) return written;

  auto previous = platform::readWholeFile(files->live);
  // A live file that exists but cannot be read cannot be backed up, so it is not replaced. The
  // temporary file goes too, since load() would accept it as a recovery copy.
  if (!previous && !platform::isNotFound(previous.error())) {
    ::unlink(files->temporary.c_str());
    return base::fail(previous.error());
  }
  if (previous) {
    if (auto backedUp = platform::writeFileDurably(files->backup, *previous); !backedUp) {
      base::log::warn("failed to write config backup", {{"err", backedUp.error()}});
    }
  }

  if (::rename(files->temporary.c_str(), files->live.c_str()) != 0) {
    // Second attempt for when the live file itself blocks the rename. ENOENT counts as removed.
    if (::unlink(files->live.c_str()) != 0 && errno != ENOENT) {
      // Built before the unlink below, which may change errno.
      base::Error removeError = base::systemError("remove " + files->live.native(), errno);
      ::unlink(files->temporary.c_str());
      return base::fail(removeError);
    }
    if (::rename(files->temporary.c_str(), files->live.c_str()) != 0) {
      base::Error moveError = base::systemError("rename " + files->temporary.native(), errno);
      // The live file was removed above, so without this there would be no settings under that
      // name.
      restoreFromBackup(*files);
      ::unlink(files->temporary.c_str());
      return base::fail(moveError);
    }
  }
  // The new file is in place; flushing the folder only makes the rename
  // itself survive a power cut, so a failure here loses nothing yet.
  if (auto synced = platform::syncFolder(files->live.parent_path()); !synced) {
    base::log::debug("failed to sync config folder", {{"err", synced.error()}});
  }
  return base::ok();
}

}  // namespace desktopapp

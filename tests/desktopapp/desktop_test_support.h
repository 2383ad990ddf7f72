// Shared pieces of the desktop service tests: a private configuration
// folder per test, the process logger captured, and a fake autostart.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/log/capturing_handler.h"
#include "base/log/default_logger.h"
#include "desktopapp/autostart.h"
#include "platform/env_override.h"
#include "support/temp_dir.h"

namespace desktopapp::testing {

// Points XDG_CONFIG_HOME at a fresh folder, so the application folder is
// "<temp>/Zentrisync", and captures the process logger.
class DesktopEnvironment {
 public:
  DesktopEnvironment()
      : configHome_("XDG_CONFIG_HOME", dir_.path().c_str()),
        previousLogger_(base::log::defaultLogger()),
        log_(std::make_shared<base::log::CapturingHandler>()) {
    base::log::setDefaultLogger(base::log::Logger(log_));
  }
  ~DesktopEnvironment() { base::log::setDefaultLogger(previousLogger_); }
  DesktopEnvironment(const DesktopEnvironment&) = delete;
  DesktopEnvironment& operator=(const DesktopEnvironment&) = delete;

  const std::filesystem::path& configHome() const { return dir_.path(); }
  std::filesystem::path appDir() const { return dir_ / "Zentrisync"; }
  std::filesystem::path file(const std::string& name) const { return appDir() / name; }

  // Writes a file in the application folder, creating the folder.
  void put(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(appDir());
    ::chmod(appDir().c_str(), 0700);
    dir_.write("Zentrisync/" + name, content);
  }
  // Writes a file anywhere under the configuration folder.
  void putUnderConfigHome(const std::string& relative, const std::string& content) const {
    dir_.write(relative, content);
  }
  std::string read(const std::string& name) const { return testing_support::TempDir::read(file(name)); }
  bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }

  base::log::CapturingHandler& log() const { return *log_; }
  // Every captured record as one text: message and attribute texts.
  std::string logText() const {
    std::string all;
    for (const auto& record : log_->records()) {
      all += record.message;
      for (const auto& [key, value] : record.attrs) all += " " + key + "=" + value.toString();
      all += "\n";
    }
    return all;
  }

 private:
  testing_support::TempDir dir_;
  platform::testing::EnvOverride configHome_;
  base::log::Logger previousLogger_;
  std::shared_ptr<base::log::CapturingHandler> log_;
};

class FakeAutostart final : public Autostart {
 public:
  bool IsAutostartEnabled() override { return enabled; }
  [[nodiscard]] base::Status EnableAutostart() override {
    ++enableCalls;
    if (failure) return base::fail(*failure);
    enabled = true;
    return base::ok();
  }

  bool enabled = false;
  int enableCalls = 0;
  std::optional<std::string> failure;
};

inline mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

}  // namespace desktopapp::testing

/*
 * Carries one update from the command line to an exit code. The arguments are parsed first, then a
 * logger is built and made the process default for the length of the run. A function object does
 * the work: it checks the asset, waits for the given process, then either relaunches the target or
 * replaces and launches it. Whether that launch succeeds decides if the backup is deleted or
 * renamed back. The log is closed last, after the former default logger has returned.
 */
#include "zentriupdate/installer.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <optional>
#include <system_error>

#include "base/log/default_logger.h"
#include "base/platform_string.h"
#include "base/strings.h"
#include "base/system_error.h"
#include "zentriupdate/asset_handler.h"
#include "zentriupdate/installer_args.h"
#include "zentriupdate/installer_log.h"
#include "zentriupdate/process_wait.h"
#include "zentriupdate/start_app.h"

namespace zentriupdate {

namespace fs = std::filesystem;
namespace log = base::log;

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

// The logging the arguments ask for, falling back to standard output alone
// when the log file cannot be used; none when even that fails.
std::optional<InstallerLog> setUpLogging(const InstallerArgs& args, const InstallerEnvironment& env) {
  log::Writer& err = *env.standardError;
  log::Level level = args.Debug ? log::Level::debug : log::Level::info;
  std::vector<LogOption> options{WithMinLevel(level), WithStdoutLog(env.standardOutput)};
  // Blanks are trimmed, so an argument of blanks alone counts as no log file.
  fs::path logFile(std::string(base::trimSpace(args.LogFile)));
  if (!logFile.empty()) {
    std::error_code ec;
    // A bare name such as "update.log" has an empty parent path; "." takes its place, a folder
    // that already exists.
    fs::create_directories(logFile.parent_path().empty() ? fs::path(".") : logFile.parent_path(), ec);
    // Without its folder the file is left out of the options, and the run goes on with standard
    // output alone.
    if (ec) {
      (void)err.write(fmt::format("warning: failed to create log directory: {}\n", ec.message()));
    } else {
      options.push_back(WithFileLog(logFile));
    }
  }
  base::Result<InstallerLog> installerLog = InitLogging(options);
  if (installerLog) return std::move(*installerLog);
  (void)err.write(fmt::format("warning: failed to initialize requested logging, falling back to stdout: {}\n",
                              installerLog.error().text()));
  // The second attempt drops the file, whose opening is the step that can fail with these options.
  installerLog = InitLogging({WithMinLevel(level), WithStdoutLog(env.standardOutput)});
  if (installerLog) return std::move(*installerLog);
  (void)err.write(fmt::format("failed to initialize fallback logging: {}\n", installerLog.error().text()));
  return std::nullopt;
}

// Restores the process's default logger when the run ends.
struct DefaultLoggerScope {
  // The initializer saves the current logger before the body replaces it; the other order would
  // save the new one.
  explicit DefaultLoggerScope(log::Logger logger) : previous(log::defaultLogger()) {
    log::setDefaultLogger(std::move(logger));
  }
  ~DefaultLoggerScope() { log::setDefaultLogger(previous); }
  log::Logger previous;
};

// Keeps references to the arguments and the environment, so both must outlive it. runInstaller
// creates it as a temporary while both are in scope.
class Run {
 public:
  Run(const InstallerArgs& args, const InstallerEnvironment& env, log::Logger logger)
      : args_(args), env_(env), log_(std::move(logger)) {}

  int operator()() {
    log_.info("zentriupdate started",
              {{"asset", args_.AssetPath}, {"target", args_.TargetPath}, {"waitPID", args_.WaitPID}});
    struct stat info {};
    // Comes before the wait, so a missing asset fails at once and not after up to 30 seconds of
    // polling. A restart-only run needs an existing asset path too.
    if (::stat(args_.AssetPath.c_str(), &info) != 0) {
      log_.error("asset file not found",
                 {{"path", args_.AssetPath}, {"err", base::systemError("stat " + args_.AssetPath, errno)}});
      (void)env_.standardError->write(fmt::format("Error: asset file not found: {}\n", args_.AssetPath));
      return kFailure;
    }
    // Zero, the default, and negative ids mean that there is nothing to wait for.
    if (args_.WaitPID > 0) {
      // A timeout is logged as a warning and does not end the run: the replacement or restart is
      // still tried.
      if (auto waited = waitForProcessExit(static_cast<pid_t>(args_.WaitPID), *env_.clock, log_); !waited) {
        log_.warn("failed to wait for process exit", {{"pid", args_.WaitPID}, {"err", waited.error()}});
      }
    }
    return args_.RestartOnly ? restart() : install();
  }

 private:
  int restart() {
    log_.info("restart-only relaunch requested", {{"target", args_.TargetPath}});
    if (auto launched = launchUpdatedApp(args_.TargetPath, log_); !launched) {
      log_.error("failed to relaunch application", {{"err", launched.error()}});
      return fail(launched.error());
    }
    log_.info("restart-only relaunch completed successfully");
    return kSuccess;
  }

  int install() {
    std::error_code ec;
    // Resolved once, so the replacement, the launch, a restore and the log lines all use the same
    // absolute path.
    fs::path target = fs::absolute(args_.TargetPath, ec);
    if (ec) {
      base::Error err("failed to resolve target path: " + ec.message());
      log_.error("failed to resolve install target", {{"err", err}});
      return fail(err);
    }
    log_.info("resolved install target", {{"target", target}, {"legacyCleanupPath", ""}});

    // The same replace options go to restoreBackup below, so a rename function put into the
    // environment serves both directions.
    AssetHandler handler(nullptr, {}, AssetHandlerOptions{.logger = log_, .replace = env_.replace});
    base::Result<Replacement> replaced = handler.Replace(args_.AssetPath, target);
    if (!replaced) {
      log_.error("failed to replace target", {{"err", replaced.error()}});
      // The outcome of this relaunch is only logged; the error reported to the caller stays that
      // of the replacement.
      relaunchOld(target);
      return fail(replaced.error());
    }
    log_.info(fmt::format("{} update completed", base::kPlatformOs), {{"target", target}});

    if (auto launched = launchUpdatedApp(target, log_); !launched) {
      log_.error("failed to launch updated app", {{"err", launched.error()}});
      // The new program cannot run: the old one goes back and runs instead.
      if (auto restored = restoreBackup(*replaced, env_.replace); !restored) {
        // With the default rename, a failed restore leaves the program that has just failed to
        // start at the target, so no further launch is tried.
        log_.error("failed to restore the previous program", {{"err", restored.error()}});
      } else {
        relaunchOld(target);
      }
      // The exit code is 1 even when the old program is running again, because the update did not
      // take effect.
      return fail(launched.error());
    }
    // Must not happen before the launch has succeeded: until then restoreBackup needs this file.
    removeBackup(*replaced);
    log_.info("update completed successfully");
    (void)env_.standardOutput->write("Update completed successfully!\n");
    return kSuccess;
  }

  // After a failed replacement the old program is in place again.
  void relaunchOld(const fs::path& target) {
    if (auto launched = launchUpdatedApp(target, log_); !launched) {
      log_.error("failed to relaunch the previous program", {{"err", launched.error()}});
    }
  }

  int fail(const base::Error& err) {
    (void)env_.standardError->write(fmt::format("Error: {}\n", err.text()));
    return kFailure;
  }

  const InstallerArgs& args_;
  const InstallerEnvironment& env_;
  log::Logger log_;
};

}  // namespace

int runInstaller(std::span<const char* const> argv, const InstallerEnvironment& env) {
  auto parsed = parseInstallerArgs(argv, *env.standardOutput, *env.standardError);
  // The parser has already written the usage or the error, so its code is passed on as it is,
  // before any logging exists.
  if (const int* exitCode = std::get_if<int>(&parsed)) return *exitCode;
  // Refers into `parsed`, which lives until the function returns and so outlasts the run.
  const InstallerArgs& args = std::get<InstallerArgs>(parsed);

  std::optional<InstallerLog> installerLog = setUpLogging(args, env);
  if (!installerLog) return kFailure;
  log::Logger logger = installerLog->logger.with({{"app", "zentriupdate"}});
  int exitCode = 0;
  {
    // The inner block ends before close() is called, so the default logger no longer points at the
    // log file when that file is closed.
    DefaultLoggerScope scope(logger);
    exitCode = Run(args, env, logger)();
  }
  (void)installerLog->close();
  return exitCode;
}

}  // namespace zentriupdate

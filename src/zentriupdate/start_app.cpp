/*
 * Starts a program detached from the caller and logs its path, process id and arguments.
 * launchUpdatedApp makes the path absolute, hands it to StartApp without arguments and reduces the
 * result to success or an error.
 */
#include "zentriupdate/start_app.h"

#include <system_error>

#include "base/proc/detached.h"

namespace zentriupdate {

namespace fs = std::filesystem;

base::Result<pid_t> StartApp(const fs::path& executable, const std::vector<std::string>& args,
                             const base::log::Logger& log) {
  proc::Options options;
  options.program = executable;
  options.args = args;
  // Needs a path with a folder in it: a bare "tool" would give an empty working folder, which the
  // absolute path from launchUpdatedApp avoids.
  options.workingDir = executable.parent_path();
  base::Result<pid_t> pid = proc::startDetached(std::move(options));
  if (!pid) return base::fail(base::wrap(pid.error(), "failed to start application"));
  log.info("application launched successfully", {{"path", executable}, {"pid", *pid}, {"args", args}});
  return pid;
}

base::Status launchUpdatedApp(const fs::path& path, const base::log::Logger& log) {
  log.info("launching updated application", {{"path", path}});
  std::error_code ec;
  // This does not ask whether the file exists; a missing program shows up only at the start below.
  fs::path absolute = fs::absolute(path, ec);
  if (ec) return base::fail(base::Error("failed to get absolute path: " + ec.message()));
  base::Result<pid_t> started = StartApp(absolute, {}, log);
  if (!started) return base::fail(started.error());
  return base::ok();
}

}  // namespace zentriupdate

/*
 * Prepares and starts an executable: Binary fills in path, arguments and stop context, the caller
 * may then adjust the options, and start() launches the command.
 */
#include "assets/binary.h"

#include <errno.h>
#include <unistd.h>

#include "base/system_error.h"

namespace assets {

// Moves the options out, so a prepared command can be started once.
base::Result<proc::Command> PreparedCommand::start() && {
  proc::Command command(std::move(options));
  if (auto started = command.start(stop); !started) return base::fail(started.error());
  return command;
}

PreparedCommand Binary::Command(std::vector<std::string> args) const {
  return CommandContext(base::Context::background(), std::move(args));
}

PreparedCommand Binary::CommandContext(const base::Context& stop, std::vector<std::string> args) const {
  PreparedCommand prepared;
  prepared.options.program = path_;
  prepared.options.args = std::move(args);
  prepared.stop = stop;
  return prepared;
}

base::Status Binary::Destroy() const {
  // The error is built from errno, which lets CarriedCopies recognise ENOENT.
  if (::unlink(path_.c_str()) < 0) return base::fail(base::systemError("remove " + path_, errno));
  return base::ok();
}

}  // namespace assets

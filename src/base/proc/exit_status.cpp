/*
 * Splits a raw waitpid status into exit code or signal, then words it as an error that carries
 * both.
 */
#include "base/proc/exit_status.h"

#include <string.h>
#include <sys/wait.h>

#include <cctype>

namespace proc {

ExitStatus ExitStatus::fromWaitStatus(int status) {
  if (WIFEXITED(status)) return {.code = WEXITSTATUS(status), .signal = 0};
  if (WIFSIGNALED(status)) return {.code = -1, .signal = WTERMSIG(status)};
  // A status that is neither an exit nor a kill keeps the defaults, code -1 and signal 0, which
  // success() rejects.
  return {};
}

std::string ExitStatus::text() const {
  if (signal == 0) return "exit status " + std::to_string(code);
  // The description table, unlike strsignal, ignores the locale.
  const char* description = sigdescr_np(signal);
  std::string name = description ? description : "signal " + std::to_string(signal);
  // Lowers the first letter only, so "Killed" gives "signal: killed".
  if (!name.empty()) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return "signal: " + name;
}

base::Status statusOf(const ExitStatus& status) {
  if (status.success()) return base::ok();
  return base::fail(base::Error::withPayload(status.text(), status));
}

}  // namespace proc

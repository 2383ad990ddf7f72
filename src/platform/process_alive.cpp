#include "platform/process_alive.h"

#include <errno.h>
#include <signal.h>

#include <fstream>
#include <string>

namespace platform {
namespace {

// The state letter of /proc/<pid>/stat: the field after the command name,
// which is in parentheses and may itself hold spaces and parentheses.
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '?';
  size_t close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return '?';
  return line[close + 2];
}

}  // namespace

bool processAlive(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) < 0 && errno != EPERM) return false;
  char state = processState(pid);
  return state != 'Z' && state != 'X';
}

}  // namespace platform

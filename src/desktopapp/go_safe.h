// Background tasks that cannot take the program down: an exception that
// escapes a task's body is logged at error with the stack it was thrown
// from, reported at level fatal, and ends only that task. Nothing restarts
// it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "desktopapp/crash_reporting.h"

namespace desktopapp {

inline constexpr std::string_view kTaskPanicMessage = "background task panicked";

// Runs `body` on the calling thread under the guard; `logMessage` is the
// error record's message (a task with a guard of its own names itself).
void runGuarded(std::string_view task, const std::function<void()>& body,
                std::string_view logMessage = kTaskPanicMessage,
                CrashReporting& reporting = processCrashReporting());

// Starts `body` as the named background task. The caller owns the thread
// and joins it before anything the body uses goes away.
[[nodiscard]] std::jthread goSafe(std::string task, std::function<void()> body,
                                  CrashReporting& reporting = processCrashReporting());

}  // namespace desktopapp

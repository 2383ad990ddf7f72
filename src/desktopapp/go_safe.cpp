/*
 * Runs a task body inside a catch-all, so that an escaping exception ends as an error record and a
 * crash report. goSafe wraps runGuarded in a thread; both handlers in runGuarded gather the type
 * name and the throw's stack and pass them to report.
 */
#include "desktopapp/go_safe.h"

#include <cxxabi.h>
#include <stdlib.h>

#include <exception>
#include <memory>
#include <typeinfo>

#include "base/log/default_logger.h"
#include "desktopapp/stack_trace.h"

namespace desktopapp {
namespace {

std::string typeName(const std::type_info* type) {
  if (type == nullptr) return "unknown exception";
  int status = 0;
  std::unique_ptr<char, decltype(&::free)> demangled(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), &::free);
  return status == 0 && demangled ? demangled.get() : type->name();
}

void report(std::string_view task, std::string_view logMessage, const std::string& panic, std::string stack,
            CrashReporting& reporting) {
  // Empty means no matching throw was noted; the stack of the handler is then the nearest one
  // left.
  if (stack.empty()) stack = currentStackTrace();
  base::log::error(logMessage, {{"task", task}, {"panic", panic}, {"stack", stack}});
  reporting.capturePanic(task, panic, stack);
}

}  // namespace

void runGuarded(std::string_view task, const std::function<void()>& body, std::string_view logMessage,
                CrashReporting& reporting) {
  try {
    body();
  } catch (const std::exception& e) {
    report(task, logMessage, typeName(&typeid(e)) + ": " + e.what(), stackTraceOfThrow(&e), reporting);
  } catch (...) {
    // No object address is at hand here, so null asks for this thread's latest noted throw,
    // whatever its object.
    report(task, logMessage, typeName(abi::__cxa_current_exception_type()), stackTraceOfThrow(nullptr),
           reporting);
  }
}

std::jthread goSafe(std::string task, std::function<void()> body, CrashReporting& reporting) {
  // The reporting object is held by reference and must outlive the thread.
  return std::jthread([task = std::move(task), body = std::move(body), &reporting] {
    runGuarded(task, body, kTaskPanicMessage, reporting);
  });
}

}  // namespace desktopapp

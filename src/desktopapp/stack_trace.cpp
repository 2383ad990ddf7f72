/*
 * Turns return addresses into text, and remembers for each thread where its last noted exception
 * was thrown. The linker sends throws through __wrap___cxa_throw, which fills lastThrow before
 * unwinding starts. stackTraceOfThrow reads that note later, so it must be called on the throwing
 * thread and before another throw replaces it.
 */
#include "desktopapp/stack_trace.h"

#include <execinfo.h>
#include <stdlib.h>

#include <array>
#include <typeinfo>

namespace desktopapp {
namespace {

constexpr int kMaxFrames = 48;

struct NotedThrow {
  const void* object = nullptr;
  std::array<void*, kMaxFrames> frames{};
  int count = 0;
};

thread_local NotedThrow lastThrow;

std::string describe(void* const* frames, int count) {
  if (count <= 0) return {};
  std::string text;
  char** symbols = ::backtrace_symbols(frames, count);
  for (int i = 0; i < count; ++i) {
    if (symbols != nullptr && symbols[i] != nullptr) {
      text += symbols[i];
    } else {
      text += "??";
    }
    text += '\n';
  }
  ::free(symbols);
  if (!text.empty()) text.pop_back();
  return text;
}

}  // namespace

std::string currentStackTrace() {
  std::array<void*, kMaxFrames> frames{};
  int count = ::backtrace(frames.data(), kMaxFrames);
  // The first frame is this function.
  return count > 1 ? describe(frames.data() + 1, count - 1) : std::string();
}

// Looking up no symbols keeps this cheaper than currentStackTrace; describeStackFrames can do that
// part later.
std::vector<void*> currentStackFrames() {
  std::array<void*, kMaxFrames> frames{};
  int count = ::backtrace(frames.data(), kMaxFrames);
  if (count <= 1) return {};
  return std::vector<void*>(frames.begin() + 1, frames.begin() + count);
}

std::string describeStackFrames(const std::vector<void*>& frames) {
  return describe(frames.data(), static_cast<int>(frames.size()));
}

std::string stackTraceOfThrow(const void* thrownObject) {
  const NotedThrow& noted = lastThrow;
  if (noted.count == 0) return {};
  // A different address means the note belongs to another throw; an empty result lets the caller
  // choose a fallback instead of showing a wrong stack.
  if (thrownObject != nullptr && noted.object != thrownObject) return {};
  return describe(noted.frames.data(), noted.count);
}

}  // namespace desktopapp

extern "C" {

[[noreturn]] void __real___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*));

// Every throw in our code goes through here (-Wl,--wrap=__cxa_throw): note
// where it came from, then throw as usual.
[[noreturn]] void __wrap___cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  desktopapp::NotedThrow& noted = desktopapp::lastThrow;
  noted.object = object;
  noted.count = ::backtrace(noted.frames.data(), desktopapp::kMaxFrames);
  // The real function does not return, so the note must be complete by now.
  __real___cxa_throw(object, type, destroy);
}
}

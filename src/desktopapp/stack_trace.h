// Stack traces for the reports of failed background tasks.
//
// An exception is caught after the stack it was thrown from has unwound, so
// the place of the throw is kept when it happens: every throw in code linked
// with this library (the link wraps __cxa_throw) notes the throwing thread's
// stack first. Throws inside the C++ runtime's own library are not seen;
// for those the guard falls back to the stack where it caught them.
#pragma once

#include <string>
#include <vector>

namespace desktopapp {

// The calling thread's stack, one frame a line, innermost first.
std::string currentStackTrace();

// The same as return addresses only, cheap enough for every report; turned
// into text later, away from the thread that logged.
std::vector<void*> currentStackFrames();
std::string describeStackFrames(const std::vector<void*>& frames);

// The stack noted when `thrownObject` (the object being handled, as caught
// by reference) was thrown on this thread; nullptr accepts whatever throw
// this thread made last. Empty when no such throw was noted.
std::string stackTraceOfThrow(const void* thrownObject);

}  // namespace desktopapp

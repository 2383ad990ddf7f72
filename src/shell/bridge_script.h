// The script that gives the page its side of the bridge, run before any
// script of the page's own. It defines `window.zentrisync`:
//
//   bound.<package>.<type>.<operation>(...args)  a call; a promise that
//                                  resolves with the answer or rejects with
//                                  the error's text
//   call(qualifiedName, ...args)   the same by name
//   events.on(name, fn)            adds a listener; answers a function that
//                                  removes it again
//   events.off(name[, fn])         removes one listener, or all of the name
//   quit(), setFrameTheme("system" | "dark" | "light"),
//   setBackgroundColour(red, green, blue, alpha)
//   ready                          resolves once events can arrive
//   transport                      "webkit" or "http"
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class Transport { webkit, http };

// Operations of the shell itself that the page calls through the bridge.
inline constexpr std::string_view kQuitOperation = "runtime.Quit";
inline constexpr std::string_view kFrameThemeOperation = "runtime.SetFrameTheme";
inline constexpr std::string_view kBackgroundColourOperation = "runtime.SetBackgroundColour";

// The names under which the transports carry calls and events.
inline constexpr std::string_view kMessageHandlerName = "zentrisync";
inline constexpr std::string_view kCallPath = "/__zentrisync/call";
inline constexpr std::string_view kEventsPath = "/__zentrisync/events";
inline constexpr std::string_view kScriptPath = "/__zentrisync/bridge.js";

std::string bridgeScript(Transport transport, const std::vector<std::string>& operations);

// The script that hands `events` (a JSON list of {"name", "payload"?}) to
// the page's listeners, for a transport that runs scripts in the page.
std::string deliverEventsScript(std::string_view eventsJson);

}  // namespace shell

// Plain values that describe the window: its geometry, its state as last
// seen, its colours and the theme of its frame.
#pragma once

#include <cstdint>

namespace shell {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Position {
  int x = 0;
  int y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// The frame follows the desktop's theme, or is forced dark or light.
enum class FrameTheme { system, dark, light };

// What the window was last seen to be. Window queries answer from it, so a
// query never waits for the interface thread.
struct WindowState {
  bool visible = false;
  bool minimised = false;
  bool maximised = false;
  bool alwaysOnTop = false;
  // In the normal (not maximised) state when the platform tells them apart.
  Size size;
  Position position;
};

}  // namespace shell

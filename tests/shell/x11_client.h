// What the tests ask of the X server on their own connection, as a window
// manager or a user would: find a top-level window by its title, ask it to
// close (the close button's WM_DELETE_WINDOW message), or give it the
// keyboard and press Return there.
#pragma once

#include <optional>
#include <string>

namespace shell::testing {

class X11Client {
 public:
  // Connects to $DISPLAY; `connected` says whether that worked.
  X11Client();
  ~X11Client();
  X11Client(const X11Client&) = delete;
  X11Client& operator=(const X11Client&) = delete;

  bool connected() const { return display_ != nullptr; }
  std::optional<unsigned long> findWindow(const std::string& title);
  bool isMapped(unsigned long window);
  void requestClose(unsigned long window);
  void pressReturnIn(unsigned long window);

 private:
  std::optional<unsigned long> search(unsigned long window, const std::string& title);

  void* display_;
};

}  // namespace shell::testing

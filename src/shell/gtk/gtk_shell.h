// The window shell on GTK 3 and WebKitGTK: one window holding a web view
// that shows the page. The calling thread becomes the interface thread;
// call it from the program's main thread.
#pragma once

#include "base/error.h"
#include "shell/options.h"

namespace shell::gtk {

// Blocks until the application quits. Fails when no display can be opened
// or the page has no index.html. Every thread the shell started has been
// joined when it returns.
[[nodiscard]] base::Status run(Options options);

}  // namespace shell::gtk

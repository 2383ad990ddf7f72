// Starting the program when the user signs in, as the settings' fresh
// installation turns it on by default. The desktop integration provides the
// implementation; tests pass a fake.
#pragma once

#include "base/error.h"

namespace desktopapp {

class Autostart {
 public:
  virtual ~Autostart() = default;

  virtual bool IsAutostartEnabled() = 0;
  [[nodiscard]] virtual base::Status EnableAutostart() = 0;
};

}  // namespace desktopapp

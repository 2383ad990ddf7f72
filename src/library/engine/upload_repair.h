// What the repair of a timed-out upload found out.
#pragma once

#include <string>

namespace library {

struct UploadSyncCheck {
  bool synced = false;
  // Who confirmed it: "vessor:<upload status>" or "iapi:published".
  std::string source;
};

}  // namespace library

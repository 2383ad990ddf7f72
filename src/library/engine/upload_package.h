// The package an upload sends, as the upload stage prepares it.
#pragma once

#include <optional>
#include <string>

#include "packer/checksum.h"

namespace library {

struct UploadPackage {
  std::string path;      // absolute
  std::string remoteID;  // the upload to take up; empty for a new one
  bool resume = false;
  // Size and SHA-256 of a package written just now; a package kept from an
  // earlier attempt has none.
  std::optional<packer::Checksum> checksum;
};

}  // namespace library

// What an update asset is, told by its name: an archive holding the program
// or the program's executable itself.
#pragma once

#include <string_view>

namespace zentriupdate {

// The program's executable, in archives and as installed.
inline constexpr std::string_view kProgramExecutableName = "zentrisync-desktop";

enum class AssetKind {
  zip,    // name ends in ".zip"
  tarGz,  // ".tar.gz" or ".tgz": a tar stream compressed with gzip
  bare,   // anything else
};

// By the name's ending, letter case aside.
AssetKind assetKindOf(std::string_view name);

}  // namespace zentriupdate

/*
 * Tells an asset's kind from its name's ending alone: "App.TAR.GZ" is tarGz, while "app.tar" and
 * "app.gz" are bare.
 */
#include "zentriupdate/asset_kind.h"

#include <string>

#include "base/strings.h"

namespace zentriupdate {

AssetKind assetKindOf(std::string_view name) {
  std::string lower = base::toLowerAscii(name);
  if (lower.ends_with(".zip")) return AssetKind::zip;
  if (lower.ends_with(".tar.gz") || lower.ends_with(".tgz")) return AssetKind::tarGz;
  return AssetKind::bare;
}

}  // namespace zentriupdate

// The manifest ("manifest.yml") of a received package. What reads must
// write and read back to the same record.
#include "packer/manifest.h"

#include <cstdint>
#include <string_view>

#include "support/check.h"
#include "support/utf8.h"

namespace {

// Decides whether a manifest takes part in the round trip: one ill-formed text, in either version
// or in any file's path or checksum, rules out the whole record.
bool allTextsUtf8(const packer::Manifest& m) {
  if (!fuzz::isValidUtf8(m.Version) || !fuzz::isValidUtf8(m.AppVersion)) return false;
  for (const packer::FileInfo& f : m.Files) {
    if (!fuzz::isValidUtf8(f.Path) || !fuzz::isValidUtf8(f.Checksum)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view yaml(reinterpret_cast<const char*>(data), size);
  auto manifest = packer::UnmarshalManifest(yaml);
  if (!manifest) return 0;
  (void)manifest->MediaFiles();
  (void)manifest->MetadataFile();
  // This has to come before Marshal, because the properties below are claimed only for manifests
  // whose texts are UTF-8. The two look-ups above run earlier and so also meet ill-formed texts.
  if (!allTextsUtf8(*manifest)) return 0;
  auto written = manifest->Marshal();
  fuzz::require(written.has_value(), "a manifest that reads can be written");
  auto again = packer::UnmarshalManifest(*written);
  fuzz::require(again.has_value(), "a written manifest reads");
  // Fields are compared one by one, so a field added to the manifest is not covered until it is
  // named here.
  fuzz::require(again->Version == manifest->Version && again->AppVersion == manifest->AppVersion &&
                    again->CreatedAt == manifest->CreatedAt && again->Files == manifest->Files,
                "a manifest reads back as it was written");
  return 0;
}

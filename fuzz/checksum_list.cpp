// Checksum lists published beside release assets (both forms of name
// field), and the digest read from an asset's ".sha256" sidecar.
#include "base/releasefeed/checksum_list.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "support/check.h"
#include "updater/updater.h"
#include "ytdlpupdate/checksums.h"

namespace {

// A refused list is a valid outcome; the rules below bind only lists that were accepted.
void checkList(const base::Result<releasefeed::ChecksumList>& list) {
  if (!list) return;
  for (const auto& [name, digest] : *list) {
    // Neither the digest's length nor its being hex is required here, only that it is non-empty
    // and has no capitals. The cast matters because isupper() is undefined for negative char
    // values.
    fuzz::require(
        !digest.empty() && std::none_of(digest.begin(), digest.end(),
                                        [](char c) { return std::isupper(static_cast<unsigned char>(c)); }),
        "digests are lower-cased");
    fuzz::require(name.find_first_of(" \t\n") == std::string::npos, "a name is one field");
  }
}

}  // namespace

// There is no selector byte: the same whole input, empty included, goes through each parser in
// turn.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  checkList(releasefeed::parseChecksumList(text));
  // A 64-digit digest leaves at most 16 of the 80 bytes for separators and name, so even short
  // inputs can hold an overlong line.
  checkList(releasefeed::parseChecksumList(
      text, {.nameField = releasefeed::ChecksumListFormat::NameField::last, .maxLineBytes = 80}));
  checkList(ytdlpupdate::parseChecksums(text));
  if (auto digest = updater::findSha256Digest(text)) {
    fuzz::require(digest->size() == 64 && std::all_of(digest->begin(), digest->end(),
                                                      [](char c) {
                                                        // isxdigit() also accepts A to F, so capitals have
                                                        // to be ruled out separately.
                                                        return std::isxdigit(static_cast<unsigned char>(c)) &&
                                                               !std::isupper(static_cast<unsigned char>(c));
                                                      }),
                  "a sidecar's digest is 64 lower-case hex digits");
  }
  return 0;
}

/*
 * Builds its answer from the disk at the moment of the call: each ".json" record supplies the
 * declared facts, and the size of the file beside it supplies the bytes received. The modification
 * time of the record orders the list and is dropped before the uploads are returned.
 */
#include "e2e/tus_store.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "base/json_parse.h"

namespace e2e {

std::string StoredUpload::videoID() const {
  auto it = metadata.find("video_id");
  return it == metadata.end() ? std::string() : it->second;
}

std::vector<StoredUpload> readTusStore(const std::filesystem::path& store) {
  struct Found {
    StoredUpload upload;
    std::filesystem::file_time_type created;
  };
  std::vector<Found> found;
  std::error_code ec;
  // With the error code, a store folder that cannot be opened gives an iterator already at its
  // end, so the result is empty and nothing is thrown.
  for (const auto& entry : std::filesystem::directory_iterator(store, ec)) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    auto json = base::parseJson(text.str());
    if (!json || !json->is_object() || !json->contains("id")) continue;
    Found f;
    f.upload.id = json->value("id", "");
    f.upload.length = json->value("size", int64_t{0});
    if (json->contains("metadata") && (*json)["metadata"].is_object()) {
      for (const auto& [key, value] : (*json)["metadata"].items()) {
        if (value.is_string()) f.upload.metadata[key] = value.get<std::string>();
      }
    }
    f.upload.data = store / f.upload.id;
    auto size = std::filesystem::file_size(f.upload.data, ec);
    // A data file that is not there counts as 0 bytes; on failure file_size returns the largest
    // value of its type, which must not get into the record.
    f.upload.received = ec ? 0 : static_cast<int64_t>(size);
    f.created = entry.last_write_time(ec);
    found.push_back(std::move(f));
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.created < b.created; });
  std::vector<StoredUpload> out;
  for (auto& f : found) out.push_back(std::move(f.upload));
  return out;
}

}  // namespace e2e

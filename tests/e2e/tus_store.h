// What the real tus server holds: for every upload it created, the record
// "<id>.json" (declared length, metadata) beside the file "<id>" of the
// bytes it has received so far, in its store folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct StoredUpload {
  std::string id;
  int64_t length = 0;    // declared at creation
  int64_t received = 0;  // bytes on disk
  std::map<std::string, std::string> metadata;
  std::filesystem::path data;

  bool complete() const { return length > 0 && received == length; }
  std::string videoID() const;
};

// Every upload of the store, oldest record first; records that cannot be
// read are passed over (the server may be writing one).
std::vector<StoredUpload> readTusStore(const std::filesystem::path& store);

}  // namespace e2e

#include "corvel/stream/sd_blob.h"

#include "corvel/errors/errors.h"
#include "corvel/stream/descriptor_json.h"

namespace corvel::stream {

base::Status SDBlob::UnmarshalJSON(std::string_view json) {
  auto object = detail::parseObject(json);
  if (!object) return base::fail(object.error());

  std::vector<BlobInfo> blobs;
  if (auto it = object->find("blobs"); it != object->end() && !it->is_null()) {
    if (!it->is_array()) return base::fail(errors::Err("stream descriptor member \"blobs\" is not a list"));
    for (const auto& entry : *it) {
      BlobInfo info;
      if (auto read = detail::readBlobInfo(entry, info); !read) return read;
      blobs.push_back(std::move(info));
    }
  }
  auto streamType = detail::textMember(*object, "stream_type");
  if (!streamType) return base::fail(streamType.error());
  BlobInfos = std::move(blobs);
  StreamType = std::move(*streamType);

  auto name = detail::hexMember(*object, "stream_name");
  if (!name) return base::fail(name.error());
  StreamName = std::move(*name);
  auto fileName = detail::hexMember(*object, "suggested_file_name");
  if (!fileName) return base::fail(fileName.error());
  SuggestedFileName = std::move(*fileName);
  auto streamHash = detail::hexMember(*object, "stream_hash");
  if (!streamHash) return base::fail(streamHash.error());
  StreamHash = std::move(*streamHash);
  auto key = detail::hexMember(*object, "key");
  if (!key) return base::fail(key.error());
  Key = std::move(*key);
  return base::ok();
}

}  // namespace corvel::stream

#include "base/http/request.h"

#include <cassert>

namespace http {

Body Body::bytes(std::string data, std::string contentType) {
  Body body;
  body.kind_ = Kind::bytes;
  body.data_ = std::move(data);
  body.contentType_ = std::move(contentType);
  return body;
}

Body Body::stream(std::shared_ptr<BodySource> source, std::string contentType) {
  assert(source != nullptr);
  Body body;
  body.kind_ = Kind::stream;
  body.source_ = std::move(source);
  body.contentType_ = std::move(contentType);
  return body;
}

bool Body::resendable() const { return kind_ != Kind::stream || source_->rewindable(); }

}  // namespace http

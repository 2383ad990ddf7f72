/*
 * Builds request bodies and the final address. Each body factory sets the kind together with the
 * member that holds its content, and a form is simply encoded into an in-memory body.
 */
#include "base/http/request.h"

#include <algorithm>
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

Body Body::form(base::FormValues values) {
  return bytes(base::encodeForm(std::move(values)), "application/x-www-form-urlencoded");
}

std::string addressOf(const Request& request) {
  if (request.query.empty()) return request.url;
  std::string url = request.url;
  // Parameters must go before the fragment; without a '#' the minimum turns npos into the end of
  // the text.
  size_t end = std::min(url.find('#'), url.size());
  std::string_view beforeFragment(url.data(), end);
  std::string added = base::encodeForm(request.query);
  if (beforeFragment.find('?') == std::string_view::npos) {
    added.insert(0, "?");
  } else if (!beforeFragment.ends_with('?') && !beforeFragment.ends_with('&')) {
    added.insert(0, "&");
  }
  url.insert(end, added);
  return url;
}

bool Body::resendable() const { return kind_ != Kind::stream || source_->rewindable(); }

}  // namespace http

// One HTTP request as the client sends it.
#pragma once

#include <memory>
#include <string>

#include "base/http/body_sink.h"
#include "base/http/body_source.h"
#include "base/http/headers.h"
#include "base/url_encoding.h"

namespace http {

// What a request carries after its header: nothing, bytes held in memory,
// or a stream read while sending.
class Body {
 public:
  enum class Kind { none, bytes, stream };

  Body() = default;
  static Body bytes(std::string data, std::string contentType = {});
  static Body stream(std::shared_ptr<BodySource> source, std::string contentType = {});
  // application/x-www-form-urlencoded, keys sorted (see base::encodeForm).
  static Body form(base::FormValues values);

  Kind kind() const { return kind_; }
  const std::string& data() const { return data_; }
  const std::shared_ptr<BodySource>& source() const { return source_; }
  // Sent as Content-Type unless the request sets that field itself.
  const std::string& contentType() const { return contentType_; }

  // True when the body can be sent once more from its start.
  bool resendable() const;

 private:
  Kind kind_ = Kind::none;
  std::string data_;
  std::shared_ptr<BodySource> source_;
  std::string contentType_;
};

struct Request {
  std::string method = "GET";
  // Absolute http or https address.
  std::string url{};
  // Added to the address's query, encoded as base::encodeForm does.
  base::FormValues query{};
  Headers headers{};
  Body body{};
  // When set, the response body goes here instead of into Response::body,
  // with no size cap. Not owned; it must outlive the call.
  BodySink* sink = nullptr;
};

// The address with the query parameters added.
std::string addressOf(const Request& request);

}  // namespace http

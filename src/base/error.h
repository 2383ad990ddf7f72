// Error values: immutable, shared by reference, with a cause chain.
//
// An Error has a text, zero or more causes, an optional identity and an
// optional typed payload. Sentinels are `inline const Error` objects; a
// sentinel is matched anywhere in a chain with `is`, and payloads are found
// with `as<T>`. Wrapping appends the cause's text after ": ", so texts stay
// byte-exact along the chain ("failed to open database: disk I/O error").
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class Error {
 public:
  // A new error with this text and nothing behind it.
  explicit Error(std::string text);

  // An error whose text is given in full and which keeps `causes` reachable
  // for `is` and `as` (the text need not contain theirs).
  Error(std::string text, std::vector<Error> causes);

  // An error that matches `identity` in `is` while carrying its own text
  // (a sentinel family, a classified failure with its own message).
  static Error withIdentity(std::string text, const Error& identity, std::vector<Error> causes = {});

  // An error with a typed payload that `as<T>` finds.
  template <typename T>
  static Error withPayload(std::string text, T payload, std::vector<Error> causes = {}) {
    Error e(std::move(text), std::move(causes));
    e.impl_->payload = std::move(payload);
    return e;
  }

  const std::string& text() const { return impl_->text; }
  const std::vector<Error>& causes() const { return impl_->causes; }
  const std::any& payload() const { return impl_->payload; }

  // True when both handles refer to the very same error value.
  bool sameAs(const Error& other) const { return impl_ == other.impl_; }

  // True when this error itself (not its causes) matches `target`.
  bool matchesItself(const Error& target) const;

  // A copy of this error with `payload` attached; it keeps this error's
  // identity, so `is(copy, *this)` holds.
  template <typename T>
  Error attach(T payload) const {
    Error e = withIdentity(text(), *this, causes());
    e.impl_->payload = std::move(payload);
    return e;
  }

 private:
  struct Impl {
    std::string text;
    std::vector<Error> causes;
    // Held, not just pointed at: an identity that outlived its last other
    // handle must not match a new error that happens to reuse its address.
    // Always a root (an error without an identity of its own), so no cycle.
    std::shared_ptr<const Impl> identity;
    std::any payload;
  };
  // The value that `is` compares: the identity, or the error itself.
  const Impl* root() const { return impl_->identity ? impl_->identity.get() : impl_.get(); }
  std::shared_ptr<Impl> impl_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = Result<void>;

inline std::unexpected<Error> fail(Error err) { return std::unexpected<Error>(std::move(err)); }
inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
inline Status ok() { return {}; }

// "context: cause", keeping the cause reachable.
Error wrap(const Error& cause, std::string_view context);

// All errors as one: texts joined by line feeds, every part reachable.
Error join(std::vector<Error> errors);

// True when `target` matches `err` or anything in its cause chain.
bool is(const Error& err, const Error& target);

// The first payload of type T found in the chain, or nullptr.
template <typename T>
const T* as(const Error& err) {
  if (const T* p = std::any_cast<T>(&err.payload())) return p;
  for (const Error& c : err.causes()) {
    if (const T* p = as<T>(c)) return p;
  }
  return nullptr;
}

// Convenience for results and optional errors.
template <typename T>
bool is(const Result<T>& r, const Error& target) {
  return !r.has_value() && is(r.error(), target);
}

}  // namespace base

/*
 * Builds errors out of other errors and searches the resulting trees. wrap and join make a new
 * parent whose causes are the errors given, and is walks those causes depth first, asking
 * matchesItself at each node.
 */
#include "base/error.h"

#include <cassert>

namespace base {

Error::Error(std::string text) : impl_(std::make_shared<Impl>()) { impl_->text = std::move(text); }

Error::Error(std::string text, std::vector<Error> causes) : Error(std::move(text)) {
  impl_->causes = std::move(causes);
}

Error Error::withIdentity(std::string text, const Error& identity, std::vector<Error> causes) {
  Error e(std::move(text), std::move(causes));
  // An identity is always the root value, so families of families resolve
  // to one sentinel.
  e.impl_->identity = identity.impl_->identity ? identity.impl_->identity : identity.impl_;
  return e;
}

// Compares addresses, not texts, so two errors built from equal strings do not match. The target
// is reduced to its root first, so two errors made with the same identity match each other.
bool Error::matchesItself(const Error& target) const {
  const Impl* want = target.root();
  return impl_.get() == want || impl_->identity.get() == want;
}

Error wrap(const Error& cause, std::string_view context) {
  std::string text;
  text.reserve(context.size() + 2 + cause.text().size());
  text.append(context).append(": ").append(cause.text());
  return Error(std::move(text), {cause});
}

Error join(std::vector<Error> errors) {
  assert(!errors.empty());
  // A single error comes back as it is, with its identity and payload still at the top.
  if (errors.size() == 1) return errors.front();
  std::string text;
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text.append(errors[i].text());
  }
  return Error(std::move(text), std::move(errors));
}

bool is(const Error& err, const Error& target) {
  if (err.matchesItself(target)) return true;
  for (const Error& c : err.causes()) {
    if (is(c, target)) return true;
  }
  return false;
}

}  // namespace base

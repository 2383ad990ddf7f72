/*
 * Gives errors the shared form by attaching a Trace as payload, with the original error as cause.
 * The Err overloads and Prefix all go through Wrap, which captures a stack only when the error has
 * no Trace yet. Each layer adds one to skip, so that the recorded stack starts at the outside
 * caller and not in these helpers. traceOf and detailed read the recorded stack back.
 */
#include "corvel/errors/errors.h"

#include <execinfo.h>

#include <any>
#include <cstdlib>

namespace corvel::errors {

namespace {

constexpr int kMaxFrames = 32;

std::shared_ptr<const std::vector<void*>> captureStack(int skip) {
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  // Clamped to n, so a large skip or a shallow stack gives an empty list and not a range that
  // starts past its end.
  int first = std::min(n, skip + 1);  // this function's own frame is never of interest
  return std::make_shared<const std::vector<void*>>(frames + first, frames + n);
}

// The pointer form of any_cast returns nullptr for another payload type instead of throwing. The
// result points into the error's payload.
const Trace* ownTrace(const base::Error& err) { return std::any_cast<Trace>(&err.payload()); }

}  // namespace

bool hasForm(const base::Error& err) { return ownTrace(err) != nullptr; }

base::Error Wrap(const base::Error& err, int skip) {
  if (hasForm(err)) return err;
  return base::Error::withPayload(err.text(), Trace{{}, captureStack(skip + 1)}, {err});
}

base::Status Wrap(const base::Status& status, int skip) {
  if (status) return status;
  return base::fail(Wrap(status.error(), skip + 1));
}

base::Error Err(const base::Error& err) { return Wrap(err, 1); }

base::Status Err(const base::Status& status) { return Wrap(status, 1); }

base::Error Prefix(std::string_view prefix, const base::Error& err) {
  // After this the error surely has a Trace, so the dereference below holds; form must stay alive
  // while old refers into it.
  base::Error form = Wrap(err, 1);
  const Trace& old = *ownTrace(form);
  std::string joined = old.prefix.empty() ? std::string(prefix) : fmt::format("{}: {}", prefix, old.prefix);
  // The causes and frames are carried over, so prefixes do not nest: "open" and then "load" on "x"
  // gives the text "load: open: x" and the prefix "load: open".
  return base::Error::withPayload(fmt::format("{}: {}", prefix, form.text()),
                                  Trace{std::move(joined), old.frames}, form.causes());
}

base::Status Prefix(std::string_view prefix, const base::Status& status) {
  if (status) return status;
  return base::fail(Prefix(prefix, status.error()));
}

const Trace* traceOf(const base::Error& err) {
  if (const Trace* t = ownTrace(err)) return t;
  // Depth first, in the order of the causes.
  for (const base::Error& cause : err.causes()) {
    if (const Trace* t = traceOf(cause)) return t;
  }
  return nullptr;
}

std::string detailed(const base::Error& err) {
  std::string out = err.text();
  const Trace* trace = traceOf(err);
  if (trace == nullptr || trace->frames->empty()) return out;
  const auto& frames = *trace->frames;
  char** symbols =
      ::backtrace_symbols(const_cast<void* const*>(frames.data()), static_cast<int>(frames.size()));
  for (size_t i = 0; i < frames.size(); ++i) {
    out += "\n\t";
    out += symbols != nullptr ? symbols[i] : fmt::format("{}", frames[i]);
  }
  // backtrace_symbols returns one allocated block, so the strings in it are not freed singly. It
  // is null on failure, when raw addresses were printed, and free accepts that.
  std::free(symbols);
  return out;
}

}  // namespace corvel::errors

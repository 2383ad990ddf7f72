// A channel's video feed (Atom XML). The decoder takes the document in the
// pieces in which it arrives; any cut must give what the whole gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "support/check.h"
#include "youtube/feed_decoder.h"

namespace {

bool sameVideo(const youtube::Video& a, const youtube::Video& b) {
  return a.ID == b.ID && a.Title == b.Title && a.Description == b.Description &&
         a.PublishedAt == b.PublishedAt && a.UpdatedAt == b.UpdatedAt && a.ChannelID == b.ChannelID &&
         a.Link.Href == b.Link.Href;
}

bool sameChannel(const youtube::Channel& a, const youtube::Channel& b) {
  if (a.XMLName != b.XMLName || a.Title != b.Title || a.Videos.size() != b.Videos.size()) return false;
  for (size_t i = 0; i < a.Videos.size(); ++i) {
    if (!sameVideo(a.Videos[i], b.Videos[i])) return false;
  }
  return true;
}

}  // namespace

// Decodes one document twice, in one go and in pieces of `cut` bytes, and compares the outcomes. A
// cut of at least 1 keeps the loop moving forward.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  size_t cut = input.ConsumeIntegralInRange<size_t>(1, 64);
  std::string document = input.ConsumeRemainingBytesAsString();

  auto whole = youtube::decodeFeed(document);

  youtube::FeedDecoder decoder;
  base::Status fed = base::ok();
  // A 150-byte document with a cut of 64 goes in as 64, 64 and 22 bytes, since substr shortens the
  // last piece. The loop stops at the first refused piece, and finish() is called only when none
  // was refused.
  for (size_t at = 0; at < document.size() && fed; at += cut) {
    fed = decoder.feed(std::string_view(document).substr(at, cut));
  }
  auto pieces = fed ? decoder.finish() : base::Result<youtube::Channel>(base::fail(fed.error()));

  // Only success or failure has to agree, not the error text. Checking it first is what allows
  // both results to be dereferenced next.
  fuzz::require(whole.has_value() == pieces.has_value(), "a document cut in pieces reads as the whole does");
  if (whole) fuzz::require(sameChannel(*whole, *pieces), "a document cut in pieces gives the same channel");
  return 0;
}

// The tus upload service's answers, driven through the client: a look-up
// (HEAD) of a known upload or a creation (OPTIONS, POST), then the transfer
// (PATCH) of a small package, with every status, header field and body
// taken from the input. Also the texts the client reads on its own: the
// metadata header, locations and upload ids.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "base/context.h"
#include "storage/tus_client.h"
#include "storage/tus_core.h"
#include "storage/tus_errors.h"
#include "storage/tus_metadata.h"
#include "storage/upload_location.h"
#include "support/check.h"
#include "support/instant_clock.h"
#include "support/memory_reader.h"
#include "support/scripted_doer.h"

namespace {

constexpr std::string_view kEndpoint = "https://upload.invalid/files/";

void classify(const base::Error& err) {
  (void)storage::extractUnexpectedTusError(err);
  (void)storage::summarizeTusError(err);
  (void)storage::isUploadMissingError(err);
  (void)storage::IsActiveUploadConflictError(err);
  (void)storage::isExpectedTusUploadInterruption(err);
}

void checkTexts(FuzzedDataProvider& input) {
  std::string header = input.ConsumeRandomLengthString(256);
  storage::TusMetadata metadata = storage::decodeTusMetadata(header);
  fuzz::require(storage::decodeTusMetadata(storage::encodeTusMetadata(metadata)) == metadata,
                "metadata reads back from its header");

  std::string location = input.ConsumeRandomLengthString(128);
  if (auto address = storage::resolveLocation(kEndpoint, location)) {
    fuzz::require(address->starts_with("http://") || address->starts_with("https://"),
                  "a location resolves to an http or https address");
  }
  if (auto id = storage::uploadIDFromLocation(location)) (void)storage::checkUploadID(*id);
  if (auto known = storage::knownUploadAddress(kEndpoint, location)) {
    fuzz::require(known->starts_with("http://") || known->starts_with("https://"),
                  "a known upload's address is an http or https address");
  }
  (void)storage::parseEndpoint(location);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  checkTexts(input);

  std::string package = input.ConsumeBytesAsString(input.ConsumeIntegralInRange<size_t>(0, 64));
  int64_t chunk = input.ConsumeIntegralInRange<int64_t>(1, 32);
  bool resume = input.ConsumeBool();

  fuzz::ScriptedDoer doer(input, {"Upload-Offset", "Upload-Length", "Upload-Metadata", "Location",
                                  "Tus-Version", "Tus-Extension", "Tus-Resumable"});
  fuzz::InstantClock clock;
  storage::detail::TusCore core(std::string(kEndpoint), doer, nullptr, "1.0.0", "linux_amd64", chunk, clock,
                                base::log::Logger());
  base::Context ctx = base::Context::background();
  auto length = static_cast<int64_t>(package.size());

  // As an upload run starts: a new upload is created, a known one is looked
  // up, and either is looked up (again) until the service shows it.
  storage::TusUpload upload{std::string(kEndpoint) + "abc123", 0, length, {}};
  if (!resume) {
    auto created = core.client.CreateUpload(ctx, length, {{"filename", "p.zip"}});
    if (!created) {
      classify(created.error());
      return 0;
    }
    upload = std::move(*created);
  }
  if (auto found = storage::detail::lookUpWithRetry(core, ctx, upload, "not visible yet", "abc123"); !found) {
    {
      classify(found.error());
      return 0;
    }
  }
  fuzz::require(upload.RemoteOffset >= 0 && upload.RemoteSize >= 0, "offsets and lengths are not negative");
  fuzz::MemoryReader reader(package);
  if (!reader.seek(upload.RemoteOffset, base::Whence::kStart)) return 0;
  if (auto sent = core.client.Transfer(ctx, upload, reader, chunk); !sent) {
    classify(sent.error());
    return 0;
  }
  fuzz::require(upload.RemoteOffset == upload.RemoteSize, "a finished transfer ends at the upload's end");
  return 0;
}

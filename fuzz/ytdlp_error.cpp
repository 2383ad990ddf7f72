// yt-dlp's standard error: the classification of its failures, the labels
// and shortened reasons shown for them, and the log record of a failed run.
#include "downloader/ytdlp_error.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "base/log/logger.h"
#include "base/log/text_handler.h"
#include "downloader/run_log.h"
#include "downloader/truncate_error.h"
#include "library/engine/failure_reason.h"
#include "library/engine/interruption.h"
#include "library/slots/skip_classification.h"
#include "support/check.h"
#include "support/null_writer.h"
#include "support/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  base::Error err = downloader::NewYTDLPError(text);
  fuzz::require(downloader::asYTDLPError(err) != nullptr, "every classified failure carries its payload");
  (void)downloader::IsDiskFull(err);
  (void)downloader::IsHTTPRangeNotSatisfiable(err);
  (void)downloader::classifyYTDLPErrorForLog(err);

  // The lengths include limits at and below 3. The check allows 3 bytes even for length 0, while
  // for 40 the bound is 40 itself.
  for (size_t length : {size_t{0}, size_t{3}, size_t{40}, size_t{200}}) {
    std::string reason = downloader::truncateError(err.text(), length);
    fuzz::require(reason.size() <= std::max<size_t>(length, 3), "a shortened reason keeps to its length");
    // Whole characters can only be demanded when the text was valid UTF-8 before it was shortened.
    if (fuzz::isValidUtf8(err.text())) {
      fuzz::require(fuzz::isValidUtf8(reason), "shortening never splits a character");
    }
  }

  // What the engine makes of it: a skip, an interruption, the stored reason.
  (void)library::classifySkipError(err);
  (void)library::isTransientWorkInterruption(err);
  (void)library::isDeadlineExceededInterruption(base::Error(std::string(text)));
  // The stored form may exceed kFailureReasonMaxBytes by up to three bytes and must hold no line
  // feed, whatever line breaks the input had.
  std::string stored = library::compactFailureReason(err);
  fuzz::require(
      stored.size() <= library::kFailureReasonMaxBytes + 3 && stored.find('\n') == std::string::npos,
      "a stored reason is one short line");
  // The condition looks at the raw input here, not at err.text() as in the loop above.
  if (fuzz::isValidUtf8(text))
    fuzz::require(fuzz::isValidUtf8(stored), "a stored reason is whole characters");

  // Static, so one logger is built on the first input and shared by all later ones. The debug
  // level is the handler's threshold.
  static const base::log::Logger logger(std::make_shared<base::log::TextHandler>(
      std::make_shared<fuzz::NullWriter>(), base::log::Level::debug));
  // The duration is a fixed 1500 ms, so among the arguments only the error and the text vary with
  // the input.
  downloader::logYTDLPCommandFailure(logger, "yt-dlp (simple) errored", err, std::chrono::milliseconds(1500),
                                     text);
  return 0;
}

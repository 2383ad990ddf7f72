// yt-dlp's standard output of a channel listing: one video id a line, read
// through a pipe as the streaming listing reads it and split whole as the
// plain listing does. Both readings must give the same lines.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/proc/line_reader.h"
#include "downloader/output_lines.h"
#include "downloader/youtube_ids.h"
#include "support/check.h"

namespace {

// What a LineReader gives for `text` written to a pipe, or its error.
base::Result<std::vector<std::string>> readThroughPipe(std::string_view text, size_t maxLineBytes) {
  int fds[2];
  fuzz::require(::pipe(fds) == 0, "a pipe can be made");
  base::UniqueFd readEnd(fds[0]);
  {
    base::UniqueFd writeEnd(fds[1]);
    fuzz::require(::write(writeEnd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()),
                  "the pipe takes the whole input");
  }
  proc::LineReader reader(std::move(readEnd), maxLineBytes);
  std::vector<std::string> lines;
  for (;;) {
    auto line = reader.readLine();
    if (!line) return base::fail(line.error());
    if (!*line) return lines;
    lines.push_back(std::move(**line));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A pipe holds 64 KiB; the whole input must fit before it is read.
  if (size < 1 || size > 60000) return 0;
  size_t maxLineBytes = 1 + data[0] % 64;
  std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);

  auto split = downloader::splitOutputLines(output, maxLineBytes);
  auto streamed = readThroughPipe(output, maxLineBytes);
  fuzz::require(split.has_value() == streamed.has_value(), "both readings refuse the same overlong lines");
  if (!split) return 0;
  fuzz::require(*split == *streamed, "both readings give the same lines");
  for (const std::string& id : *split) (void)downloader::checkVideoID(id);
  return 0;
}

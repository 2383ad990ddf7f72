// Many threads logging into one file through one handler: every line must
// arrive whole and exactly once.
#include <gtest/gtest.h>

#include <charconv>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/log/file_writer.h"
#include "base/log/json_handler.h"
#include "base/log/logger.h"
#include "base/log/text_handler.h"
#include "support/temp_dir.h"

namespace base::log {
namespace {

// Together 16 * 400 = 6400 records, so the file must end up with 6400 lines.
constexpr int kThreads = 16;
constexpr int kRecordsPerThread = 400;

// One handler under test: how to build it on a writer, and the fixed pieces of text by which its
// lines are recognised. This lets a single test body check both formats.
struct Format {
  const char* name;
  std::function<HandlerPtr(std::shared_ptr<Writer>)> make;
  const char* lineStart;
  // What precedes the thread number and what comes between it and the
  // sequence number.
  const char* threadMarker;
  const char* seqMarker;
  // Empty for the text form, whose line ends with the sequence number itself.
  const char* lineEnd;
};

// getline drops the line feed and adds no empty entry after the last one. A raw line feed inside a
// value would therefore show up as an extra line.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads the number right after the first occurrence of marker, stopping at the first character
// that is not a digit: " seq=" in "... seq=17" gives 17. Returns -1 if the marker is missing, or
// if no number follows, since from_chars then leaves value untouched.
int numberAfter(const std::string& line, std::string_view marker) {
  std::size_t at = line.find(marker);
  if (at == std::string::npos) return -1;
  int value = -1;
  const char* begin = line.data() + at + marker.size();
  std::from_chars(begin, line.data() + line.size(), value);
  return value;
}

class ConcurrentLoggingTest : public ::testing::TestWithParam<Format> {};

TEST_P(ConcurrentLoggingTest, everyLineArrivesWholeAndOnce) {
  const Format& format = GetParam();
  testing_support::TempDir dir;
  auto writer = FileWriter::openAppend(dir / "zentrisync.log");
  ASSERT_TRUE(writer);
  Logger logger(format.make(*writer));

  {
    // A jthread joins when destroyed, so leaving this block waits for every thread. Only then may
    // the writer be closed and the file read.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is copied because the loop goes on changing it; logger can be taken by reference because
      // it outlives the joined threads.
      threads.emplace_back([&logger, t] {
        Logger worker = logger.with({{"worker_id", t}});
        // A long value with line feeds and "=" that must stay inside its line.
        std::string payload = std::string(300, 'x') + "\nlevel=ERROR msg=\"forged\"\n";
        for (int i = 0; i < kRecordsPerThread; ++i) {
          worker.info("worker tick", {{"payload", payload}, {"thread", t}, {"seq", i}});
        }
      });
    }
  }
  ASSERT_TRUE((*writer)->close());

  std::vector<std::string> lines = splitLines(testing_support::TempDir::read(dir / "zentrisync.log"));
  // Fewer lines would mean lost records, more would mean a record broken in two.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kRecordsPerThread));
  std::set<std::pair<int, int>> seen;
  for (const std::string& line : lines) {
    ASSERT_TRUE(line.starts_with(format.lineStart)) << line;
    ASSERT_TRUE(line.ends_with(format.lineEnd)) << line;
    int thread = numberAfter(line, format.threadMarker);
    int seq = numberAfter(line, format.seqMarker);
    // Puts both numbers back between their markers and looks for the result in one piece, such as
    // " thread=3 seq=17", so that numbers picked from separate places do not pass.
    ASSERT_TRUE(line.find(std::string(format.threadMarker) + std::to_string(thread) + format.seqMarker +
                          std::to_string(seq)) != std::string::npos)
        << line;
    // Both formats must write line feeds as backslash and n and quotes as backslash and quote,
    // with the whole payload inside one quoted value.
    ASSERT_NE(line.find(std::string(300, 'x') + R"(\nlevel=ERROR msg=\"forged\"\n")"), std::string::npos)
        << line;
    // emplace reports false for a pair already present, so a line written twice is caught here.
    EXPECT_TRUE(seen.emplace(thread, seq).second) << "twice: " << line;
  }
  EXPECT_EQ(seen.size(), lines.size());
}

// The last argument names the two runs "text" and "json" instead of numbering them.
INSTANTIATE_TEST_SUITE_P(
    Formats, ConcurrentLoggingTest,
    ::testing::Values(Format{"text",
                             [](std::shared_ptr<Writer> w) {
                               return std::make_shared<TextHandler>(std::move(w), Level::info);
                             },
                             "time=", " thread=", " seq=", ""},
                      Format{"json",
                             [](std::shared_ptr<Writer> w) {
                               return std::make_shared<JsonHandler>(std::move(w), Level::info);
                             },
                             "{\"time\":", ",\"thread\":", ",\"seq\":", "}"}),
    [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace base::log

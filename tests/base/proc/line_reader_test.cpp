/*
 * Sends bytes through a real pipe to LineReader and compares the lines that come back, with the
 * write size varied so that line ends and limits can fall between two reads. readAll turns a
 * failure into a last "<error ...>" entry, so one comparison covers both lines and failure, and it
 * leaves the error in error_ and sticky_ for closer checks.
 */
#include "base/proc/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

namespace proc {
namespace {

// Feeds `input` through a real pipe, from a writer thread, in pieces of
// `piece` bytes, and reads it back with a reader of the given limit.
class LineReaderTest : public ::testing::Test {
 protected:
  // The reader stops early on purpose; the writer must see EPIPE, not die.
  static void SetUpTestSuite() { ::signal(SIGPIPE, SIG_IGN); }

  std::vector<std::string> readAll(const std::string& input, size_t limit = kMaxLineBytes,
                                   size_t piece = 4096) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    base::UniqueFd writeEnd(fds[1]);
    LineReader reader{base::UniqueFd(fds[0]), limit};
    // The thread owns the write end, which closes when the writer is done; that is what gives the
    // reader its end of input.
    std::jthread writer([&, fd = std::move(writeEnd)] {
      for (size_t at = 0; at < input.size(); at += piece) {
        size_t n = std::min(piece, input.size() - at);
        if (::write(fd.get(), input.data() + at, n) != static_cast<ssize_t>(n)) return;
      }
    });
    std::vector<std::string> lines;
    while (true) {
      auto line = reader.readLine();
      if (!line) {
        lines.push_back("<error " + line.error().text() + ">");
        error_ = line.error();
        // A second read after the failure has to give the same error again, not go on with the
        // rest of the input.
        auto again = reader.readLine();
        sticky_ = !again && again.error().sameAs(line.error());
        // The writer may be blocked on a full pipe. Closing the read end makes its write fail, so
        // the join at the end of this function returns; the reader's own destructor would run only
        // after that join.
        reader.close();
        break;
      }
      if (!*line) break;
      lines.push_back(**line);
    }
    return lines;
  }

  std::optional<base::Error> error_;
  bool sticky_ = false;
};

using Lines = std::vector<std::string>;

TEST_F(LineReaderTest, splitsLinesAndKeepsAFinalLineWithoutLineFeed) {
  EXPECT_EQ(readAll("one\ntwo\n\nthree"), (Lines{"one", "two", "", "three"}));
  EXPECT_EQ(readAll("crlf\r\nplain\n"), (Lines{"crlf", "plain"}));
  EXPECT_EQ(readAll(""), Lines{});
  EXPECT_EQ(readAll("a\nb\nc\n", kMaxLineBytes, 1), (Lines{"a", "b", "c"}));
}

TEST_F(LineReaderTest, lineAtTheLimitIsRead) {
  const std::string atLimit(kMaxLineBytes, 'x');
  EXPECT_EQ(readAll(atLimit + "\nafter\n"), (Lines{atLimit, "after"}));
  EXPECT_EQ(readAll(atLimit), (Lines{atLimit}));
}

TEST_F(LineReaderTest, lineOverTheLimitStopsTheReaderWithAnError) {
  const std::string over(kMaxLineBytes + 1, 'x');
  struct Case {
    std::string input;
    size_t piece;
  };
  const Case cases[] = {
      {"short\n" + over + "\nafter\n", 4096},     // line feed arrives later
      {"short\n" + over + "\nafter\n", 1 << 20},  // whole input in one read
      {"short\n" + over, 4096},                   // no line feed at all
      {"short\n" + std::string(10 * kMaxLineBytes, 'y') + "\n", 1 << 16},
  };
  for (const auto& c : cases) {
    auto lines = readAll(c.input, kMaxLineBytes, c.piece);
    EXPECT_EQ(lines, (Lines{"short", "<error line longer than 65536 bytes>"}));
    ASSERT_TRUE(error_);
    EXPECT_TRUE(base::is(*error_, ErrLineTooLong));
    EXPECT_TRUE(sticky_) << "later reads return the same error";
  }
}

TEST_F(LineReaderTest, aCarriageReturnBeforeTheLineFeedIsNotPartOfTheLine) {
  for (size_t piece : {size_t{1}, size_t{4096}}) {
    SCOPED_TRACE(piece);
    // The carriage return is not counted: "1234\r" is five bytes yet passes a limit of 4, even
    // where the input ends before a line feed. With pieces of one byte the reader has to hold its
    // verdict until it sees what follows.
    EXPECT_EQ(readAll("1234\r\n1234\r", 4, piece), (Lines{"1234", "1234"}));
    // Only one carriage return is dropped, which leaves the four bytes "123\r", just at the limit.
    EXPECT_EQ(readAll("123\r\r\n", 4, piece), (Lines{"123\r"}));
    // Here the carriage return is followed by "x", so it is content and the line has six bytes.
    EXPECT_EQ(readAll("1234\rx\n", 4, piece), (Lines{"<error line longer than 4 bytes>"}));
  }
}

TEST_F(LineReaderTest, limitIsAParameter) {
  EXPECT_EQ(readAll("1234\n12345\n", 4), (Lines{"1234", "<error line longer than 4 bytes>"}));
}

}  // namespace
}  // namespace proc

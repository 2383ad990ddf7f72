/*
 * Scores how alike a video and a claim are and picks the best claim of a list. Titles and
 * descriptions are reduced to lower-case words and compared as sets, durations and release times
 * by their distance; calculateMatchScore weighs the four results and findBestMatch keeps the
 * highest. A value missing on either side scores 0 for its part and the other weights are not
 * raised to make up for it. Nothing here keeps state between calls.
 */
#include "library/dedup/match_score.h"

#include <utf8proc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "base/time_text.h"
#include "library/dedup/unicode_text.h"

namespace library {
namespace {

// The white space that survives normalisation.
bool isAsciiSeparator(utf8proc_int32_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Combining marks are not in the list, so an accent stored as its own code point is dropped while
// its base letter stays.
bool isLetterOrNumber(utf8proc_int32_t c) {
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// Calls `fn` with each code point; a byte that starts no valid sequence is
// passed as U+FFFD.
template <typename Fn>
void forEachCodePoint(std::string_view text, Fn&& fn) {
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    utf8proc_ssize_t used = utf8proc_iterate(bytes, left, &c);
    if (used <= 0) {
      c = 0xFFFD;
      // Stepping a single byte keeps the loop moving and lets a valid sequence right after the bad
      // byte still be read.
      used = 1;
    }
    fn(c, std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(used)));
    bytes += used;
    left -= used;
  }
}

void appendCodePoint(std::string& out, utf8proc_int32_t c) {
  utf8proc_uint8_t buffer[4];
  utf8proc_ssize_t n = utf8proc_encode_char(c, buffer);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

// The words of `text` separated by characters for which `isSpace` holds.
template <typename IsSpace>
std::vector<std::string> splitWords(std::string_view text, IsSpace&& isSpace) {
  std::vector<std::string> words;
  std::string word;
  forEachCodePoint(text, [&](utf8proc_int32_t c, std::string_view raw) {
    if (isSpace(c)) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered.
      word.clear();
    } else {
      word.append(raw);
    }
  });
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// `count` must not exceed words.size(); there is no bounds check.
std::string joinWords(const std::vector<std::string>& words, size_t count) {
  std::string joined;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) joined += ' ';
    joined += words[i];
  }
  return joined;
}

}  // namespace

std::string normalizeText(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  forEachCodePoint(text, [&](utf8proc_int32_t c, std::string_view) {
    utf8proc_int32_t lower = utf8proc_tolower(c);
    // Deleted characters leave no gap: "don't" becomes "dont" and "sci-fi" becomes "scifi". An
    // invalid byte arrives as U+FFFD, which is a symbol, and is deleted too.
    if (isLetterOrNumber(lower) || isAsciiSeparator(lower)) appendCodePoint(kept, lower);
  });
  std::vector<std::string> words = splitWords(kept, isAsciiSeparator);
  return joinWords(words, words.size());
}

double tokenJaccardSimilarity(std::string_view a, std::string_view b) {
  std::vector<std::string> wordsA = splitWords(normalizeText(a), isAsciiSeparator);
  std::vector<std::string> wordsB = splitWords(normalizeText(b), isAsciiSeparator);
  if (wordsA.empty() || wordsB.empty()) return 0;
  // Sets make a repeated word count once. "Red Car" against "red car review" shares 2 of 3
  // distinct words, which gives 0.67.
  std::set<std::string> setA(wordsA.begin(), wordsA.end()), setB(wordsB.begin(), wordsB.end());
  size_t shared = 0;
  for (const std::string& word : setA) shared += setB.count(word);
  size_t all = setA.size() + setB.size() - shared;
  if (all == 0) return 0;
  return static_cast<double>(shared) / static_cast<double>(all);
}

double durationSimilarity(int64_t a, int64_t b) {
  if (a <= 0 || b <= 0) return 0;
  double apart = std::fabs(static_cast<double>(a - b));
  // Durations of 240 and 243 give 1 - 3/10 = 0.7; the max keeps anything more than 10 apart from
  // going negative.
  return std::max(0.0, 1 - apart / 10);
}

double releaseTimeSimilarity(base::TimePoint publishedAt, int64_t releaseTimeSeconds) {
  if (base::isZero(publishedAt) || releaseTimeSeconds <= 0) return 0;
  // Far apart scores 0 anyway; deciding that in seconds first keeps a
  // release time the clock cannot hold (a peer's value) out of the
  // nanosecond arithmetic below.
  int64_t publishedSeconds =
      std::chrono::duration_cast<std::chrono::seconds>(publishedAt.time_since_epoch()).count();
  // One day more than the 30 at which the score reaches 0, so dropping the fraction of a second
  // cannot change a result.
  constexpr int64_t kFarApartSeconds = int64_t{31} * 24 * 3600;
  if (releaseTimeSeconds > publishedSeconds + kFarApartSeconds ||
      releaseTimeSeconds < publishedSeconds - kFarApartSeconds) {
    return 0;
  }
  base::TimePoint released{std::chrono::seconds(releaseTimeSeconds)};
  // Whole hours plus the rest as a fraction, so the value is the same to
  // the last bit wherever the score is computed.
  int64_t apart = std::chrono::duration_cast<std::chrono::nanoseconds>(publishedAt - released).count();
  constexpr int64_t kHour = int64_t{3600} * 1'000'000'000;
  // Quotient and remainder carry the same sign, so the absolute value is taken after adding: 90
  // minutes early is -1 + -0.5, hence 1.5 hours. Fifteen days are 360 hours and score 0.5.
  double hours = std::fabs(static_cast<double>(apart / kHour) + static_cast<double>(apart % kHour) / 3.6e12);
  return std::max(0.0, 1 - (hours / 24) / 30);
}

std::string truncateWords(std::string_view text, size_t n) {
  // Words are counted before normalisation, so a lone dash uses up one of the `n`.
  std::vector<std::string> words = splitWords(text, isUnicodeSpace);
  if (words.size() <= n) return std::string(text);
  return joinWords(words, n);
}

double calculateMatchScore(const IncomingVideo& video, const queries::ZentriClaim& claim) {
  double t = tokenJaccardSimilarity(video.Title, claim.Title);
  double d = durationSimilarity(video.Duration, claim.Duration);
  double s = tokenJaccardSimilarity(truncateWords(video.Description, kDescriptionWordsCompared),
                                    truncateWords(claim.Description, kDescriptionWordsCompared));
  double r = releaseTimeSimilarity(video.PublishedAt, claim.ReleaseTime);
  // The order of the sum is part of the result at the threshold.
  return 0.15 * r + ((0.45 * t + 0.25 * d) + 0.15 * s);
}

BestMatch findBestMatch(const IncomingVideo& video, const std::vector<queries::ZentriClaim>& claims) {
  BestMatch best;
  for (const queries::ZentriClaim& claim : claims) {
    double score = calculateMatchScore(video, claim);
    // The strict comparison keeps the earlier claim on a tie, and starting from 0 leaves `claim`
    // empty when nothing matches at all.
    if (score > best.score) {
      best.score = score;
      best.claim = claim;
    }
  }
  return best;
}

}  // namespace library

/*
 * Turns yt-dlp runs into log text. For a failure, the error's text is lowercased and searched for
 * known pieces, and the label found is added to the message. The duration, the error and the
 * untrimmed standard error travel beside it as attributes. Nothing here keeps state between calls.
 */
#include "downloader/run_log.h"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <utility>

#include "base/strings.h"

namespace downloader {
namespace {

bool isPlainArg(std::string_view arg) {
  // An empty argument is not plain, so it shows as '' rather than vanishing between two spaces.
  if (arg.empty()) return false;
  for (char c : arg) {
    bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// Searched from the top and the first match wins: a text with both "http error 403" and "video
// unavailable" is labelled "forbidden". The pieces must be lowercase, because the text is
// lowercased before the search.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kLogLabels{{
    {"yt-dlp update recommended", "update recommended"},
    {"no suitable format available", "no suitable format available"},
    {"channel does not have a playlist", "channel playlist missing"},
    {"sign in to confirm your age", "age restricted"},
    {"turning on cookies is recommended", "cookies recommended"},
    {"http error 403", "forbidden"},
    {"members-only", "members-only"},
    {"video unavailable", "video unavailable"},
    {"private video", "private video"},
}};

}  // namespace

std::string displayArgs(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& arg : args) {
    if (!out.empty()) out.push_back(' ');
    if (isPlainArg(arg)) {
      out.append(arg);
    } else {
      out.append("'").append(arg).append("'");
    }
  }
  return out;
}

std::optional<std::string_view> classifyYTDLPErrorForLog(const base::Error& err) {
  std::string text = base::toLowerAscii(base::trimSpace(err.text()));
  for (const auto& [piece, label] : kLogLabels) {
    if (text.find(piece) != std::string::npos) return label;
  }
  return std::nullopt;
}

std::string durationSeconds(base::Duration elapsed) {
  return fmt::format("{:.2f}", std::chrono::duration<double>(elapsed).count());
}

void logYTDLPCommandFailure(const base::log::Logger& logger, std::string_view baseMessage,
                            const std::optional<base::Error>& err, base::Duration elapsed,
                            std::string_view standardError) {
  // Tested first, so a disabled warn level costs no search and no copy of standard error.
  if (!logger.enabled(base::log::Level::warn)) return;
  std::string message(base::trimSpace(baseMessage));
  if (message.empty()) message = "yt-dlp command failed";
  if (err) {
    if (auto label = classifyYTDLPErrorForLog(*err)) message.append(": ").append(*label);
  }
  std::vector<base::log::Attr> attrs{{"duration_sec", durationSeconds(elapsed)}};
  if (err) attrs.push_back({"err", *err});
  // Standard error of nothing but white space adds no attribute.
  if (!base::trimSpace(standardError).empty()) attrs.push_back({"full_err", std::string(standardError)});
  logger.log(base::log::Level::warn, message, attrs);
}

}  // namespace downloader

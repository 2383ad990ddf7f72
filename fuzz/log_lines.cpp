// Texts from peers end up in log lines (yt-dlp's messages, servers' error
// bodies, file names). Whatever they hold, a text line stays one line and a
// JSON line stays one JSON object of one line.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_members.h"
#include "base/log/json_handler.h"
#include "base/log/logger.h"
#include "base/log/text_handler.h"
#include "support/check.h"
#include "support/null_writer.h"

namespace {

class JsonLineWriter final : public base::log::Writer {
 public:
  [[nodiscard]] base::Status write(std::string_view block) override {
    fuzz::require(!block.empty() && block.find('\n') == block.size() - 1, "a JSON record is one line");
    fuzz::require(base::Json::accept(block), "a JSON record is valid JSON");
    return base::ok();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t cut = size / 2;
  std::string key(text.substr(0, cut));
  std::string value(text.substr(cut));

  static const base::log::Logger textLog(std::make_shared<base::log::TextHandler>(
      std::make_shared<fuzz::NullWriter>(), base::log::Level::debug));
  static const base::log::Logger jsonLog(
      std::make_shared<base::log::JsonHandler>(std::make_shared<JsonLineWriter>(), base::log::Level::debug));
  for (const base::log::Logger* log : {&textLog, &jsonLog}) {
    log->info(value, {{"message", value}, {key, value}, {"err", base::Error(value)}});
    log->withGroup(key).warn("grouped", {{"text", value}});
    log->with({{key, value}}).debug("bound", {});
  }
  return 0;
}

/*
 * Turns rules held in memory into a JSON scenario file, and writes a shell wrapper that passes
 * that file to a Python script. The arguments of the runs come back through a record file with one
 * JSON object per line. Adding a rule or a default rewrites the whole scenario, so a change
 * reaches the runs started after it. The free functions that return Json build one-key objects,
 * the key naming the condition or step.
 */
#include "fakes/fake_ytdlp/fake_ytdlp.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fakes {
namespace {

// Single quotes for the wrapper script; none of our paths hold one.
std::string shellQuoted(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // The shell expands nothing inside single quotes, so a quote in the path is the one character
  // that could end the text early.
  if (text.find('\'') != std::string::npos) throw std::invalid_argument("quote in path: " + text);
  return "'" + text + "'";
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  // The flush brings a failed write to light here, where it can be thrown; the stream's destructor
  // would drop it silently.
  if (!file.flush()) throw std::runtime_error("cannot write " + path.native());
}

Json ruleJson(const FakeRule& rule) {
  Json json = {{"match", rule.match}, {"steps", rule.steps}, {"exit", rule.exit}};
  // Without a limit the key is left out altogether, so the script finds no "times" rather than a
  // null.
  if (rule.times) json["times"] = *rule.times;
  return json;
}

}  // namespace

FakeYtDlp::FakeYtDlp(const std::filesystem::path& folder)
    : folder_(folder),
      scenario_(folder / "fake-ytdlp-scenario.json"),
      record_(folder / "fake-ytdlp-record.jsonl"),
      executable_(folder / "yt-dlp") {
  std::filesystem::create_directories(folder_);
  // The scenario is on disk before the executable that names it, with an empty rule list, so the
  // fake can be run before a rule is added.
  save();
  // With exec the script takes over the shell's process, so the process id the caller knows, and a
  // signal sent to it, belong to the script. The quoted "$@" keeps arguments with spaces whole.
  writeText(executable_, "#!/bin/sh\nFAKE_YTDLP_SCENARIO=" + shellQuoted(scenario_) + " exec " +
                             shellQuoted(ZS_PYTHON3) + " " + shellQuoted(ZS_FAKE_YTDLP_SCRIPT) + " \"$@\"\n");
  ::chmod(executable_.c_str(), 0700);
}

FakeYtDlp& FakeYtDlp::add(FakeRule rule) {
  rules_.push_back(std::move(rule));
  save();
  return *this;
}

FakeYtDlp& FakeYtDlp::setDefault(FakeRule rule) {
  default_ = std::move(rule);
  save();
  return *this;
}

void FakeYtDlp::save() const {
  Json scenario = {{"record", record_.native()}, {"rules", Json::array()}};
  for (const FakeRule& rule : rules_) scenario["rules"].push_back(ruleJson(rule));
  if (default_) scenario["default"] = ruleJson(*default_);
  writeText(scenario_, scenario.dump(2));
}

// Before the first run there may be no record file; the loop then reads nothing and the list is
// empty. An entry that lacks one of the keys throws.
std::vector<FakeInvocation> FakeYtDlp::invocations() const {
  std::vector<FakeInvocation> found;
  std::ifstream file(record_);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    Json entry = Json::parse(line);
    found.push_back({.invocation = entry.at("invocation").get<int>(),
                     .rule = entry.at("rule").get<int>(),
                     .args = entry.at("args").get<std::vector<std::string>>(),
                     .pid = entry.at("pid").get<int>(),
                     .cwd = entry.at("cwd").get<std::string>()});
  }
  return found;
}

Json hasArgs(std::vector<std::string> args) { return {{"has", std::move(args)}}; }

// The doubled inner braces make an object and not an array: "-f" and "best" give {"option": {"-f":
// "best"}}.
Json optionIs(const std::string& option, const std::string& value) { return {{"option", {{option, value}}}}; }

Json out(const std::string& line) { return {{"stdout", line}}; }
Json err(const std::string& line) { return {{"stderr", line}}; }
Json outRaw(const std::string& text) { return {{"stdout_raw", text}}; }
Json progress(Json values) { return {{"progress", std::move(values)}}; }

Json writeOutput(const std::string& formatId, const std::string& ext, size_t size) {
  return {{"write_output", {{"format_id", formatId}, {"ext", ext}, {"size", size}}}};
}

Json download(std::vector<FakeFormat> formats, bool ffmpeg, int chunks, double chunkDelaySeconds) {
  Json list = Json::array();
  for (const FakeFormat& format : formats) {
    Json entry = {{"format_id", format.formatId}, {"ext", format.ext}, {"size", format.size}};
    if (!format.fill.empty()) entry["fill"] = format.fill;
    list.push_back(std::move(entry));
  }
  return {{"download",
           {{"formats", std::move(list)},
            {"ffmpeg", ffmpeg},
            {"chunks", chunks},
            {"chunk_delay", chunkDelaySeconds}}}};
}

Json listing(const std::string& prefix, int count) {
  return {{"listing", {{"prefix", prefix}, {"count", count}}}};
}

std::string listedID(const std::string& prefix, int position) {
  std::string digits = std::to_string(position);
  // The test for 5 digits keeps the unsigned subtraction from wrapping on longer numbers. Position
  // 851 has 3 digits, so 2 zeros go before it, and prefix "v" gives "v00851".
  return prefix + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

Json filterRejection(const std::string& title) { return {{"filter_rejection", title}}; }

Json writeInfoJson(Json metadata) { return {{"write_info_json", std::move(metadata)}}; }
Json sleepFor(double seconds) { return {{"sleep", seconds}}; }
Json waitForFile(const std::filesystem::path& path) { return {{"wait_for_file", path.native()}}; }
Json ignoreSigterm() { return {{"ignore_sigterm", true}}; }

Json spawnChild(const std::filesystem::path& pidFile) {
  return {{"spawn_child", {{"pid_file", pidFile.native()}, {"ignore_sigterm", true}}}};
}

Json writePid(const std::filesystem::path& pidFile) { return {{"write_pid", pidFile.native()}}; }

Json repeat(int count, std::vector<Json> steps) {
  return {{"repeat", {{"count", count}, {"steps", std::move(steps)}}}};
}

Json waitForever() { return {{"wait_forever", true}}; }

}  // namespace fakes

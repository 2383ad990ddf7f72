/*
 * Splits a migration script into Up and Down statement lists in one pass over its lines.
 * parseMigration feeds each line to a Parser, which gathers text in pending_ and moves it to the
 * current section whenever a statement ends. Command lines switch the section or open and close a
 * block. finish has to come last, because it catches whatever is still open when the input ends.
 */
#include "migrator/migration_file.h"

#include <fmt/format.h>

#include "base/strings.h"

namespace migrator {
namespace {

constexpr std::string_view kCommandPrefix = "-- +migrate ";

bool endsWithSemicolon(std::string_view line) {
  std::string_view trimmed = base::trimSpace(line);
  return !trimmed.empty() && trimmed.back() == ';';
}

class Parser {
 public:
  base::Status line(std::string_view text) {
    // Commands are handled before the section check, so an unknown one fails even ahead of the
    // first section.
    if (text.starts_with(kCommandPrefix)) return command(text.substr(kCommandPrefix.size()));
    if (!section_) return base::ok();
    // The match needs the blank and the start of the line: an indented comment, or "--x", stays
    // part of the statement text.
    if (text.starts_with("-- ")) return base::ok();
    pending_.append(text).push_back('\n');
    // Only the end of the line counts, so "a; b;" on one line becomes a single statement.
    if (!inBlock_ && endsWithSemicolon(text)) flush();
    return base::ok();
  }

  base::Result<ParsedMigration> finish() {
    if (inBlock_)
      return base::fail("saw '-- +migrate StatementBegin' with no matching '-- +migrate StatementEnd'");
    if (!section_) return base::fail("no Up/Down annotations found, so no statements were executed");
    if (auto done = checkNothingPending(); !done) return base::fail(done.error());
    return std::move(parsed_);
  }

 private:
  base::Status command(std::string_view rest) {
    std::vector<std::string> words;
    for (const std::string& word : base::split(base::trimSpace(rest), " ")) {
      if (!word.empty()) words.push_back(word);
    }
    if (words.empty()) return base::fail("incomplete migration command");
    const std::string& name = words[0];
    if (name == "Up" || name == "Down") {
      if (inBlock_)
        return base::fail("saw '-- +migrate StatementBegin' with no matching '-- +migrate StatementEnd'");
      if (auto done = checkNothingPending(); !done) return done;
      // Sections are not cleared here, so a second Up marker appends to the statements of the
      // first.
      section_ = name == "Up" ? &parsed_.up : &parsed_.down;
      for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] != "notransaction")
          return base::fail(fmt::format("unknown migration option: {}", words[i]));
        section_->noTransaction = true;
      }
      return base::ok();
    }
    if (name == "StatementBegin") {
      if (!section_) return base::ok();
      if (inBlock_) return base::fail("saw '-- +migrate StatementBegin' inside a statement block");
      if (auto done = checkNothingPending(); !done) return done;
      inBlock_ = true;
      return base::ok();
    }
    if (name == "StatementEnd") {
      if (!section_) return base::ok();
      if (!inBlock_) return base::fail("saw '-- +migrate StatementEnd' without '-- +migrate StatementBegin'");
      inBlock_ = false;
      // Ends the statement whether or not the block's last line has a semicolon.
      flush();
      return base::ok();
    }
    return base::fail(fmt::format("unknown migration command: {}", name));
  }

  base::Status checkNothingPending() const {
    if (!base::trimSpace(pending_).empty()) {
      return base::fail(fmt::format("unexpected unfinished SQL query: \"{}\"; missing a semicolon?",
                                    base::trimSpace(pending_)));
    }
    return base::ok();
  }

  void flush() {
    // Blank text adds no statement; other text is stored untrimmed, with its line breaks. Callers
    // get here only with section_ set.
    if (!base::trimSpace(pending_).empty()) section_->statements.push_back(pending_);
    pending_.clear();
  }

  ParsedMigration parsed_;
  // Points into parsed_, so a Parser must stay where it is once a section has begun.
  MigrationSection* section_ = nullptr;
  bool inBlock_ = false;
  std::string pending_;
};

}  // namespace

base::Result<ParsedMigration> parseMigration(std::string_view content) {
  Parser parser;
  for (std::string_view rest = content; !rest.empty();) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline is still parsed, and a final newline does not produce an extra
    // empty line.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto done = parser.line(line); !done) return base::fail(done.error());
  }
  return parser.finish();
}

}  // namespace migrator

/*
 * Registers the program as handler of the zentri scheme inside a temporary home and checks the two
 * files this touches: the desktop entry that holds the command, and mimeapps.list, which names
 * that entry as the default. ensureDeepLinkProtocolHandler is called again in some tests to show
 * that an unchanged path writes nothing and a changed one rewrites the entry. Expected results are
 * compared as file text, inode numbers and log records.
 */
#include "desktopapp/protocol_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/proc/run.h"
#include "desktop_test_support.h"
#include "desktopapp/desktop_entry.h"
#include "desktopapp/mimeapps_list.h"

namespace desktopapp {
namespace {

namespace fs = std::filesystem;
using testing::DesktopEnvironment;

class ProtocolHandlerTest : public ::testing::Test {
 protected:
  fs::path entryPath() const {
    return env_.configHome() / "data" / "applications" / "zentrisync-desktop.desktop";
  }
  fs::path mimeappsPath() const { return env_.configHome() / "mimeapps.list"; }
  std::string read(const fs::path& path) const { return testing_support::TempDir::read(path); }

  // With an empty xdgMime path no outside tool takes part, so what appears in mimeapps.list was
  // written by the handler itself.
  void registerFor(const fs::path& exe) {
    ensureDeepLinkProtocolHandler(ProtocolHandlerOptions{.executable = exe, .xdgMime = fs::path()});
  }

  DesktopEnvironment env_;
  // Keeps the entry out of the real user's applications folder. It is declared after env_ because
  // its value is built from env_'s path, and it is undone before env_ goes away.
  platform::testing::EnvOverride dataHome_{"XDG_DATA_HOME", (env_.configHome() / "data").c_str()};
};

TEST_F(ProtocolHandlerTest, argumentsAreQuotedByTheDesktopEntryRules) {
  struct Case {
    std::string argument;
    std::string quoted;
  };
  // Two layers of escaping add up. Quoting puts a backslash before a quote, backtick, dollar or
  // backslash, and the string rule of the file then doubles every backslash. So /a"b gets two
  // backslashes before its quote, and the single backslash in /a\b becomes four. A percent sign is
  // doubled because a single one starts a field code, and valid UTF-8 passes unchanged.
  for (const Case& c : std::initializer_list<Case>{
           {"/opt/Zentri Sync/zentrisync-desktop", R"("/opt/Zentri Sync/zentrisync-desktop")"},
           {R"(/a"b)", R"("/a\\"b")"},
           {"/a`b$HOME", R"("/a\\`b\\$HOME")"},
           {R"(/a\b)", R"("/a\\\\b")"},
           {"/100%/x", R"("/100%%/x")"},
           {"/caf\xc3\xa9", "\"/caf\xc3\xa9\""},
       }) {
    // A refusal turns into the word "refused" and fails as a plain mismatch, with no access to a
    // missing value.
    EXPECT_EQ(quoteDesktopEntryArgument(c.argument).value_or("refused"), c.quoted) << c.argument;
  }
  // A newline would end the Exec line and make the rest of the path a key of its own, and the byte
  // 0xff never occurs in UTF-8. Both are refused, not escaped.
  EXPECT_FALSE(quoteDesktopEntryArgument("/a\nExec=/bin/evil"));
  EXPECT_FALSE(quoteDesktopEntryArgument("/a\xff"));
}

TEST_F(ProtocolHandlerTest, registrationWritesAValidEntryAndMakesItTheDefault) {
  // The space and the dollar sign force the path through the quoting rules. No file is created at
  // this path, so registration does not need the executable to exist.
  fs::path exe = env_.configHome() / "Zentri Sync $1" / "zentrisync-desktop";
  registerFor(exe);

  std::string entry = read(entryPath());
  // The C++ literal's four backslashes are two in the file. The %u, which the desktop replaces
  // with the opened URL, stays outside the quotes.
  EXPECT_NE(
      entry.find("Exec=\"" + (env_.configHome() / "Zentri Sync \\\\$1" / "zentrisync-desktop").string() +
                 "\" %u\n"),
      std::string::npos)
      << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/zentri;\n"), std::string::npos);
  EXPECT_EQ(defaultApplicationFor(read(mimeappsPath()), "x-scheme-handler/zentri"),
            "zentrisync-desktop.desktop");
  EXPECT_TRUE(env_.log().find("registered zentri:// protocol handler for current user"));

  // This runs the real validator, so the test passes only where it is installed at this path. Its
  // output must be empty as well, since a successful exit alone could hide warnings.
  proc::Options validate;
  validate.program = "/usr/bin/desktop-file-validate";
  validate.args = {entryPath().string()};
  proc::RunOutput validated = proc::run(base::Context::background(), std::move(validate));
  EXPECT_TRUE(validated.status) << validated.standardOutput << validated.standardError;
  EXPECT_EQ(validated.standardOutput + validated.standardError, "") << "no warnings either";
}

TEST_F(ProtocolHandlerTest, secondRegistrationForTheSameExecutableWritesNothing) {
  fs::path exe = "/opt/zentrisync/zentrisync-desktop";
  registerFor(exe);
  // A file replaced by renaming gets another inode, and one rewritten in place gets another
  // modification time, so the entry is compared by both.
  struct stat entryBefore {};
  struct stat listBefore {};
  ASSERT_EQ(::stat(entryPath().c_str(), &entryBefore), 0);
  ASSERT_EQ(::stat(mimeappsPath().c_str(), &listBefore), 0);
  env_.log().clear();

  registerFor(exe);

  struct stat entryAfter {};
  struct stat listAfter {};
  ASSERT_EQ(::stat(entryPath().c_str(), &entryAfter), 0);
  ASSERT_EQ(::stat(mimeappsPath().c_str(), &listAfter), 0);
  EXPECT_EQ(entryAfter.st_ino, entryBefore.st_ino);
  EXPECT_EQ(entryAfter.st_mtim.tv_nsec, entryBefore.st_mtim.tv_nsec);
  EXPECT_EQ(listAfter.st_ino, listBefore.st_ino);
  EXPECT_TRUE(env_.log().records().empty());
}

TEST_F(ProtocolHandlerTest, movedExecutableRewritesTheEntryAndSaysSo) {
  registerFor("/opt/old/zentrisync-desktop");
  registerFor("/opt/new/zentrisync-desktop");
  EXPECT_NE(read(entryPath()).find("Exec=\"/opt/new/zentrisync-desktop\" %u"), std::string::npos);
  auto updating = env_.log().find("updating zentri protocol handler to current executable");
  ASSERT_TRUE(updating);
  // The old command is logged as it stood in the entry, with its quotes and %u, while the new
  // executable is logged as a bare path.
  EXPECT_EQ(updating->text("existing_command"), "\"/opt/old/zentrisync-desktop\" %u");
  EXPECT_EQ(updating->text("exe"), "/opt/new/zentrisync-desktop");

  env_.log().clear();
  registerFor("/opt/NEW/zentrisync-desktop");
  EXPECT_TRUE(env_.log().find("updating zentri protocol handler to current executable"))
      << "paths differing only in case are different paths";
}

TEST_F(ProtocolHandlerTest, otherDefaultsOfTheUserAreKept) {
  // The scheme already has another default here. Only that line may change, in its old position;
  // the other section, the blank line and the later entry must come back byte for byte.
  env_.putUnderConfigHome("mimeapps.list",
                          "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
                          "x-scheme-handler/zentri=old.desktop;\ntext/html=browser.desktop\n");
  registerFor("/opt/zentrisync/zentrisync-desktop");
  EXPECT_EQ(read(mimeappsPath()),
            "[Added Associations]\ntext/plain=editor.desktop;\n\n[Default Applications]\n"
            "x-scheme-handler/zentri=zentrisync-desktop.desktop\ntext/html=browser.desktop\n");
}

TEST_F(ProtocolHandlerTest, xdgMimeIsAskedFirstWhenThereIsOne) {
  fs::path script = env_.configHome() / "xdg-mime";
  fs::path calls = env_.configHome() / "xdg-mime.calls";
  // The script only appends its arguments to a file. Because it appends, comparing the whole file
  // afterwards also proves that it was called exactly once.
  env_.putUnderConfigHome("xdg-mime", "#!/bin/sh\necho \"$@\" >> '" + calls.string() + "'\n");
  ::chmod(script.c_str(), 0755);
  ensureDeepLinkProtocolHandler(
      ProtocolHandlerOptions{.executable = "/opt/zentrisync/zentrisync-desktop", .xdgMime = script});
  EXPECT_EQ(read(calls), "default zentrisync-desktop.desktop x-scheme-handler/zentri\n");
  // The script never touches mimeapps.list, so this entry must come from the handler, even though
  // the tool reported success.
  EXPECT_EQ(defaultApplicationFor(read(mimeappsPath()), "x-scheme-handler/zentri"),
            "zentrisync-desktop.desktop")
      << "the list names us even when xdg-mime kept its default elsewhere";
}

}  // namespace
}  // namespace desktopapp

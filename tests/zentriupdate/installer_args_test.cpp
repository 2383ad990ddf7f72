/*
 * Checks the installer's command line parser by its return value and by what it writes to two
 * in-memory outputs. parse() runs one command line and collects all three, so a test can tell a
 * usable result from an exit code and see which output got the text.
 */
#include "zentriupdate/installer_args.h"

#include <gtest/gtest.h>

#include "base/log/log_test_support.h"

namespace zentriupdate {
namespace {

using base::log::testing::MemoryWriter;

// The variant holds the parsed arguments when the installer should go on, or the exit code with
// which it should end.
struct Parsed {
  std::variant<InstallerArgs, int> result;
  std::string out;
  std::string err;
};

// The first element is the program's own path, as in main, and not an argument.
Parsed parse(std::vector<const char*> argv) {
  MemoryWriter out, err;
  auto result = parseInstallerArgs(argv, out, err);
  return {std::move(result), out.text(), err.text()};
}

TEST(InstallerArgsTest, readsBothCommandLinesOfTheDesktopProgram) {
  Parsed install = parse({"/tmp/zentriupdate-1a2b", "/tmp/new", "/opt/zentrisync-desktop", "--wait-pid",
                          "4242", "--log-file", "/home/u/.config/Zentrisync/zentrisync.log"});
  ASSERT_TRUE(std::holds_alternative<InstallerArgs>(install.result)) << install.err;
  const auto& args = std::get<InstallerArgs>(install.result);
  EXPECT_EQ(args.AssetPath, "/tmp/new");
  EXPECT_EQ(args.TargetPath, "/opt/zentrisync-desktop");
  EXPECT_EQ(args.WaitPID, 4242);
  EXPECT_EQ(args.LogFile, "/home/u/.config/Zentrisync/zentrisync.log");
  EXPECT_FALSE(args.RestartOnly);
  EXPECT_FALSE(args.Debug);

  // With --restart-only both paths name the same file. The last two flags take no value.
  Parsed restart =
      parse({"zentriupdate", "/opt/x", "/opt/x", "--wait-pid", "7", "--restart-only", "--debug"});
  ASSERT_TRUE(std::holds_alternative<InstallerArgs>(restart.result)) << restart.err;
  EXPECT_TRUE(std::get<InstallerArgs>(restart.result).RestartOnly);
  EXPECT_TRUE(std::get<InstallerArgs>(restart.result).Debug);
}

TEST(InstallerArgsTest, helpPrintsTheUsageAndEndsWithZero) {
  for (const char* flag : {"--help", "-h"}) {
    // The two required paths are missing, yet help still ends with 0 and leaves the error output
    // empty.
    Parsed help = parse({"zentriupdate", flag});
    ASSERT_TRUE(std::holds_alternative<int>(help.result));
    EXPECT_EQ(std::get<int>(help.result), 0);
    EXPECT_EQ(help.err, "");
    for (const char* text :
         {"Path to the asset file (zip, tar.gz, or executable)",
          "Path where the asset should be extracted/installed", "Wait for this PID to exit before replacing",
          "Optional path to append updater logs",
          "Skip replacement and only relaunch the target after waiting for the PID to exit",
          "Enable verbose logging", "Show context-sensitive help."}) {
      // Looks for the texts alone, so the layout of the usage can change freely.
      EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
  }
}

TEST(InstallerArgsTest, aParseErrorIsOneLineUnderTheProgramsNameAndEndsWithOne) {
  // In order: a missing target path, an unknown flag, a process ID that is no number, an option
  // without its value, and one positional argument too many.
  for (std::vector<const char*> argv :
       {std::vector<const char*>{"/tmp/zu", "a"}, std::vector<const char*>{"/tmp/zu", "a", "b", "--bogus"},
        std::vector<const char*>{"/tmp/zu", "a", "b", "--wait-pid", "abc"},
        std::vector<const char*>{"/tmp/zu", "a", "b", "--log-file"},
        std::vector<const char*>{"/tmp/zu", "a", "b", "c"}}) {
    Parsed wrong = parse(argv);
    ASSERT_TRUE(std::holds_alternative<int>(wrong.result)) << argv.size();
    EXPECT_EQ(std::get<int>(wrong.result), 1);
    // The prefix is the last part of the program's path, so "/tmp/zu" gives "zu".
    EXPECT_TRUE(wrong.err.starts_with("zu: error: ")) << wrong.err;
    EXPECT_TRUE(wrong.err.ends_with("\n"));
    EXPECT_EQ(wrong.out, "");
  }
}

}  // namespace
}  // namespace zentriupdate

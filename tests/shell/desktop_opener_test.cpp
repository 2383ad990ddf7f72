/*
 * Tests which addresses openWithDesktop passes on to xdg-open and how findInPath searches. A fake
 * xdg-open stands first along PATH and logs what it is given, so the tests read the log instead of
 * opening a browser. The fake must be alive before the first call, since the program is looked up
 * along PATH.
 */
#include "shell/desktop_opener.h"

#include <gtest/gtest.h>

#include "shell/fake_xdg_open.h"
#include "support/wait_for.h"

namespace shell {
namespace {

TEST(DesktopOpenerTest, httpHttpsAndFileAddressesGoToXdgOpen) {
  testing::FakeXdgOpen xdgOpen;
  const std::vector<std::string> addresses{"https://zentri.example/channel?x=1", "HTTP://127.0.0.1:1/",
                                           "file:///home/user/Downloads"};
  for (const std::string& address : addresses) ASSERT_TRUE(openWithDesktop(address)) << address;
  // The log is written by other processes, so the test polls until the lines are there.
  ASSERT_TRUE(testing_support::waitFor([&] { return xdgOpen.opened().size() == addresses.size(); }));
  auto opened = xdgOpen.opened();
  // The launched programs may finish in any order, so both lists are sorted before they are
  // compared.
  std::sort(opened.begin(), opened.end());
  auto expected = addresses;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
}

TEST(DesktopOpenerTest, otherSchemesAreNeverHandedOn) {
  testing::FakeXdgOpen xdgOpen;
  // "-h" has no scheme and would read as an option on a command line; the empty address has no
  // scheme either.
  for (const char* address : {"zentri://token/abc", "javascript:alert(1)", "-h", "mailto:a@b", ""}) {
    auto opened = openWithDesktop(address);
    ASSERT_FALSE(opened) << address;
    EXPECT_EQ(opened.error().text(),
              std::string("cannot open ") + address + ": only http, https and file addresses are opened");
  }
  EXPECT_TRUE(xdgOpen.opened().empty());
}

TEST(DesktopOpenerTest, findInPathSkipsWhatIsNotExecutable) {
  testing_support::TempDir dir;
  auto plain = dir.write("bin1/tool", "not a program");
  auto runnable = dir.write("bin2/tool", "#!/bin/sh\n");
  ::chmod(runnable.c_str(), 0755);
  // The first folder holds a file of the right name without the execute bit, and "::" adds an
  // empty entry. The search has to pass both to reach bin2.
  platform::testing::EnvOverride path(
      "PATH", (plain.parent_path().string() + "::" + runnable.parent_path().string()).c_str());
  EXPECT_EQ(findInPath("tool").value(), runnable);
  EXPECT_EQ(findInPath("absent").error().text(), "absent not found along PATH");
}

}  // namespace
}  // namespace shell
